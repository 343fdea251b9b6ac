/*
 * Reads the login options and signs a tool on to an account. takeLoginOption fills a Login from
 * the command line, one option per call. enterAndCheck and enterWithGrant then always locate the
 * account and enter it before they settle the user. enterAndCheck checks a password;
 * enterWithGrant redeems a sign-on grant read from a descriptor. Either one prints its first
 * failure as "TOOL: reason" and returns false.
 */
#include "login.h"

#include <unistd.h>

#include <cstdio>

#include "host/account.h"
#include "host/grants.h"
#include "host/session.h"
#include "host/users.h"

namespace nuv {

// Takes "--name value" or "--name=value". Only the first form moves i on, past the value:
// {"--user","bob"} with i=0 sets user to "bob" and leaves i at 1. A bare name given last, with no
// value after it, matches neither form, so false comes back and i stays put.
bool takeLoginOption(const std::vector<std::string>& args, std::size_t& i, Login& login) {
  struct Option {
    const char* name;
    // A pointer to a member, so that one table fills all three fields.
    std::string Login::*field;
  };
  static const Option options[] = {{"--account", &Login::account},
                                   {"--user", &Login::user},
                                   {"--password-file", &Login::passwordFile}};
  const std::string& a = args[i];
  for (const auto& o : options) {
    const std::string name = o.name;
    if (a == name && i + 1 < args.size()) {
      login.*o.field = args[++i];
      return true;
    }
    if (a.rfind(name + "=", 0) == 0) {
      login.*o.field = a.substr(name.size() + 1);
      return true;
    }
  }
  return false;
}

bool enterAndCheck(const char* tool, const Login& login, std::string& user,
                   std::string* password) {
  auto fail = [tool](const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", tool, why.c_str());
    return false;
  };
  std::string acct;
  if (host::Status s = host::findAccount(login.account, acct); !s) return fail(s.error);
  if (host::Status s = host::enterAccount(acct); !s) return fail(s.error);
  // A user the caller already set is kept; otherwise --user is used, or the host's default user
  // when that is empty too.
  if (user.empty()) user = login.user.empty() ? host::defaultUser() : login.user;
  std::string secret;
  if (host::Status s = host::readPassword(login.passwordFile, "NUV_PASSWORD", false, secret); !s)
    return fail(s.error);
  if (host::Status s = host::checkPassword(user, secret); !s) return fail(s.error);
  if (password) *password = secret;
  // The local copy of the password is zeroed before it goes out of scope; the caller gets a copy
  // only when it passes `password`.
  secret.assign(secret.size(), '\0');
  return true;
}

bool enterWithGrant(const char* tool, const Login& login, int fd, std::string& user) {
  auto fail = [tool, fd](const std::string& why) {
    if (fd >= 0) ::close(fd);
    std::fprintf(stderr, "%s: %s\n", tool, why.c_str());
    return false;
  };
  std::string acct;
  if (host::Status s = host::findAccount(login.account, acct); !s) return fail(s.error);
  if (host::Status s = host::enterAccount(acct); !s) return fail(s.error);
  if (host::Status s = host::redeemSignOnGrantFrom(fd, user); !s) {
    std::fprintf(stderr, "%s: %s\n", tool, s.error.c_str());
    return false;
  }
  return true;
}

}  // namespace nuv
