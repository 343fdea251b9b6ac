// The subcommands of nuv. Each lives in a file of its own and is listed once,
// in commands.cpp.
#pragma once

#include <string>
#include <vector>

namespace nuvtool {

struct Command {
  const char* name;
  const char* summary;
  const char* usage;  // full help text, shown by `nuv NAME --help`
  int (*run)(const std::vector<std::string>& args);
};

const std::vector<Command>& commands();

// Exit statuses shared by all subcommands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 64;

// Prints "nuv NAME: message" on stderr and returns kExitUsage.
int usageError(const char* name, const std::string& message);

// After entering an account: tells on stderr when the root's own tool
// (ROOT/bin/kesh, which its background jobs run) is another build than the
// running one.
void noteOtherBuild(const char* tool);

}  // namespace nuvtool
