// nuv ofs: signs on and sends OFS requests from outside, printing each reply.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "host/ofs.h"
#include "host/session.h"
#include "host/sign_on.h"
#include "mv/terminal.h"

namespace nuvtool {
namespace {

struct OfsArgs {
  host::SignOn login;
  std::string source = host::kOutsideSource;
  std::vector<std::string> requests;
  bool fromStdin = false;
  bool drain = false;
  bool sourceGiven = false;
};

bool parse(const std::vector<std::string>& in, OfsArgs& out, std::string& error) {
  bool options = true;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::string& a = in[i];
    if (options && a == "--") {
      options = false;
    } else if (options && host::takeSignOnOption(in, i, out.login)) {
    } else if (options && a == "--source") {
      if (i + 1 >= in.size()) {
        error = a + " needs a value";
        return false;
      }
      out.source = in[++i];
      out.sourceGiven = true;
    } else if (options && a == "--drain") {
      out.drain = true;
    } else if (a == "-") {
      out.fromStdin = true;
    } else if (options && a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else {
      out.requests.push_back(a);
    }
  }
  if (out.drain) {
    if (!out.sourceGiven) error = "--drain needs --source ID";
    else if (!out.requests.empty() || out.fromStdin) error = "--drain takes no requests";
    return error.empty();
  }
  if (out.requests.empty() && !out.fromStdin) {
    error = "give a request, or - to read requests from standard input";
    return false;
  }
  if (out.fromStdin && !out.requests.empty()) {
    error = "give requests as arguments or with -, not both";
    return false;
  }
  return true;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "nuv ofs: %s\n", message.c_str());
  return kExitFailure;
}

}  // namespace

const char* ofsUsage() {
  return "usage: nuv ofs [--account DIR] [--user U] [--password-file FILE] [--source ID]\n"
         "               REQUEST... | -\n"
         "       nuv ofs [--account DIR] [--user U] [--password-file FILE] --source ID --drain\n\n"
         "Signs on as U (default the account's first operator), checking the password read\n"
         "from FILE or NUV_PASSWORD, and sends each REQUEST (with -: each line of standard\n"
         "input, blank lines skipped) to the OFS manager as a request from outside, through\n"
         "the OFS source ID (default NUV.OUTSIDE). Each reply is printed on a line of its own:\n"
         "  ID/MSGID/1,FIELD:1:1=value,...       the record as written\n"
         "  ID/MSGID/-1/NO,FIELD:1:1=error,...   refused; nothing written\n"
         "  SECURITY VIOLATION                   the user may not do that\n"
         "A request is APP[,VERSION]/FUNCTION/ACTION,USER/PASSWORD/COMPANY,ID,FIELD:v:s=value,...\n"
         "with FUNCTION one of I A D R S V and ACTION PROCESS or VALIDATE; an empty user part\n"
         "runs as the signed-on user, another user needs that user's password. In an id,\n"
         "\",\" is written \"?\". For example, input a record and authorise it as a second user:\n"
         "  nuv ofs 'HOST.TEST/I/PROCESS,//,CUST1,NAME=First customer,CATEGORY=A,'\n"
         "  nuv ofs --user AUTHORISER 'HOST.TEST/A/PROCESS,//,CUST1,'\n"
         "With --drain, the requests waiting in the input folder of OFS source ID (its field\n"
         "18) are sent, each reply is written under the request's id into the source's reply\n"
         "folder (field 19) and the request removed; the source's auto-function definitions\n"
         "write theirs first. A request there may name, without a password, only a user the\n"
         "source acts for (field 20). The count of requests sent is printed.\n"
         "What the applications print goes to standard error.\n"
         "Exit status: 0 when every request got a reply (whatever it says), 1 when the\n"
         "account, password or sign-on failed, 64 a usage error.\n";
}

int runOfs(const std::vector<std::string>& argv) {
  OfsArgs a;
  std::string error;
  if (!parse(argv, a, error)) return usageError("ofs", error);

  std::string user;
  if (!host::enterAndCheck("nuv ofs", a.login, user)) return kExitFailure;
  noteOtherBuild("nuv ofs");
  // Standard output carries the replies only.
  mv::setTerminal(std::make_shared<mv::RealTerminal>(stdin, stderr));

  host::SignOnRequest request;
  request.user = user;
  host::DrainResult drained;
  const host::Outcome o = host::runSession(request, [&] {
    if (a.drain) {
      drained = host::drainOfsSource(a.source);
      std::printf("%ld\n", drained.sent);
      std::fflush(stdout);
      return;
    }
    auto send = [&](const std::string& line) {
      const std::string reply = host::processOfsRequest(a.source, line, host::OfsOrigin::Outside);
      std::fwrite(reply.data(), 1, reply.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    };
    if (!a.fromStdin) {
      for (const auto& r : a.requests) send(r);
      return;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) send(line);
    }
  });
  if (o.kind == host::Outcome::Kind::SignOnFailed) return fail("sign-on failed: " + o.text);
  if (o.kind == host::Outcome::Kind::Fatal) return fail("stopped: " + o.text);
  if (!drained.error.empty()) return fail(drained.error);
  return kExitOk;
}

}  // namespace nuvtool
