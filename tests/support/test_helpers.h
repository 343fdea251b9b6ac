// Small helpers the test folders share: values written readably, a file's
// whole content, and a function run in a child process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "mv/var.h"

// Failures show a value with its marks written ^ ] \.
namespace mv {
inline void PrintTo(const Var& v, std::ostream* os) {
  std::string s = v.str();
  for (char& c : s) {
    if (c == kFieldMark) c = '^';
    else if (c == kValueMark) c = ']';
    else if (c == kSubValueMark) c = '\\';
  }
  *os << '"' << s << '"' << (v.assigned() ? "" : " (unassigned)");
}
}  // namespace mv

namespace testsupport {

// "a^b]c\d" written readably: ^ for FM, ] for VM, \ for SM.
inline mv::Var marks(std::string s) {
  for (char& c : s) {
    if (c == '^') c = mv::kFieldMark;
    else if (c == ']') c = mv::kValueMark;
    else if (c == '\\') c = mv::kSubValueMark;
  }
  return mv::Var(std::move(s));
}

// The other way round, for comparing with readable expectations.
inline std::string readable(const mv::Var& v) {
  std::string s = v.str();
  for (char& c : s) {
    if (c == mv::kFieldMark) c = '^';
    else if (c == mv::kValueMark) c = ']';
    else if (c == mv::kSubValueMark) c = '\\';
  }
  return s;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs fn in a forked child and returns its exit status (fn's return value);
// anything but a normal exit is -1. The child never returns into the test.
template <typename Fn>
int inChild(Fn&& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 99;
    try {
      rc = fn();
    } catch (...) {
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
