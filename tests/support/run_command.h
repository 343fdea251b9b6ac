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

// argv[0] is a tool name under the build's bin directory ("nuv", "kesh").
CommandResult runTool(const std::vector<std::string>& argv, const std::string& input = "",
                      const std::string& workdir = "");

}  // namespace testsupport
