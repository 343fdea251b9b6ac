/*
 * Runs a program with its stdout and stderr joined into one pipe and stdin read from /dev/null,
 * collects all of its output, then waits for it and reports its exit status. A second
 * close-on-exec pipe carries the child's errno when exec itself fails; an exec that succeeds
 * closes that pipe with nothing written. The compiler is chosen from the environment, with a
 * build-time default.
 */
#include "mv/subprocess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_impl.h"
#include "mv/io.h"

#ifndef MV_SYSTEM_CXX
#define MV_SYSTEM_CXX "c++"
#endif

namespace mv {

Result runProgramCaptured(const std::vector<std::string>& argv, ProgramRun& run) {
  run = {};
  if (argv.empty() || argv[0].empty()) return Result::error("no program to run");
  std::vector<char*> cargv;
  for (const auto& a : argv) {
    // A NUL would silently cut the argument short in the C string execvp receives.
    if (a.find('\0') != std::string::npos) return Result::error("an argument holds a NUL byte");
    cargv.push_back(const_cast<char*>(a.c_str()));
  }
  cargv.push_back(nullptr);

  int out[2], report[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return Result::error(detail::osErrorText("pipe", errno), errno);
  // The child writes its exec errno here; a successful exec closes it.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(out[0]);
    ::close(out[1]);
    return Result::error(detail::osErrorText("pipe", err), err);
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    for (int fd : {out[0], out[1], report[0], report[1]}) ::close(fd);
    return Result::error(detail::osErrorText("fork", err), err);
  }
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    // Keep only the report pipe beyond the three standard streams.
    const int keep = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
    // Every descriptor above the standard three is closed except keep, which F_DUPFD_CLOEXEC
    // placed at 3 or above.
    if (keep > 3) ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
    ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
    ::execvp(cargv[0], cargv.data());
    // This point is reached only when execvp failed. Its errno goes to the parent, and the child
    // exits with 127.
    const int err = errno;
    (void)!::write(keep, &err, sizeof err);
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(report[1]);
  io::Fd output(out[0]), reported(report[0]);
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(output.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Reading stops at end of file, which comes once every holder of the child's stdout and stderr
    // has closed them.
    if (n <= 0) break;
    run.output.append(buf, static_cast<std::size_t>(n));
  }
  (void)output.close("pipe");
  int execErr = 0;
  ssize_t got;
  // A full int means exec failed. End of file means the close-on-exec write end closed when exec
  // succeeded.
  while ((got = ::read(reported.get(), &execErr, sizeof execErr)) < 0 && errno == EINTR) {
  }
  (void)reported.close("pipe");
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exec failure is returned as an error, and run.status is left as reset.
  if (got == static_cast<ssize_t>(sizeof execErr))
    return Result::error(detail::osErrorText(argv[0], execErr), execErr);
  // Death by a signal becomes 128 plus the signal number; SIGKILL (9), for example, gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status)
                                 : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return {};
}

std::string systemCompiler() {
  const char* chosen = std::getenv("NUV_CXX");
  // NUV_CXX is used when it is set and not empty; otherwise the build-time default is used.
  return chosen && *chosen ? chosen : MV_SYSTEM_CXX;
}

}  // namespace mv
