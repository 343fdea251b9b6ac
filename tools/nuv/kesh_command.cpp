// kesh: commands from standard input or one command, a background job, or a
// program library, in an account.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "kesh.h"
#include "host/grants.h"
#include "host/session.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/jobs.h"
#include "mv/program.h"
#include "mv/terminal.h"
#include "mv/unwind.h"

namespace nuvtool {
namespace {

constexpr const char* kJobMarker = mv::kKeshJobMarker;
// Where a job of the shell finds the descriptor its password arrives on.
constexpr const char* kPasswordFdEnv = "NUV_PASSWORD_FD";

// The password this process checked, kept in memory for the background jobs
// it starts and never put in the environment.
std::string& checkedPassword() {
  static std::string password;
  return password;
}

const char kUsage[] =
    "usage: kesh [LOGIN]\n"
    "       kesh [LOGIN] -c COMMAND\n"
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
    "  (no -c)         reads commands from standard input, one a line, in one process,\n"
    "                  so a select list one makes is the next one's active list; a\n"
    "                  prompt inside a command reads the next line. On a terminal it\n"
    "                  shows the prompt \"> \". Ends at the end of the input or at QUIT;\n"
    "                  the exit status is the highest any command gave\n"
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

void printUsage(std::FILE* to) {
  std::fprintf(to, "%s\nVerbs:", kUsage);
  int column = 6;
  for (const std::string& verb : mv::verbNames()) {
    if (column + 1 + verb.size() > 79) {
      std::fprintf(to, "\n     ");
      column = 5;
    }
    std::fprintf(to, " %s", verb.c_str());
    column += 1 + static_cast<int>(verb.size());
  }
  std::fprintf(to, "\n");
}

// Commands from standard input in one run, so that what one command leaves
// (the active select list, files opened) is there for the next. A FATAL.ERROR
// ends its command only, as at a command prompt.
int runShell() {
  char name[] = "kesh";
  char* argv[] = {name, nullptr};
  const bool prompt = ::isatty(STDIN_FILENO) != 0;
  return mv::runProgram(1, argv, [prompt](int, char**) {
    int worst = mv::kCommandOk;
    std::string line;
    for (;;) {
      if (prompt) mv::terminal().write("> ");
      if (!mv::terminal().readLine(line)) {
        if (prompt) mv::terminal().write("\n");
        break;
      }
      const std::size_t first = line.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      if (line.compare(first, std::string::npos, "QUIT") == 0) break;
      int rc = mv::kCommandOk;
      try {
        rc = mv::execute(line);
      } catch (const mv::Unwind& u) {
        if (u.kind() == mv::UnwindKind::SignOff) break;
        std::string message = "kesh: " + u.text();
        if (!u.routine().empty()) message += " (in " + u.routine() + ")";
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", message.c_str());
        rc = mv::kProgramFatal;
      }
      worst = std::max(worst, rc);
    }
    return worst;
  });
}

std::string keshArgv0(const char* argv0) {
  return invokedAsKesh(argv0) ? std::string(argv0) : std::string("kesh");
}

// The job execs the tool again as `kesh -Jb -c COMMAND`, which is what a
// process listing shows; the marker in its environment makes it run the
// command instead of starting another job. It signs on as we did: its user
// in its environment, its password handed over on a pipe it reads once, so
// the password reaches neither its environment nor its command line.
int startJob(const char* argv0, const std::string& command) {
  mv::JobSpec job;
  job.program = "/proc/self/exe";
  job.argv = {keshArgv0(argv0), "-Jb", "-c", command};
  job.setEnv = {std::string(kJobMarker) + "=1"};
  job.unsetEnv = {"NUV_PASSWORD", host::kSignOnGrantFdEnv};
  job.handOver = checkedPassword() + "\n";
  job.handOverEnv = kPasswordFdEnv;
  long pid = 0;
  const mv::Result r = mv::startBackgroundJob(job, pid);
  job.handOver.assign(job.handOver.size(), '\0');
  if (!r) {
    std::fprintf(stderr, "kesh: %s\n", r.text.c_str());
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

// The descriptor number an environment variable names, or -1.
int descriptorFrom(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return -1;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  ::unsetenv(name);
  return *end == '\0' && fd > STDERR_FILENO && fd < INT_MAX ? static_cast<int>(fd) : -1;
}

bool enterAccount(const char* tool, const host::SignOn& given) {
  // A background job re-executes itself with the user its starter checked,
  // in its environment, and the password on the descriptor it inherited.
  host::SignOn login = given;
  std::string user;
  const bool job = std::getenv(kJobMarker) != nullptr;
  if (login.user.empty() && job) {
    const char* inherited = std::getenv("NUV_USER");
    if (inherited) user = inherited;
  }
  // A background process the host started for a signed-on user: a sign-on
  // grant names the user, and no password exists to check. It runs the
  // toolkit's own routine, so its requests keep the host's default origin.
  const int grantFd = job && std::getenv(host::kSignOnGrantFdEnv) ? descriptorFrom(host::kSignOnGrantFdEnv) : -2;
  if (grantFd != -2) {
    if (!host::enterWithGrant(tool, login, grantFd, user)) return false;
  } else {
    if (job) login.passwordFd = descriptorFrom(kPasswordFdEnv);
    if (job && login.passwordFd < 0) {
      std::fprintf(stderr, "%s: the background job was handed no password\n", tool);
      return false;
    }
    if (!host::enterAsShellUser(tool, login, user, &checkedPassword())) return false;
  }
  noteOtherBuild(tool);
  // The program runner and every process started from here work in it.
  host::signOnEachRun(user);
  return true;
}

int runOneCommand(const std::string& command) {
  char name[] = "kesh";
  char* argv[] = {name, nullptr};
  return mv::runProgram(1, argv, [&command](int, char**) { return mv::execute(command); });
}

void printKeshHelp(std::FILE* to) { printUsage(to); }

int runKesh(int argc, char** argv) {
  host::SignOn login;
  std::string command;
  bool haveCommand = false, background = false;
  const std::vector<std::string> all(argv, argv + argc);
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    std::size_t at = static_cast<std::size_t>(i);
    if (a == "--help" || a == "-h") {
      printUsage(stdout);
      return kExitOk;
    } else if (host::takeSignOnOption(all, at, login)) {
      i = static_cast<int>(at);
    } else if (a == "-Jb") {
      background = true;
    } else if (a == "-c") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kesh: -c needs the command to run (kesh -c COMMAND)\n%s", kUsage);
        return kExitUsage;
      }
      command = argv[++i];
      // A blank command would run nothing and answer success.
      if (command.find_first_not_of(" \t") == std::string::npos) {
        std::fprintf(stderr, "kesh: -c needs the command to run (kesh -c COMMAND)\n%s", kUsage);
        return kExitUsage;
      }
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
  if (!enterAccount("kesh", login)) return kExitFailure;

  if (background) {
    if (const char* marker = std::getenv(kJobMarker); marker && *marker) {
      ::unsetenv(kJobMarker);  // the job's own children start jobs of their own
      return runOneCommand(command);
    }
    return startJob(argv[0], command);
  }
  if (haveCommand) return runOneCommand(command);
  if (i >= argc) return runShell();
  return runLibrary(argv[i], std::vector<std::string>(argv + i + 1, argv + argc));
}

}  // namespace nuvtool
