// nuv exec: one runtime command in an account, as `kesh -c` runs it.
#include "command.h"
#include "kesh.h"

namespace nuv {

const char* execUsage() {
  return "usage: nuv exec [--account DIR] COMMAND\n"
         "\n"
         "Runs one runtime command (SELECT, COPY, CREATE-FILE, CLEAR.FILE, DELETE, COMO,\n"
         "SH, CATALOG, ...) in the account DIR (ROOT or ROOT/acct) or, without --account,\n"
         "the account of the working directory, exactly as `kesh -c COMMAND` does. The\n"
         "command is one argument: quote it. Its output goes to standard output.\n"
         "\n"
         "Exit status: 0 done, 1 failed, 2 FATAL.ERROR, 64 usage.\n";
}

int runExec(const std::vector<std::string>& args) {
  std::string account;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--account" && i + 1 < args.size())
      account = args[++i];
    else if (args[i].rfind("--account=", 0) == 0)
      account = args[i].substr(10);
    else
      rest.push_back(args[i]);
  }
  if (rest.size() != 1) return usageError("exec", "takes the command as one argument (quote it)");
  if (!enterAccount("nuv exec", account)) return kExitFailure;
  return runOneCommand(rest[0]);
}

}  // namespace nuv
