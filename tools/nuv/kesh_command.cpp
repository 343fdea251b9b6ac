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
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/program.h"

namespace nuv {
namespace {

// Set only in the environment of a background job's own process, so that
// its `kesh -Jb -c` runs the command instead of starting another job.
constexpr const char* kJobMarker = "NUV_KESH_JOB";

const char kUsage[] =
    "usage: kesh [--account DIR] -c COMMAND\n"
    "       kesh [--account DIR] -Jb -c COMMAND\n"
    "       kesh [--account DIR] PROGRAM [ARG...]\n"
    "\n"
    "The runtime's command shell, in the account DIR (ROOT or ROOT/acct) or, without\n"
    "--account, the account of the working directory (it, the one above, or ./acct).\n"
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

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool hasVoc(const std::string& dir) {
  struct stat st {};
  return ::stat((dir + "/VOC").c_str(), &st) == 0;
}

std::string workingDirectory() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? buf : ".";
}

std::string parentOf(const std::string& dir) {
  const auto slash = dir.rfind('/');
  if (slash == std::string::npos) return "..";
  return slash == 0 ? "/" : dir.substr(0, slash);
}

// Puts `dir` first in a ":" list unless the list already holds it.
void prependToList(const char* variable, const std::string& dir) {
  const char* old = std::getenv(variable);
  std::string list = old ? old : "";
  std::string padded = ":" + list + ":";
  if (padded.find(":" + dir + ":") != std::string::npos) return;
  ::setenv(variable, (list.empty() ? dir : dir + ":" + list).c_str(), 1);
}

std::string keshArgv0(const char* argv0) {
  return invokedAsKesh(argv0) ? std::string(argv0) : std::string("kesh");
}

// A double fork: the job's process is in a session of its own and is no
// child of ours, so neither a terminal hang-up nor our end reaches it. It
// execs the tool again as `kesh -Jb -c COMMAND`, which is what a process
// listing shows. A pipe tells us the job's pid, or why it did not start.
int startJob(const char* argv0, const std::string& command) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "kesh: pipe: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  const std::string name = keshArgv0(argv0);
  std::vector<char*> args{const_cast<char*>(name.c_str()), const_cast<char*>("-Jb"),
                          const_cast<char*>("-c"), const_cast<char*>(command.c_str()), nullptr};
  std::fflush(nullptr);
  const pid_t middle = ::fork();
  if (middle < 0) {
    std::fprintf(stderr, "kesh: fork: %s\n", std::strerror(errno));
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
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      if (null > STDERR_FILENO) ::close(null);
    }
    ::setenv(kJobMarker, "1", 1);
    ::execv("/proc/self/exe", args.data());
    const long failed = -static_cast<long>(errno);
    (void)!::write(report[1], &failed, sizeof failed);
    ::_exit(127);
  }
  ::close(report[1]);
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

bool enterAccount(const char* tool, const std::string& accountOption) {
  std::vector<std::string> candidates;
  if (!accountOption.empty()) {
    candidates = {accountOption + "/acct", accountOption};
  } else {
    const std::string here = workingDirectory();
    candidates = {here, parentOf(here), here + "/acct"};
  }
  for (const auto& dir : candidates) {
    if (!isDirectory(dir) || !hasVoc(dir)) continue;
    if (::chdir(dir.c_str()) != 0) {
      std::fprintf(stderr, "%s: account %s: %s\n", tool, dir.c_str(), std::strerror(errno));
      return false;
    }
    mv::setAccountDir("");
    // The program runner and every process started from here work in it.
    const std::string account = workingDirectory();
    ::setenv("NUV_ACCOUNT", account.c_str(), 1);
    const std::string root = parentOf(account);
    if (isDirectory(root + "/bin")) prependToList("PATH", root + "/bin");
    if (isDirectory(root + "/lib")) prependToList("VRKOBJECTLIST", root + "/lib");
    return true;
  }
  std::fprintf(stderr, "%s: no account at %s (a directory holding a VOC); use --account DIR\n",
               tool, accountOption.empty() ? workingDirectory().c_str() : accountOption.c_str());
  return false;
}

int runOneCommand(const std::string& command) {
  char name[] = "kesh";
  char* argv[] = {name, nullptr};
  return mv::runProgram(1, argv, [&command](int, char**) { return mv::execute(command); });
}

int runKesh(int argc, char** argv) {
  std::string account, command;
  bool haveCommand = false, background = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf("%s", kUsage);
      return kExitOk;
    } else if (a == "--account" && i + 1 < argc) {
      account = argv[++i];
    } else if (a.rfind("--account=", 0) == 0) {
      account = a.substr(10);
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
  if (!enterAccount("kesh", account)) return kExitFailure;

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
