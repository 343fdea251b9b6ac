/*
 * Helpers that let command-line tools sign on to an account. takeSignOnOption fills a SignOn from
 * arguments. enterAsShellUser or enterWithGrant then find and enter the account and settle the
 * user, either by a checked password or by redeeming a grant read from a descriptor. signOnEachRun
 * exports the account folder and user to the environment and installs a start-up hook that turns a
 * failed host start-up into a fatal unwind.
 */
#include "host/sign_on.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/account.h"
#include "host/grants.h"
#include "host/ofs.h"
#include "host/session.h"
#include "host/users.h"
#include "mv/files.h"
#include "mv/program.h"
#include "mv/unwind.h"

namespace host {

// Accepts "--name value" or "--name=value"; a bare "--name" as the last argument fails both tests
// and returns false. With a separate value, i is moved onto that value.
bool takeSignOnOption(const std::vector<std::string>& args, std::size_t& i, SignOn& login) {
  struct Option {
    const char* name;
    std::string SignOn::*field;
  };
  static const Option options[] = {{"--account", &SignOn::account},
                                   {"--user", &SignOn::user},
                                   {"--password-file", &SignOn::passwordFile}};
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

bool enterAndCheck(const char* tool, const SignOn& login, std::string& user,
                   std::string* password) {
  auto fail = [tool](const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", tool, why.c_str());
    return false;
  };
  std::string acct;
  // The account is entered before the user is chosen and the password is read.
  if (host::Status s = host::findAccount(login.account, acct); !s) return fail(s.error);
  if (host::Status s = host::enterAccount(acct); !s) return fail(s.error);
  // A user already set by the caller wins over --user, which in turn wins over the default user.
  if (user.empty()) user = login.user.empty() ? host::defaultUser() : login.user;
  std::string secret;
  host::Status read;
  // A handed-over descriptor is read and closed; otherwise the password comes from the password
  // file or the NUV_PASSWORD variable.
  if (login.passwordFd >= 0) {
    read = host::readPasswordFrom(login.passwordFd, secret);
    ::close(login.passwordFd);
  } else {
    read = host::readPassword(login.passwordFile, "NUV_PASSWORD", false, secret);
  }
  // Wiped where it lies, then dropped: neither a child nor a look at this
  // process's environment finds it.
  if (char* env = std::getenv("NUV_PASSWORD")) std::memset(env, 0, std::strlen(env));
  ::unsetenv("NUV_PASSWORD");
  if (!read) return fail(read.error);
  // A background job's hand-over is checked in full: it keeps no ticket
  // behind for whatever runs next.
  const host::Status checked = login.passwordFd >= 0 ? host::checkPassword(user, secret)
                                                     : host::checkPasswordWithTicket(user, secret);
  if (!checked) return fail(checked.error);
  if (password) *password = secret;
  // The local copy is zeroed before it goes out of scope; a copy handed to the caller is the
  // caller's to wipe.
  secret.assign(secret.size(), '\0');
  return true;
}

bool enterAsShellUser(const char* tool, const SignOn& login, std::string& user,
                      std::string* password) {
  host::setDriverOrigin(host::OfsOrigin::Outside);
  if (!enterAndCheck(tool, login, user, password)) return false;
  if (host::Status s = host::checkCommandShell(user); !s) {
    // The password already handed out is zeroed when the command-shell check refuses the user.
    if (password) password->assign(password->size(), '\0');
    std::fprintf(stderr, "%s: %s\n", tool, s.error.c_str());
    return false;
  }
  return true;
}

bool enterWithGrant(const char* tool, const SignOn& login, int fd, std::string& user) {
  // fail closes fd, and it serves only the account lookup and entry that come before the grant is
  // redeemed.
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

// The account is passed on as the current working directory, or "." when getcwd fails.
void signOnEachRun(const std::string& user) {
  mv::setAccountDir("");
  char cwd[PATH_MAX];
  ::setenv("NUV_ACCOUNT", ::getcwd(cwd, sizeof cwd) ? cwd : ".", 1);
  ::setenv("NUV_USER", user.c_str(), 1);
  // The hook runs later, at start-up; a failed host start-up becomes a fatal unwind tagged
  // HOST.START.UP.
  mv::setStartUpHook([] {
    if (host::Status s = host::startUpHook(); !s)
      throw mv::Unwind(mv::UnwindKind::Fatal, "SIGN ON FAILED: " + s.error, "HOST.START.UP");
  });
}

}  // namespace host
