// Runs a built tool as a child process and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// argv[0] is a tool name under the build's bin directory ("nuv", "kesh"), or a
// path holding "/".
// `env` holds NAME=VALUE settings added to the child's environment.
CommandResult runTool(const std::vector<std::string>& argv, const std::string& input = "",
                      const std::string& workdir = "",
                      const std::vector<std::string>& env = {});

}  // namespace testsupport
