// LEGACY.XREF's start-up: signs on as the tools do, then hands the body to
// the program runner. The body takes no arguments; the command line holds
// only the sign-on.
#include <cstdio>
#include <string>
#include <vector>

#include "host/sign_on.h"
#include "mv/program.h"

// Parses the command line for help or sign-on options, signs on as a shell user, then runs the
// program body with an argument list holding only the program name. Help prints the usage and
// exits 0. An argument that neither help nor takeSignOnOption accepts prints the usage to stderr
// and exits 64. A failed sign-on returns mv::kProgramError.
extern "C" int KestaMainFunctionPointer(int argc, char** argv);

namespace {

const char kUsage[] =
    "usage: LEGACY.XREF [--account DIR] [--user U] [--password-file FILE]\n"
    "\n"
    "Builds the cross-reference files F.DM.BUILD.CUSTOMER and F.DM.BUILD.ACCOUNT:\n"
    "for every customer and account of the current company whose local field\n"
    "CUS.ID.IN.MIDAS or ACC.ID.IN.MIDAS holds a legacy key, a record under that\n"
    "key holding the host id. Signs on as U (default the account's first\n"
    "operator), checking the password read from FILE or NUV_PASSWORD; U must be\n"
    "allowed the command shell (USER attribute COMMAND.SHELL).\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 FATAL.ERROR, 64 usage.\n";

}  // namespace

int main(int argc, char** argv) {
  host::SignOn login;
  const std::vector<std::string> args(argv, argv + argc);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::printf("%s", kUsage);
      return 0;
    }
    if (!host::takeSignOnOption(args, i, login)) {
      std::fprintf(stderr, "LEGACY.XREF: unknown argument %s\n%s", args[i].c_str(), kUsage);
      return 64;
    }
  }
  std::string user;
  if (!host::enterAsShellUser("LEGACY.XREF", login, user)) return mv::kProgramError;
  host::signOnEachRun(user);
  // The runner gets a writable argv of one name and a null terminator, so nothing from the real
  // command line reaches the body.
  char name[] = "LEGACY.XREF";
  char* runArgv[] = {name, nullptr};
  return mv::runProgram(1, runArgv, KestaMainFunctionPointer);
}
