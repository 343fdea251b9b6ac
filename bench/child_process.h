// Running another program beside a benchmark and waiting for it: the
// command-line tools measured as users run them, and the shell tools they
// are compared with.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace benchsupport {

struct Child {
  std::vector<std::string> argv{};  // argv[0] looked up on PATH unless it holds a slash
  std::string in{};                 // standard input from this file; "" for /dev/null
  std::string out = "/dev/null";    // standard output, the file made anew
  enum class Err { Null, ToOut, Inherit } err = Err::Null;
  // Put before this process's environment, so they win over a name it has.
  std::vector<std::string> env{};
};

struct ChildRun {
  bool started = false;
  int exitCode = -1;  // -1 when it did not start or a signal ended it
  double cpuSeconds = 0;  // user + system
  long peakKb = 0;        // its peak resident memory
  bool ok() const { return exitCode == 0; }
};

inline ChildRun runChild(const Child& child) {
  ChildRun run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, child.in.empty() ? "/dev/null" : child.in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (child.err == Child::Err::Null)
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  else if (child.err == Child::Err::ToOut)
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (const std::string& a : child.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  if (!child.env.empty()) {
    for (const std::string& e : child.env) env.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(nullptr);
  }
  pid_t pid = 0;
  const int started =
      ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.empty() ? environ : env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return run;
  run.started = true;
  int status = 0;
  rusage usage{};
  pid_t waited;
  while ((waited = ::wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  if (waited != pid) return run;
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakKb = usage.ru_maxrss;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace benchsupport
