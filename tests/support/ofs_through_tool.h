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

// Whether a reply refuses: a security violation, or "-1" as its status (the
// third "/"-part; ids and message ids hold no "/").
inline bool ofsRefusal(const std::string& reply) {
  if (reply.rfind("SECURITY VIOLATION", 0) == 0) return true;
  const std::size_t first = reply.find('/');
  const std::size_t second = first == std::string::npos ? first : reply.find('/', first + 1);
  return second != std::string::npos && reply.compare(second + 1, 2, "-1") == 0;
}

// The exit status `nuv ofs` owes for what it printed: 3 when a reply
// refuses, else 0.
inline int ofsExitFor(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (ofsRefusal(line)) return 3;
  return 0;
}

// What `nuv ofs` printed for `input` (one request a line), run as `user`
// (the tool's own default when empty). A tool that fails, or whose exit
// status does not match its replies, fails the test.
inline std::string ofsOutput(const std::string& root, const std::string& passwordFile,
                             const std::string& input, const std::string& user = "") {
  std::vector<std::string> argv{"nuv", "ofs", "--account", root, "--password-file", passwordFile};
  if (!user.empty()) argv.insert(argv.end(), {"--user", user});
  argv.push_back("-");
  const CommandResult r = runTool(argv, input);
  EXPECT_EQ(r.exitCode, ofsExitFor(r.out)) << r.out << r.err;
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
