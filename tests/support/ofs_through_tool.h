// OFS requests sent through `nuv ofs` on a root, as a user of the tool sends
// them: the end-to-end tests of the applications share this one way in.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_command.h"

namespace testsupport {

// What `nuv ofs` printed for `input` (one request a line), run as `user`
// (the tool's own default when empty). A tool that fails fails the test.
inline std::string ofsOutput(const std::string& root, const std::string& passwordFile,
                             const std::string& input, const std::string& user = "") {
  std::vector<std::string> argv{"nuv", "ofs", "--account", root, "--password-file", passwordFile};
  if (!user.empty()) argv.insert(argv.end(), {"--user", user});
  argv.push_back("-");
  const CommandResult r = runTool(argv, input);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// The replies to the requests, one per request, with their message ids
// written "M" so a reply can be compared whatever id the run gave it.
inline std::vector<std::string> ofsReplies(const std::string& root, const std::string& passwordFile,
                                           const std::vector<std::string>& requests,
                                           const std::string& user = "") {
  std::string in;
  for (const std::string& r : requests) in += r + "\n";
  const std::string out = ofsOutput(root, passwordFile, in, user);
  std::vector<std::string> replies;
  std::istringstream lines(std::regex_replace(out, std::regex("/NUV\\.OUTSIDE\\.[0-9]+\\.[0-9]+/"), "/M/"));
  for (std::string line; std::getline(lines, line);) replies.push_back(line);
  EXPECT_EQ(replies.size(), requests.size()) << out;
  replies.resize(requests.size());
  return replies;
}

}  // namespace testsupport
