// nuv exec: one runtime command in an account, as `kesh -c` runs it.
#include "command.h"
#include "kesh.h"

namespace nuvtool {

const char* execUsage() {
  return "usage: nuv exec [--account DIR] [--user U] [--password-file FILE] COMMAND\n"
         "\n"
         "Runs one runtime command (SELECT, COPY, CREATE-FILE, CLEAR.FILE, DELETE, COMO,\n"
         "SH, CATALOG, ...) in the account DIR (ROOT or ROOT/acct) or, without --account,\n"
         "the account of the working directory, exactly as `kesh -c COMMAND` does, signed\n"
         "on as U (default the first operator) with the password from FILE or NUV_PASSWORD.\n"
         "The command is one argument: quote it. Its output goes to standard output.\n"
         "Only a user whose USER record holds the attribute COMMAND.SHELL may run it.\n"
         "\n"
         "Exit status: 0 done, 1 failed, 2 FATAL.ERROR, 64 usage.\n";
}

// Sign-on options may stand anywhere, and every other argument is gathered into rest. Exactly one
// must remain, so an unquoted `nuv exec SELECT X` leaves {SELECT, X} and exits 64. The account is
// entered before the command runs, and the command's own status is returned.
int runExec(const std::vector<std::string>& args) {
  host::SignOn login;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (!host::takeSignOnOption(args, i, login)) rest.push_back(args[i]);
  if (rest.size() != 1) return usageError("exec", "takes the command as one argument (quote it)");
  if (!enterAccount("nuv exec", login)) return kExitFailure;
  return runOneCommand(rest[0]);
}

}  // namespace nuvtool
