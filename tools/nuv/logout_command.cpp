// nuv logout: ends the sign-on tickets an account keeps, so that the next
// command checks its password in full again.
#include <cstdio>

#include "command.h"
#include "host/account.h"
#include "host/sign_on.h"
#include "host/users.h"
#include "mv/files.h"

namespace nuvtool {

const char* logoutUsage() {
  return "usage: nuv logout [--account DIR] [--user U]\n"
         "\n"
         "Ends the sign-on tickets of the account (with --user, only U's). After a\n"
         "command has checked a password in full, the account keeps a ticket for that\n"
         "user, readable by the account's owner only, with which the next commands check\n"
         "the same password quickly. A ticket ends by itself after 15 minutes unused or\n"
         "8 hours after the full check; a changed password ends it too.\n"
         "Without --account the account is the current folder or the one above.\n"
         "\n"
         "Exit status: 0 done (whether or not a ticket was kept), 1 no account, 64 usage.\n";
}

// Parses the options, finds the account, makes it the account in effect, and ends the tickets for
// login.user. Returns 64 on usage errors, 1 when no account is found, and 0 otherwise, even when
// no ticket was ended.
int runLogout(const std::vector<std::string>& args) {
  host::SignOn login;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // This is checked before takeSignOnOption, which would otherwise accept a password file that
    // logout has no use for.
    if (a == "--password-file" || a.rfind("--password-file=", 0) == 0)
      return usageError("logout", "needs no password");
    if (host::takeSignOnOption(args, i, login)) continue;
    // A lone "-" is one byte long, so it counts as an argument rather than an unknown option.
    return usageError("logout", a.size() > 1 && a[0] == '-' ? "unknown option " + a : "takes no arguments");
  }
  std::string acct;
  if (host::Status s = host::findAccount(login.account, acct); !s) {
    std::fprintf(stderr, "nuv logout: %s\n", s.error.c_str());
    return kExitFailure;
  }
  // The account found is set before endSignOnTickets runs, so that the tickets ended are those of
  // this account.
  mv::setAccountDir(acct);
  const int ended = host::endSignOnTickets(login.user);
  if (ended == 0) std::printf("no sign-on ticket to end\n");
  else std::printf("%d sign-on ticket%s ended\n", ended, ended == 1 ? "" : "s");
  return kExitOk;
}

}  // namespace nuvtool
