// The sign-on of a program started from the command line: it enters an
// account and signs on as --user, checking that user's password, or takes
// over a grant the host handed to a background job.
#pragma once

#include <string>
#include <vector>

namespace host {

// The account (ROOT or ROOT/acct; empty: the working directory or the one
// above), the user (empty: the account's first operator) and where the
// password comes from (a descriptor, else a file, else NUV_PASSWORD).
struct SignOn {
  std::string account;
  std::string user;
  std::string passwordFile;
  int passwordFd = -1;  // a background job's hand-over: read once, then closed
};

// Reads --account, --user or --password-file (also --name=value) at args[i];
// true when it took the option and its value (i then points at the value).
bool takeSignOnOption(const std::vector<std::string>& args, std::size_t& i, SignOn& login);

// Enters the account (chdir, HOME, PATH, VRKOBJECTLIST, the OS kind) and
// checks the user's password, through the user's sign-on ticket unless the
// password came on a descriptor (host/users.h: checkPasswordWithTicket). Fills `user` with the name that signs on and,
// when asked, `password` with what was checked. NUV_PASSWORD leaves the
// environment once read, so no process started from here inherits it. False
// with "TOOL: why" on stderr on any failure; a password is never shown.
bool enterAndCheck(const char* tool, const SignOn& login, std::string& user,
                   std::string* password = nullptr);

// enterAndCheck for the programs that act with the whole account, as a
// command shell does: the user's record must grant the command shell, and
// every OFS request the run sends by name counts as one from outside.
bool enterAsShellUser(const char* tool, const SignOn& login, std::string& user,
                      std::string* password = nullptr);

// Enters the account for a background job the host started for a signed-on
// user: the user is the one named by the sign-on grant read (once) from
// descriptor `fd` (host/grants.h); no password is read. False with
// "TOOL: why" on stderr when the account or the grant fails.
bool enterWithGrant(const char* tool, const SignOn& login, int fd, std::string& user);

// After one of the above: every program run from this process (mv/program.h)
// works in the account entered and starts with the host's sign-on of `user`;
// the processes it starts inherit the account (NUV_ACCOUNT) and the user.
void signOnEachRun(const std::string& user);

}  // namespace host
