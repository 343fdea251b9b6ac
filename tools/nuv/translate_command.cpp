// nuv translate: runs a mapping of NUV.CONDUIT.LINEAR over every line of a
// file (or standard input) and writes each result line to standard output.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "conversion/conversion.h"
#include "host/fileio.h"
#include "host/session.h"
#include "host/sign_on.h"
#include "mv/files.h"
#include "mv/terminal.h"
#include "notation.h"

namespace nuvtool {
namespace {

struct TranslateArgs {
  host::SignOn login;
  std::string mapping, file;
  bool raw = false;
};

bool parse(const std::vector<std::string>& in, TranslateArgs& out, std::string& error) {
  std::vector<std::string> operands;
  bool options = true;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::string& a = in[i];
    if (options && a == "--") options = false;
    else if (options && a == "--raw") out.raw = true;
    else if (options && host::takeSignOnOption(in, i, out.login)) {
    } else if (options && a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else {
      operands.push_back(a);
    }
  }
  if (operands.empty() || operands.size() > 2) {
    error = operands.empty() ? "the mapping id is missing" : "too many operands";
    return false;
  }
  out.mapping = operands[0];
  if (operands.size() == 2 && operands[1] != "-") out.file = operands[1];
  return true;
}

// Why the mapping cannot run at all, or "": only an authorised mapping is
// in the live file, and without one every line would fail the same way.
std::string missingMapping(const std::string& id) {
  const std::string live = nuv::conversion::kMappingFile;
  mv::File file;
  mv::Var rec;
  if (!host::openHostFile(live, file).ok()) return "cannot open " + live;
  if (file.read(mv::Var(id), rec).ok()) return "";
  if (host::openHostFile(live + "$NAU", file).ok() && file.read(mv::Var(id), rec).ok())
    return "mapping " + id + " is not authorised yet: it waits in " + live + "$NAU";
  return "mapping " + id + " not found in " + live;
}

}  // namespace

const char* translateUsage() {
  return "usage: nuv translate [--account DIR] [--user U] [--password-file FILE] [--raw]\n"
         "                     MAPPING [FILE]\n\n"
         "Signs on as U (default the account's first operator; password from FILE or\n"
         "NUV_PASSWORD) and runs the authorised mapping MAPPING of NUV.CONDUIT.LINEAR once\n"
         "for every line of FILE (standard input when FILE is absent or \"-\"), the line\n"
         "being the input. Each result goes to standard output on a line of its own; a\n"
         "line that fails writes \"line N: \" and its error to standard error instead.\n"
         "On a terminal, progress is shown on standard error. The mapping's DEBUG trace\n"
         "also goes to standard error. ^ ] \\ stand for the marks in input and output\n"
         "unless --raw.\n"
         "U needs function S of NUV.CONDUIT.LINEAR; when the output is a host record or an\n"
         "OFS message, U needs instead the right to that application (function I, or the\n"
         "mapping's OFS.FUNCTION). Without it, or when MAPPING is missing or not yet\n"
         "authorised, one error says why and nothing is read.\n"
         "Exit status: 0 every line translated, 1 a line failed, the mapping is missing or\n"
         "the user may not run it, or the account, password or file could not be used,\n"
         "64 a usage error.\n";
}

int runTranslate(const std::vector<std::string>& argv) {
  TranslateArgs t;
  std::string error;
  if (!parse(argv, t, error)) return usageError("translate", error);
  std::ifstream file;
  if (!t.file.empty()) {
    std::error_code ec;
    if (std::filesystem::is_directory(t.file, ec)) {
      std::fprintf(stderr, "nuv translate: %s is a folder, not a file of lines\n", t.file.c_str());
      return kExitFailure;
    }
    file.open(t.file, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "nuv translate: cannot read %s\n", t.file.c_str());
      return kExitFailure;
    }
  }
  std::istream& in = t.file.empty() ? std::cin : file;

  std::string user;
  if (!host::enterAndCheck("nuv translate", t.login, user)) return kExitFailure;
  noteOtherBuild("nuv translate");
  mv::setTerminal(std::make_shared<mv::RealTerminal>(stdin, stderr));

  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  const bool showProgress = ::isatty(STDERR_FILENO);
  nuv::conversion::LineSink sink;
  sink.output = [&](long, const mv::Var& out) {
    const std::string text = t.raw ? out.str() : toNotation(out.str());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  };
  sink.error = [&](long lineNo, const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%sline %ld: %s\n", showProgress ? "\r" : "", lineNo, text.c_str());
  };
  if (!t.raw) sink.input = [](const std::string& line) { return fromNotation(line); };
  if (showProgress) {
    sink.progressEvery = 10000;
    sink.progress = [](long lines) { std::fprintf(stderr, "\r%ld lines", lines); };
  }

  nuv::conversion::LineRun run;
  std::string refused;
  host::SignOnRequest request;
  request.user = user;
  const host::Outcome o = host::runSession(request, [&] {
    // The account is pinned for the run: followed from the working folder it
    // costs a getcwd at every file a line opens, most of a short line's time.
    struct PinnedAccount {
      std::error_code ec;
      std::string account = mv::accountDir();
      bool followedCwd = account == std::filesystem::current_path(ec).string();
      PinnedAccount() { mv::setAccountDir(account); }
      ~PinnedAccount() { mv::setAccountDir(followedCwd ? "" : account); }
    } pinned;
    // Decided before the first line is read: a refused run translates none.
    refused = missingMapping(t.mapping);
    if (refused.empty()) refused = nuv::conversion::translateRefusal(t.mapping);
    if (refused.empty()) run = nuv::conversion::translateLines(t.mapping, in, sink);
  });
  std::fflush(stdout);
  if (showProgress && run.lines >= sink.progressEvery) std::fprintf(stderr, "\r%ld lines\n", run.lines);
  if (o.kind == host::Outcome::Kind::SignOnFailed) {
    std::fprintf(stderr, "nuv translate: sign-on failed: %s\n", o.text.c_str());
    return kExitFailure;
  }
  if (!o.completed()) {
    std::fprintf(stderr, "nuv translate: %s\n", o.text.c_str());
    return kExitFailure;
  }
  if (!refused.empty()) {
    std::fprintf(stderr, "nuv translate: %s\n", refused.c_str());
    return kExitFailure;
  }
  return run.failed ? kExitFailure : kExitOk;
}

}  // namespace nuvtool
