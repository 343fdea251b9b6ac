// nuv ofs: signs on and sends OFS requests from outside, printing each reply.
#include <cstdio>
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

// The parsed command line of `nuv ofs`. `source` starts at the outside source, and `sourceGiven`
// records that --source was given explicitly, which --drain requires.
struct OfsArgs {
  host::SignOn login;
  std::string source = host::kOutsideSource;
  std::vector<std::string> requests;
  bool fromStdin = false;
  bool drain = false;
  bool sourceGiven = false;
  bool fields = false;
};

// After "--", only "-" keeps its meaning of reading standard input; every other argument is a
// request, even one that starts with a dash. A sign-on option is consumed by takeSignOnOption in
// the empty branch. The checks on combinations run after the loop, so options may come in any
// order.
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
  // --drain allows only --source and the sign-on options; on success, `error` is still empty.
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

// Either kind of refusal adds to the refusal count that makes the exit status 3.
bool refused(const std::string& reply) {
  return nuv::ofs::isRejected(reply) || nuv::ofs::isSecurityViolation(reply);
}

// The name of field `number` of the request's application, from its layout
// ("" when it has none or the number is outside it). Layouts are looked up
// once per application.
std::string fieldName(const std::string& request, const std::string& number) {
  // The two maps are shared by all calls. `known` also records a failed lookup, so an application
  // without a layout is not looked up again.
  static std::map<std::string, host::Layout> layouts;
  static std::map<std::string, bool> known;
  // The application is the text before the first '/', then before any ','. For
  // "HOST.TEST,V1/I/PROCESS,..." it is "HOST.TEST".
  std::string app = request.substr(0, request.find('/'));
  app = app.substr(0, app.find(','));
  if (!known.count(app)) known[app] = host::layoutOf(app, layouts[app]);
  // fieldsText passes only names made of digits. With at most six of them, std::stol cannot
  // overflow.
  if (!known[app] || number.size() > 6) return "";
  const host::Layout& l = layouts[app];
  const long n = std::stol(number);
  // Audit fields are matched first, by the numbers the layout gives them. Only after that is the
  // number checked against the layout's field count and kRecordDim.
  for (long i = 0; i < host::kAuditFieldCount; ++i)
    if (host::auditField(l.V, static_cast<host::Audit>(i)) == n) return host::kAuditFieldNames[i];
  if (n < 1 || n > l.V.toInt() || n > static_cast<long>(host::kRecordDim)) return "";
  return host::plainFieldName(l.F(static_cast<std::size_t>(n)));
}

// The drain's count of each kind of answer that is not an acceptance, a
// line each; the refused count always, so that a script finds it.
void reportDrain(const host::DrainResult& d) {
  // The refused count is printed even when it is zero.
  std::fprintf(stderr, "%ld refused\n", d.refused);
  if (d.holdsMark) std::fprintf(stderr, "%ld refused unsent: holding a mark\n", d.holdsMark);
  if (d.tooLong)
    std::fprintf(stderr, "%ld refused unsent: longer than %zu bytes\n", d.tooLong, host::kMaxRequestBytes);
  if (d.empty) std::fprintf(stderr, "%ld file(s) without a request\n", d.empty);
  if (d.unsure) std::fprintf(stderr, "%ld unsure: claimed by a drain that ended\n", d.unsure);
  if (d.notRequest) std::fprintf(stderr, "%ld not a request file\n", d.notRequest);
  for (const std::string& id : d.left)
    std::fprintf(stderr, "left for the next pass: %s (its last line has no line end yet)\n", id.c_str());
}

// Reports a runtime failure as "nuv ofs: message" and returns exit status 1.
int fail(const std::string& message) {
  std::fprintf(stderr, "nuv ofs: %s\n", message.c_str());
  return kExitFailure;
}

}  // namespace

