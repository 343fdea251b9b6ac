// nuv ofs: signs on and sends OFS requests from outside, printing each reply.
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "host/apps.h"
#include "host/ofs.h"
#include "host/session.h"
#include "host/sign_on.h"
#include "host/template.h"
#include "mv/terminal.h"
#include "shared/ofs_message.h"
#include "reply_fields.h"

namespace nuvtool {
namespace {

struct OfsArgs {
  host::SignOn login;
  std::string source = host::kOutsideSource;
  std::vector<std::string> requests;
  bool fromStdin = false;
  bool drain = false;
  bool sourceGiven = false;
  bool fields = false;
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
    } else if (options && a == "--fields") {
      out.fields = true;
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
    else if (out.fields) error = "--drain prints no replies for --fields";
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

// A script reads the outcome from the exit status: any refusal, a security
// violation included, is not success.
constexpr int kExitRefused = 3;

bool refused(const std::string& reply) {
  return nuv::ofs::isRejected(reply) || nuv::ofs::isSecurityViolation(reply);
}

// The name of field `number` of the request's application, from its layout
// ("" when it has none or the number is outside it). Layouts are looked up
// once per application.
std::string fieldName(const std::string& request, const std::string& number) {
  static std::map<std::string, host::Layout> layouts;
  static std::map<std::string, bool> known;
  std::string app = request.substr(0, request.find('/'));
  app = app.substr(0, app.find(','));
  if (!known.count(app)) known[app] = host::layoutOf(app, layouts[app]);
  if (!known[app] || number.size() > 6) return "";
  const host::Layout& l = layouts[app];
  const long n = std::stol(number);
  for (long i = 0; i < host::kAuditFieldCount; ++i)
    if (host::auditField(l.V, static_cast<host::Audit>(i)) == n) return host::kAuditFieldNames[i];
  if (n < 1 || n > l.V.toInt() || n > static_cast<long>(host::kRecordDim)) return "";
  return host::plainFieldName(l.F(static_cast<std::size_t>(n)));
}

int fail(const std::string& message) {
  std::fprintf(stderr, "nuv ofs: %s\n", message.c_str());
  return kExitFailure;
}

}  // namespace

const char* ofsUsage() {
  return "usage: nuv ofs [--account DIR] [--user U] [--password-file FILE] [--source ID]\n"
         "               [--fields] REQUEST... | -\n"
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
         "With --fields each reply is printed for reading instead: its head, then each field\n"
         "on a line of its own, named (a field the reply gives by number is named too, its\n"
         "number in brackets), with its values under it, each after its position v:s.\n"
                  "With --drain, the request files waiting in the input folder of OFS source ID (its\n"
         "field 18) are sent, a request per non-empty line, and each file is answered under its\n"
         "name in the source's reply folder (field 19), a reply per request, then removed;\n"
         "the source's auto-function definitions write theirs first. A line holding a mark is\n"
         "refused unsent. Drains sharing a folder each claim a file before sending it, so every\n"
         "request is sent once; a file claimed by a drain that died is answered\n"
         "\"UNSURE - ...\": it may or may not have been applied. A request there may name,\n"
         "without a password, only a user the source acts for (field 20). The count of\n"
         "requests sent is printed; how many of their replies were refusals goes to standard\n"
         "error.\n"
         "What the applications print goes to standard error.\n"
         "Exit status: 0 when every request was accepted, 3 when any reply is a refusal\n"
         "(a security violation, or the release's advice to sign out and in again,\n"
         "included), 1 when the account, password or sign-on failed, 64 a usage error.\n";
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
  long refusals = 0;
  const host::Outcome o = host::runSession(request, [&] {
    if (a.drain) {
      drained = host::drainOfsSource(a.source);
      std::printf("%ld\n", drained.sent);
      std::fflush(stdout);
      std::fprintf(stderr, "%ld refused\n", drained.refused);
      refusals = drained.refused;
      return;
    }
    auto send = [&](const std::string& line) {
      const std::string reply = host::processOfsRequest(a.source, line, host::OfsOrigin::Outside);
      if (refused(reply)) ++refusals;
      if (a.fields) {
        const std::string text =
            fieldsText(reply, [&](const std::string& number) { return fieldName(line, number); });
        std::fwrite(text.data(), 1, text.size(), stdout);
      } else {
        std::fwrite(reply.data(), 1, reply.size(), stdout);
        std::fputc('\n', stdout);
      }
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
  return refusals > 0 ? kExitRefused : kExitOk;
}

}  // namespace nuvtool
