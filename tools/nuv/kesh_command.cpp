// kesh: one command, a background job, or a program library, in an account.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "kesh.h"
#include "host/session.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/program.h"
#include "mv/unwind.h"

namespace nuv {
namespace {

// Set only in the environment of a background job's own process, so that
// its `kesh -Jb -c` runs the command instead of starting another job. Its
// value is the descriptor the job reads its password from.
constexpr const char* kJobMarker = "NUV_KESH_JOB";

// The password this process checked, kept in memory for the background jobs
// it starts and never put in the environment.
std::string& checkedPassword() {
  static std::string password;
  return password;
}

const char kUsage[] =
    "usage: kesh [LOGIN] -c COMMAND\n"
    "       kesh [LOGIN] -Jb -c COMMAND\n"
    "       kesh [LOGIN] PROGRAM [ARG...]\n"
    "LOGIN: [--account DIR] [--user U] [--password-file FILE]\n"
    "\n"
    "The runtime's command shell, in the account DIR (ROOT or ROOT/acct) or, without\n"
    "--account, the account of the working directory or the one above. Signs on as U\n"
    "(default the account's first operator), checking the password read from FILE or\n"
    "NUV_PASSWORD. kesh acts with the whole account: only a user whose USER record\n"
    "holds the attribute COMMAND.SHELL may run it.\n"
    "\n"
    "  -c COMMAND      runs one command (SELECT, COPY, CREATE-FILE, SH, ...); the exit\n"
    "                  status is 0 when it did its work\n"
    "  -Jb -c COMMAND  starts the command as a background job: a process of its own,\n"
    "                  detached from the terminal and session, listed by ps as\n"
    "                  `kesh -Jb -c COMMAND`; its output goes to /dev/null (use COMO\n"
    "                  to keep it). Prints the job's process id and exits\n"
    "  PROGRAM         a shared library exporting KestaMainFunctionPointer: a path, or\n"
    "                  a name looked up in ROOT/lib and the VRKOBJECTLIST folders\n"
    "                  (NAME, NAME.so, libNAME.so)\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 FATAL.ERROR, 64 usage.\n";

std::string workingDirectory() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? buf : ".";
}

std::string keshArgv0(const char* argv0) {
  return invokedAsKesh(argv0) ? std::string(argv0) : std::string("kesh");
}

// A double fork: the job's process is in a session of its own and is no
// child of ours, so neither a terminal hang-up nor our end reaches it. It
// execs the tool again as `kesh -Jb -c COMMAND`, which is what a process
// listing shows. A pipe tells us the job's pid, or why it did not start.
// The job signs on as we did: its user in its environment, its password
// through a pipe it inherits and reads once (NUV_KESH_JOB names the
// descriptor), so the password reaches neither its environment nor its
// command line.
int startJob(const char* argv0, const std::string& command) {
  int report[2], secret[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "kesh: pipe: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  if (::pipe2(secret, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "kesh: pipe: %s\n", std::strerror(errno));
    ::close(report[0]);
    ::close(report[1]);
    return kExitFailure;
  }
  std::string handOver = checkedPassword() + "\n";
  const std::string name = keshArgv0(argv0);
  std::vector<char*> args{const_cast<char*>(name.c_str()), const_cast<char*>("-Jb"),
                          const_cast<char*>("-c"), const_cast<char*>(command.c_str()), nullptr};
  std::fflush(nullptr);
  const pid_t middle = ::fork();
  if (middle < 0) {
    std::fprintf(stderr, "kesh: fork: %s\n", std::strerror(errno));
    for (int fd : {report[0], report[1], secret[0], secret[1]}) ::close(fd);
    return kExitFailure;
  }
  if (middle == 0) {
    ::close(report[0]);
    ::setsid();
    const pid_t job = ::fork();
    if (job != 0) {
      long pid = job;
      if (job > 0) (void)!::write(report[1], &pid, sizeof pid);
      ::_exit(job > 0 ? 0 : 1);
    }
    // The hand-over fits the pipe's buffer (a password line is short), so
    // writing it all before the exec never blocks.
    (void)!::write(secret[1], handOver.data(), handOver.size());
    ::close(secret[1]);
    const int passwordFd = ::fcntl(secret[0], F_DUPFD, 3);  // without close-on-exec
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      if (null > STDERR_FILENO) ::close(null);
    }
    ::setenv(kJobMarker, std::to_string(passwordFd).c_str(), 1);
    ::execv("/proc/self/exe", args.data());
    const long failed = -static_cast<long>(errno);
    (void)!::write(report[1], &failed, sizeof failed);
    ::_exit(127);
  }
  ::close(report[1]);
  ::close(secret[0]);
  ::close(secret[1]);
  handOver.assign(handOver.size(), '\0');
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  long pid = 0, failed = 0;
  ssize_t n;
  while ((n = ::read(report[0], &pid, sizeof pid)) < 0 && errno == EINTR) {
  }
  const bool gotPid = n == static_cast<ssize_t>(sizeof pid) && pid > 0;
  while ((n = ::read(report[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (!gotPid) {
    std::fprintf(stderr, "kesh: the background job did not start\n");
    return kExitFailure;
  }
  if (n == static_cast<ssize_t>(sizeof failed) && failed < 0) {
    std::fprintf(stderr, "kesh: the background job did not start: %s\n", std::strerror(-failed));
    return kExitFailure;
  }
  std::printf("Job %ld started\n", pid);
  return kExitOk;
}

int runLibrary(const std::string& program, std::vector<std::string> args) {
  std::string path = program;
  if (program.find('/') == std::string::npos) {
    path = mv::findProgramLibrary(program);
    if (path.empty()) {
      std::fprintf(stderr, "kesh: program %s not found in ../lib or VRKOBJECTLIST\n",
                   program.c_str());
      return kExitFailure;
    }
  }
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return mv::runProgramLibrary(path, static_cast<int>(args.size()), argv.data());
}

}  // namespace

bool invokedAsKesh(std::string_view argv0) {
  const auto slash = argv0.rfind('/');
  if (slash != std::string_view::npos) argv0.remove_prefix(slash + 1);
  return argv0 == "kesh";
}

bool enterAccount(const char* tool, const Login& given) {
  // A background job re-executes itself with the user its starter checked,
  // in its environment, and the password on the descriptor it inherited.
  Login login = given;
  std::string user;
  if (const char* marker = std::getenv(kJobMarker); marker && *marker) {
    const char* inherited = std::getenv("NUV_USER");
    if (login.user.empty() && inherited) user = inherited;
    char* end = nullptr;
    const long fd = std::strtol(marker, &end, 10);
    if (end && *end == '\0' && fd > STDERR_FILENO && fd < INT_MAX) login.passwordFd = static_cast<int>(fd);
  }
  std::string& password = checkedPassword();
  if (!enterAsShellUser(tool, login, user, &password)) return false;
  mv::setAccountDir("");
  // The program runner and every process started from here work in it.
  ::setenv("NUV_ACCOUNT", workingDirectory().c_str(), 1);
  ::setenv("NUV_USER", user.c_str(), 1);
  mv::setStartUpHook([] {
    if (host::Status s = host::startUpHook(); !s)
      throw mv::Unwind(mv::UnwindKind::Fatal, "SIGN ON FAILED: " + s.error, "HOST.START.UP");
  });
  return true;
}

int runOneCommand(const std::string& command) {
  char name[] = "kesh";
  char* argv[] = {name, nullptr};
  return mv::runProgram(1, argv, [&command](int, char**) { return mv::execute(command); });
}

int runKesh(int argc, char** argv) {
  Login login;
  std::string command;
  bool haveCommand = false, background = false;
  const std::vector<std::string> all(argv, argv + argc);
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    std::size_t at = static_cast<std::size_t>(i);
    if (a == "--help" || a == "-h") {
      std::printf("%s", kUsage);
      return kExitOk;
    } else if (takeLoginOption(all, at, login)) {
      i = static_cast<int>(at);
    } else if (a == "-Jb") {
      background = true;
    } else if (a == "-c" && i + 1 < argc) {
      command = argv[++i];
      haveCommand = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "kesh: unknown option %s\n%s", a.c_str(), kUsage);
      return kExitUsage;
    } else {
      break;
    }
  }
  if (haveCommand && i < argc) {
    std::fprintf(stderr, "kesh: -c takes the command as one argument (quote it)\n");
    return kExitUsage;
  }
  if (background && !haveCommand) {
    std::fprintf(stderr, "kesh: -Jb needs -c COMMAND\n");
    return kExitUsage;
  }
  if (!haveCommand && i >= argc) {
    std::fprintf(stderr, "%s", kUsage);
    return kExitUsage;
  }
  if (!enterAccount("kesh", login)) return kExitFailure;

  if (background) {
    if (const char* marker = std::getenv(kJobMarker); marker && *marker) {
      ::unsetenv(kJobMarker);  // the job's own children start jobs of their own
      return runOneCommand(command);
    }
    return startJob(argv[0], command);
  }
  if (haveCommand) return runOneCommand(command);
  return runLibrary(argv[i], std::vector<std::string>(argv + i + 1, argv + argc));
}

}  // namespace nuv
