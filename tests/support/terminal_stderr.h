// Standard error on a pseudo-terminal, as when a person runs a tool at a
// terminal with its output sent to a file: what only a watching operator
// should see goes there. A built tool runs so (runToolWithTerminalStderr),
// or this process for a while (StderrOnTerminal).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "run_command.h"
#include "test_helpers.h"

namespace testsupport {

namespace terminal_stderr_detail {

// Takes what is waiting on the terminal's side; false once nothing more can come.
inline bool drain(int master, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

}  // namespace terminal_stderr_detail

// `err` holds the bytes the tool wrote to the terminal exactly as written
// (the terminal is raw: no line end is translated); `out` is standard output,
// read from a file. argv, input, workdir and env are as for runTool.
inline CommandResult runToolWithTerminalStderr(const std::vector<std::string>& argv, const std::string& input = "",
                                               const std::string& workdir = "",
                                               const std::vector<std::string>& env = {}) {
  CommandResult r;
  struct termios raw {};
  ::cfmakeraw(&raw);
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
    r.err = "openpty failed";
    return r;
  }
  char tmpl[] = "/tmp/nuvtest.XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string in = dir + "/in", out = dir + "/out";
  { std::ofstream(in, std::ios::binary) << input; }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    if (!workdir.empty() && ::chdir(workdir.c_str()) != 0) ::_exit(127);
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    const int fi = ::open(in.c_str(), O_RDONLY);
    const int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fi, 0);
    ::dup2(fo, 1);
    ::dup2(slave, 2);
    ::close(slave);
    const std::string path = argv[0].find('/') != std::string::npos ? argv[0] : std::string(NUV_BIN_DIR) + "/" + argv[0];
    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    ::execv(path.c_str(), cargv.data());
    ::_exit(127);
  }
  ::close(slave);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  // Read while the tool runs (a full terminal would stop it), and what is
  // left once it ended: a process it started may still hold the terminal.
  int status = 0;
  for (;;) {
    struct pollfd p {master, POLLIN, 0};
    (void)::poll(&p, 1, 100);
    const bool more = terminal_stderr_detail::drain(master, r.err);
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      (void)terminal_stderr_detail::drain(master, r.err);
      break;
    }
    if (!more) {
      ::waitpid(pid, &status, 0);
      break;
    }
  }
  ::close(master);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  ::rmdir(dir.c_str());
  return r;
}

// This process's standard error is a pseudo-terminal while the object
// lives; take() returns what was written to it so far. The terminal holds
// what a test writes (some kilobytes), not a flood.
class StderrOnTerminal {
 public:
  StderrOnTerminal() {
    struct termios raw {};
    ::cfmakeraw(&raw);
    if (::openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0) return;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(slave_, STDERR_FILENO);
  }
  ~StderrOnTerminal() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  StderrOnTerminal(const StderrOnTerminal&) = delete;
  StderrOnTerminal& operator=(const StderrOnTerminal&) = delete;

  bool ok() const { return saved_ >= 0; }
  std::string take() {
    std::fflush(stderr);
    if (master_ >= 0) (void)terminal_stderr_detail::drain(master_, shown_);
    return shown_;
  }

 private:
  int master_ = -1, slave_ = -1, saved_ = -1;
  std::string shown_;
};

}  // namespace testsupport
