// nuv: the toolkit's one command-line tool. Under the name "kesh" it is the
// runtime's command shell.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "kesh.h"

namespace nuvtool {

// Prints "nuv NAME: message" and returns kExitUsage (64), so that a command can end with `return
// usageError(...)`.
int usageError(const char* name, const std::string& message) {
  std::fprintf(stderr, "nuv %s: %s\n", name, message.c_str());
  return kExitUsage;
}

namespace {

void printHelp() {
  std::printf("usage: nuv COMMAND [ARGS...]\n\ncommands:\n");
  for (const auto& c : commands()) std::printf("  %-10s %s\n", c.name, c.summary);
  std::printf("\nkesh, the runtime's command shell, is this tool under a second name:\n"
              "  %-10s %s\n", "kesh", "run runtime commands in an account (nuv help kesh)");
  std::printf("\nnuv help COMMAND (or nuv COMMAND --help) shows the help of one command.\n"
              "On the command line ^ ] \\ stand for the field, value and sub-value marks;\n"
              "doubled (^^ ]] \\\\) they are the characters themselves.\n");
}

}  // namespace
}  // namespace nuvtool

int main(int argc, char** argv) {
  using namespace nuvtool;
  // Under the name kesh, the whole argv goes to runKesh, and none of nuv's own parsing takes
  // place.
  if (argc > 0 && invokedAsKesh(argv[0])) return runKesh(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  // A bare `nuv` prints the help but exits with the usage status; help asked for outright exits 0.
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || (args[0] == "help" && args.size() == 1)) {
    printHelp();
    return args.empty() ? kExitUsage : kExitOk;
  }
  if (args[0] == "help") {
    // Exactly two arguments remain here, since `help` on its own was handled above.
    if (args.size() > 2) return usageError("help", "one command at a time (nuv help COMMAND)");
    if (args[1] == "kesh") {
      printKeshHelp(stdout);
      return kExitOk;
    }
    for (const auto& c : commands())
      if (args[1] == c.name) {
        std::printf("%s", c.usage);
        return kExitOk;
      }
    std::fprintf(stderr, "nuv help: unknown command \"%s\" (nuv --help lists them)\n", args[1].c_str());
    return kExitUsage;
  }
  for (const auto& c : commands()) {
    if (args[0] != c.name) continue;
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // The search for --help stops at "--". In `nuv oconv -- --help X`, --help reaches the command
    // as a value instead of showing its usage.
    for (const auto& a : rest) {
      if (a == "--") break;
      if (a == "--help" || a == "-h") {
        std::printf("%s", c.usage);
        return kExitOk;
      }
    }
    // The command gets its arguments without its own name.
    return c.run(rest);
  }
  std::fprintf(stderr, "nuv: unknown command \"%s\" (nuv --help lists them)\n", args[0].c_str());
  return kExitUsage;
}
