// nuv enquiry: signs on and prints what an enquiry shows.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "host/enquiry.h"
#include "host/session.h"
#include "host/sign_on.h"
#include "mv/terminal.h"

namespace nuvtool {
namespace {

// The enquiry could not run: missing, a wrong selection, no right to it.
constexpr int kExitNotShown = 2;

// Filled by parse: the sign-on options, the enquiry name (the first plain argument) and the words
// after it, still unparsed, for host::parseEnquirySelection.
struct EnquiryArgs {
  host::SignOn login;
  std::string name;
  std::vector<std::string> selection;
};

// One pass over the arguments. Options are taken only before the name and before "--". The first
// plain word becomes the name, and every later word goes to the selection, even one starting with
// '-'. For example, "--user U REPORT @ID EQ -5" gives the name REPORT and the selection {@ID, EQ,
// -5}. takeSignOnOption may advance i past an option's value.
bool parse(const std::vector<std::string>& in, EnquiryArgs& out, std::string& error) {
  bool options = true;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::string& a = in[i];
    // After "--", even "--user" is read as a name or a selection word.
    if (options && a == "--") {
      options = false;
    } else if (options && out.name.empty() && host::takeSignOnOption(in, i, out.login)) {
    } else if (options && out.name.empty() && a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else if (out.name.empty()) {
      out.name = a;
    } else {
      out.selection.push_back(a);
    }
  }
  // The result is whether error is still empty, so the caller must pass in an empty string.
  if (out.name.empty()) error = "give the name of an enquiry";
  return error.empty();
}

}  // namespace

const char* enquiryUsage() {
  return "usage: nuv enquiry [--account DIR] [--user U] [--password-file FILE]\n"
         "                   NAME [FIELD OPERAND VALUE]...\n\n"
         "Signs on as U (default the account's first operator), checking the password read\n"
         "from FILE or NUV_PASSWORD, and prints what the enquiry NAME shows: its heading,\n"
         "the column headings, then a row per record of its file, each further value of\n"
         "a field on a line of its own. The selection narrows the enquiry's own: each\n"
         "FIELD OPERAND VALUE keeps the records where a value of FIELD (a field name, a\n"
         "number, or @ID for the record id) compares so with VALUE, OPERAND being one of\n"
         "EQ NE GT GE LT LE. For example, what the last run of a package did:\n"
         "  nuv enquiry BUILD.CONTROL.RESULTS @ID EQ NUVDEV1-PKG1\n"
         "The user must be allowed to see (function S) the records of the enquiry's file.\n"
         "Exit status: 0 shown (\"NO RECORDS SELECTED\" included), 2 the enquiry does not\n"
         "exist, the selection is wrong or the user may not see it, 1 the account,\n"
         "password or sign-on failed, 64 a usage error.\n";
}

int runEnquiry(const std::vector<std::string>& argv) {
  EnquiryArgs a;
  std::string error;
  if (!parse(argv, a, error)) return usageError("enquiry", error);
  // The selection is checked before any sign-on, so a malformed one exits 64 without touching the
  // account.
  std::vector<host::EnquiryCriterion> selection;
  if (host::Status s = host::parseEnquirySelection(a.selection, selection); !s.ok())
    return usageError("enquiry", s.error);

  std::string user;
  // Account, password or sign-on failures exit with kExitFailure, which is 1 in the usage text.
  if (!host::enterAndCheck("nuv enquiry", a.login, user)) return kExitFailure;
  noteOtherBuild("nuv enquiry");
  // Standard output carries the enquiry only.
  mv::setTerminal(std::make_shared<mv::RealTerminal>(stdin, stderr));

  host::SignOnRequest request;
  request.user = user;
  std::string text;
  host::Status shown;
  // runSession returns only the Outcome. The enquiry's own status and its text come back through
  // the captured shown and text.
  const host::Outcome o = host::runSession(request, [&] { shown = host::runEnquiry(a.name, selection, text); });
  // A failed sign-on gives 1. Any other outcome that did not complete, or an enquiry that refused,
  // gives kExitNotShown (2).
  if (o.kind == host::Outcome::Kind::SignOnFailed) {
    std::fprintf(stderr, "nuv enquiry: sign-on failed: %s\n", o.text.c_str());
    return kExitFailure;
  }
  if (!o.completed()) {
    std::fprintf(stderr, "nuv enquiry: stopped: %s\n", o.text.c_str());
    return kExitNotShown;
  }
  if (!shown.ok()) {
    std::fprintf(stderr, "nuv enquiry: %s\n", shown.error.c_str());
    return kExitNotShown;
  }
  // The text is written with its size, so no terminator is needed, and no newline is added.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kExitOk;
}

}  // namespace nuvtool
