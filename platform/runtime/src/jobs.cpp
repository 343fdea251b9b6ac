// Background jobs: a double fork and an exec, the environment built before
// the fork so the child calls only what is safe between fork and exec.
#include "mv/jobs.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mv/io.h"

// The job's environment starts as a copy of this process's environment.
extern char** environ;

namespace mv {
namespace {

// The whole hand-over is written into the pipe before any reader exists, so it has to fit in the
// pipe's buffer or writeAll would block.
constexpr std::size_t kMaxHandOver = 4096;

// "A=1" gives "A"; a string with no '=' gives the whole string.
std::string nameOf(const std::string& assignment) { return assignment.substr(0, assignment.find('=')); }

// Every name in unsetEnv, every name set by setEnv and handOverEnv itself is dropped from the
// inherited list; then setEnv and NAME=fd are appended. Example: PATH=/bin and X=1 inherited,
// setEnv {X=2}, handOverEnv H, fd 5 give PATH=/bin, X=2, H=5.
std::vector<std::string> jobEnvironment(const JobSpec& spec, int handOverFd) {
  std::vector<std::string> drop = spec.unsetEnv;
  for (const std::string& s : spec.setEnv) drop.push_back(nameOf(s));
  if (!spec.handOverEnv.empty()) drop.push_back(spec.handOverEnv);
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    bool dropped = false;
    for (const std::string& n : drop) dropped = dropped || nameOf(entry) == n;
    if (!dropped) env.push_back(entry);
  }
  env.insert(env.end(), spec.setEnv.begin(), spec.setEnv.end());
  if (handOverFd >= 0) env.push_back(spec.handOverEnv + "=" + std::to_string(handOverFd));
  return env;
}

// The pointers point into strings, so they stay valid only while strings is left unchanged; the
// null at the end is what execve needs.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// True only when a single read returns exactly size bytes; end of input or a short read gives
// false.
bool readWhole(int fd, void* buf, std::size_t size) {
  ssize_t n;
  while ((n = ::read(fd, buf, size)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(size);
}

// The read end of a pipe that already holds the bytes.
io::Fd handOverPipe(const std::string& bytes, int& err) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) {
    err = errno;
    return io::Fd();
  }
  // The write end closes on return, so the job reads the bytes and then meets the end of input.
  io::Fd read(p[0]), write(p[1]);
  if (Result r = io::writeAll(write.get(), bytes, "pipe"); !r) {
    err = r.sysErrno;
    return io::Fd();
  }
  return read;
}

}  // namespace

Result startBackgroundJob(const JobSpec& spec, long& pid) {
  pid = 0;
  if (spec.program.empty() || spec.argv.empty()) return Result::error("NO PROGRAM TO START");
  if (spec.handOver.size() > kMaxHandOver) return Result::error("HAND-OVER TOO LONG");
  const bool handing = !spec.handOverEnv.empty();
  int err = 0;
  const io::Fd handOverFd = handing ? handOverPipe(spec.handOver, err) : io::Fd();
  if (handing && !handOverFd) return Result::error("pipe: " + std::string(std::strerror(err)), err);
  const int handOver = handOverFd.get();

  // The job keeps the hand-over under the same number, without close-on-exec.
  std::vector<std::string> env = jobEnvironment(spec, handOver);
  std::vector<std::string> args = spec.argv;
  std::vector<char*> envp = pointers(env), argv = pointers(args);
  const std::string program = spec.program, workdir = spec.workdir;

  // Close-on-exec on the report pipe means a successful exec closes the job's write end. The
  // parent then reads the pid followed by end of input, or the pid followed by a negative errno.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Result::error("pipe: " + std::string(std::strerror(errno)), errno);
  std::fflush(nullptr);
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Result::error("fork: " + std::string(std::strerror(e)), e);
  }
  // The middle process starts a new session, forks the job, reports its pid and exits. The parent
  // reaps it at once, so the job is never a child of this process.
  if (middle == 0) {
    ::close(report[0]);
    ::setsid();
    const pid_t job = ::fork();
    if (job != 0) {
      long p = job;
      // The pid is written only when the fork succeeded; otherwise nothing is written and gotPid
      // comes out false.
      if (job > 0) (void)!::write(report[1], &p, sizeof p);
      ::_exit(job > 0 ? 0 : 1);
    }
    long failed = 0;
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      if (null > STDERR_FILENO) ::close(null);
    }
    // Clearing close-on-exec keeps the hand-over open across exec, under the number its variable
    // names.
    if (handOver >= 0) ::fcntl(handOver, F_SETFD, 0);
    // Failures are sent as negative errno values, so they cannot be mistaken for a pid, which is
    // always positive.
    if (!workdir.empty() && ::chdir(workdir.c_str()) != 0) failed = -static_cast<long>(errno);
    if (!failed) {
      ::execve(program.c_str(), argv.data(), envp.data());
      failed = -static_cast<long>(errno);
    }
    (void)!::write(report[1], &failed, sizeof failed);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  long started = 0, failed = 0;
  const bool gotPid = readWhole(report[0], &started, sizeof started) && started > 0;
  // This read waits until the job execs or exits. Example: execve fails with ENOENT, failed
  // arrives as -ENOENT, and the error carries strerror(ENOENT).
  const bool gotFailure = readWhole(report[0], &failed, sizeof failed) && failed < 0;
  ::close(report[0]);
  if (!gotPid) return Result::error("THE BACKGROUND JOB DID NOT START");
  if (gotFailure)
    return Result::error("THE BACKGROUND JOB DID NOT START: " + std::string(std::strerror(static_cast<int>(-failed))),
                         static_cast<int>(-failed));
  pid = started;
  return Result::success();
}

}  // namespace mv