// The usage text spells out this byte count, so the assertion fails the build if the limit changes
// without the text.
static_assert(host::kMaxRequestBytes == 16777216, "the usage text names the request limit");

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
         "field 18) are sent, a request per non-empty line (a CR before a line end belongs\n"
         "to the line end), and each file is answered under its name in the source's reply\n"
         "folder (field 19), a reply per request, then removed; the source's auto-function\n"
         "definitions write theirs first. A file whose last line has no line end and that\n"
         "changed less than OFS.REQUEST.SETTLE.SECONDS ago (acct/NUV.SETTINGS, default 5)\n"
         "may still be in the writing: the drain answers the complete files first, waits for\n"
         "it up to that time, takes it as it stands once it stopped changing that long, and\n"
         "else leaves it for the next pass. Write a request file elsewhere and rename it into\n"
         "the folder. Only regular files are request files: folders, FIFOs and devices in\n"
         "the folder are left alone, and a link (or an entry replaced after the listing) is\n"
         "answered //-1/NO,NOT A REQUEST FILE unread and removed (a folder is put back).\n"
         "A line holding a mark is refused unsent. Drains sharing a folder each\n"
         "claim a file before sending it, so every request is sent once; a file claimed by a\n"
         "drain that died is answered \"UNSURE - ...\": it may or may not have been applied.\n"
         "A request there may name, without a password, only a user the source acts for\n"
         "(field 20). The count of requests sent is printed; standard error gets the count\n"
         "of refusals and a line for each other kind of answer that is no acceptance: lines\n"
         "refused unsent (a mark, too long), files without a request, unsure answers,\n"
         "entries that are not a request file, and each file left for the next pass.\n"
         "A request line (of -, or of a request file) longer than 16777216 bytes is answered\n"
         "//-1/NO,REQUEST LONGER THAN 16777216 BYTES unsent, and the next line goes on.\n"
         "What the applications print goes to standard error.\n"
         "Exit status: 0 when every request was accepted, 3 when any reply is a refusal\n"
         "(a security violation, or the release's advice to sign out and in again,\n"
         "included) and, with --drain, when any answer written is no acceptance or a file\n"
         "was left for the next pass; 1 when the account, password or sign-on failed, a\n"
         "drain could not go on, or standard input could not be read; 64 a usage error.\n";
}

// Parses the arguments, signs on with a password check, and points the runtime's terminal at
// stderr. It then runs the work inside runSession. The exit status is decided afterwards, in this
// order: sign-on failure, fatal stop, drain error, read error, then refusals.
int runOfs(const std::vector<std::string>& argv) {
  OfsArgs a;
  std::string error;
  if (!parse(argv, a, error)) return usageError("ofs", error);

  std::string user;
  // `user` starts empty, so enterAndCheck fills it from --user or the default user.
  if (!host::enterAndCheck("nuv ofs", a.login, user)) return kExitFailure;
  noteOtherBuild("nuv ofs");
  // Standard output carries the replies only.
  mv::setTerminal(std::make_shared<mv::RealTerminal>(stdin, stderr));

  host::SignOnRequest request;
  request.user = user;
  host::DrainResult drained;
  long refusals = 0;
  bool readError = false;
  const host::Outcome o = host::runSession(request, [&] {
    if (a.drain) {
      // Only the count of requests sent goes to stdout. It is flushed before the report to stderr
      // starts.
      drained = host::drainOfsSource(a.source);
      std::printf("%ld\n", drained.sent);
      std::fflush(stdout);
      reportDrain(drained);
      return;
    }
    // Sends one request and prints its reply, either raw on a line of its own or as field lines.
    // Each reply is flushed at once, so a reader sees it before the next request goes out.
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
    // A line is read a byte at a time from the stream an application's
    // prompt would read too; one longer than the limit is answered as soon
    // as the limit is passed and the rest of it skipped, so that no input
    // makes the tool hold more than one request.
    std::string line;
    bool tooLong = false;
    // After EOF the loop body runs once more when a line or a too-long state is pending, so a last
    // line without a newline is still sent. Input "abc" with no line end sends "abc", then stops
    // at EOF.
    for (int c; (c = std::getc(stdin)) != EOF || !line.empty() || tooLong;) {
      if (c != EOF && c != '\n') {
        if (tooLong) continue;
        // A line of exactly kMaxRequestBytes bytes is still sent. The byte after that triggers the
        // refusal.
        if (line.size() < host::kMaxRequestBytes) {
          line.push_back(static_cast<char>(c));
          continue;
        }
        // The buffer is emptied and `tooLong` skips the rest of the line. At its newline nothing
        // is sent, and the flag is cleared for the next line.
        line.clear();
        tooLong = true;
        ++refusals;
        const std::string reply = host::ofsRequestTooLong() + "\n";
        std::fwrite(reply.data(), 1, reply.size(), stdout);
        std::fflush(stdout);
        continue;
      }
      // A CR just before the newline is dropped, so CRLF input gives the same requests.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) send(line);
      line.clear();
      tooLong = false;
      if (c == EOF) break;
    }
    // A read error is only noted here. It is reported after the session, as exit status 1.
    if (std::ferror(stdin)) readError = true;
  });
  if (o.kind == host::Outcome::Kind::SignOnFailed) return fail("sign-on failed: " + o.text);
  if (o.kind == host::Outcome::Kind::Fatal) return fail("stopped: " + o.text);
  if (!drained.error.empty()) return fail(drained.error);
  if (readError) return fail("cannot read standard input");
  // A drain's status comes from its own result and not from `refusals`, which stays zero when
  // draining.
  if (a.drain) return drained.allAccepted() ? kExitOk : kExitRefused;
  return refusals > 0 ? kExitRefused : kExitOk;
}

}  // namespace nuvtool
