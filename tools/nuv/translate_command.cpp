// nuv translate: runs a mapping of NUV.CONDUIT.LINEAR over every line of a
// file (or standard input) and writes each result line to standard output.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "conversion/conversion.h"
#include "host/fileio.h"
#include "host/session.h"
#include "host/sign_on.h"
#include "mv/files.h"
#include "mv/line_reader.h"
#include "mv/terminal.h"
#include "notation.h"

namespace nuvtool {
namespace {

struct TranslateArgs {
  host::SignOn login;
  std::string mapping, file;
  bool raw = false;
};

// Options are taken only until "--", and a lone "-" counts as an operand because of the size
// check. takeSignOnOption may consume a following value by moving i. For example, ["--raw", "M1",
// "-"] gives raw true, mapping M1 and an empty file, so input comes from standard input.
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
  // Exactly one or two operands are accepted: the mapping id, then an optional file.
  if (operands.empty() || operands.size() > 2) {
    error = operands.empty() ? "the mapping id is missing" : "too many operands";
    return false;
  }
  out.mapping = operands[0];
  // "-" leaves file empty, which runTranslate reads as standard input.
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
  // A record under the id in the live file means the mapping can run, shown by the empty result.
  if (file.read(mv::Var(id), rec).ok()) return "";
  // The live file with "$NAU" appended is looked in only to give a clearer message. A mapping
  // found there still refuses the run.
  if (host::openHostFile(live + "$NAU", file).ok() && file.read(mv::Var(id), rec).ok())
    return "mapping " + id + " is not authorised yet: it waits in " + live + "$NAU";
  return "mapping " + id + " not found in " + live;
}

// The longest input line: a longer one fails with kTooLong and the next
// line goes on, so that no file makes the tool hold more than one line.
constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;
// 16 << 20 is 16777216, the number written out in translateUsage, so changing one means changing
// the other.
static_assert(kMaxLineBytes == 16777216, "the usage text names the line limit");
const std::string kTooLong = "LINE LONGER THAN " + std::to_string(kMaxLineBytes) + " BYTES";

// Result lines gathered and handed to stdout in large pieces.
class BlockOutput {
 public:
  // The extra quarter block means text that passes kBlock by up to 65536 bytes before the flush
  // needs no new allocation.
  BlockOutput() { text_.reserve(kBlock + kBlock / 4); }
  std::string& text() { return text_; }
  // Each result ends with a newline. Once at least kBlock bytes are gathered, they go to stdio in
  // a single write.
  void lineDone() {
    text_ += '\n';
    if (text_.size() >= kBlock) flush();
  }
  void flush() {
    if (!text_.empty()) std::fwrite(text_.data(), 1, text_.size(), stdout);
    text_.clear();
  }

 private:
  // 1 << 18 is 262144 bytes.
  static constexpr std::size_t kBlock = 1 << 18;
  std::string text_;
};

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
         "unless --raw. A line longer than 16777216 bytes fails (\"line N: LINE LONGER THAN\n"
         "16777216 BYTES\") and the next line goes on.\n"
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
  int fd = STDIN_FILENO;
  if (!t.file.empty()) {
    std::error_code ec;
    // A folder is refused before open, since opening it read-only can succeed and reading it would
    // only fail later.
    if (std::filesystem::is_directory(t.file, ec)) {
      std::fprintf(stderr, "nuv translate: %s is a folder, not a file of lines\n", t.file.c_str());
      return kExitFailure;
    }
    fd = ::open(t.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "nuv translate: cannot read %s\n", t.file.c_str());
      return kExitFailure;
    }
  }
  // Closes the opened file on every return path. Standard input is not owned here and stays open.
  struct CloseFile {
    int fd;
    ~CloseFile() {
      if (fd != STDIN_FILENO) ::close(fd);
    }
  } closeFile{fd};
  // Nothing is read yet. Lines are pulled only through next inside the session, after the refusal
  // checks.
  mv::io::LineReader in(fd, kMaxLineBytes);

  std::string user;
  if (!host::enterAndCheck("nuv translate", t.login, user)) return kExitFailure;
  noteOtherBuild("nuv translate");
  mv::setTerminal(std::make_shared<mv::RealTerminal>(stdin, stderr));

  // The buffer is static so that it outlives this function while stdout still uses it.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  const bool showProgress = ::isatty(STDERR_FILENO);
  BlockOutput out;
  nuv::conversion::LineSink sink;
  // A line too long is failed here and never reaches the translation,
  // whose own count of lines then lags behind by the lines failed so.
  long skipped = 0, readCount = 0;
  // Kept apart from run.failed, which counts only failures inside the translation.
  bool tooLongFailed = false;
  sink.output = [&](long, const mv::Var& result) {
    if (t.raw) out.text() += result.str();
    else appendToNotation(out.text(), result.str());
    out.lineDone();
  };
  sink.error = [&](long lineNo, const std::string& text) {
    out.flush();
    std::fflush(stdout);
    std::fprintf(stderr, "%sline %ld: %s\n", showProgress ? "\r" : "", lineNo + skipped, text.c_str());
  };
  // Gives the translation its next usable line, failing and passing over each line that is too
  // long. It returns false at the end of input.
  auto next = [&](std::string& line) {
    for (;;) {
      const mv::io::LineReader::Got got = in.next(line);
      if (got == mv::io::LineReader::Got::End) return false;
      ++readCount;
      if (got == mv::io::LineReader::Got::Line) break;
      // readCount - skipped is passed so that adding skipped in sink.error gives readCount, the
      // true line number.
      sink.error(readCount - skipped, kTooLong);
      ++skipped;
      tooLongFailed = true;
    }
    if (!t.raw) fromNotationInPlace(line);
    return true;
  };
  // Every 10000 lines, the count is rewritten in place on the terminal.
  if (showProgress) {
    sink.progressEvery = 10000;
    sink.progress = [](long lines) { std::fprintf(stderr, "\r%ld lines", lines); };
  }

  nuv::conversion::LineRun run;
  std::string refused;
  host::SignOnRequest request;
  request.user = user;
  // All checks run inside the signed-on session, in order: the mapping exists, then the user's
  // rights. Lines are read only when both pass.
  const host::Outcome o = host::runSession(request, [&] {
    // Decided before the first line is read: a refused run translates none.
    refused = missingMapping(t.mapping);
    if (refused.empty()) refused = nuv::conversion::translateRefusal(t.mapping);
    if (refused.empty()) run = nuv::conversion::translateLines(t.mapping, next, sink);
  });
  // Results go out before any final message so that stdout holds everything translated.
  out.flush();
  std::fflush(stdout);
  // The count line is ended only if progress was ever printed, which needs at least progressEvery
  // lines.
  if (showProgress && run.lines >= sink.progressEvery) std::fprintf(stderr, "\r%ld lines\n", run.lines);
  // Failures are reported in order: sign-on, an incomplete session, a refusal, a read error, and
  // last, failed lines.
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
  // A read error fails the run even after some lines were translated.
  if (in.error()) {
    std::fprintf(stderr, "nuv translate: cannot read %s: %s\n", t.file.empty() ? "standard input" : t.file.c_str(),
                 std::strerror(in.error()));
    return kExitFailure;
  }
  return run.failed || tooLongFailed ? kExitFailure : kExitOk;
}

}  // namespace nuvtool
