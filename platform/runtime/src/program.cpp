// The program runner and program libraries.
#include "mv/program.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exec_internal.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "mv/terminal.h"
#include "mv/unwind.h"

namespace mv {
namespace {

// Heap-allocated and never deleted, so it is built on first use, whatever the static
// initialisation order, and it is not destroyed at exit.
StartUpHook& startUpHook() {
  static StartUpHook* hook = new StartUpHook;  // set from other libraries' initialisers
  return *hook;
}

// Whatever ended the run, the process gives back what it holds.
struct EndOfRun {
  ~EndOfRun() {
    // Output the run printed is lost with a copy that could not be kept:
    // say so where the run's own output goes.
    if (Result r = detail::comoOff(); !r) crt(Var(r.text));
    clearData();
    releaseAllLocks();
  }
};

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int runGuarded(const std::string& name, int argc, char** argv, const ProgramBody& body) {
  // Declared before the try, so its destructor runs on every return and catch path below,
  // including the rethrow.
  EndOfRun endOfRun;
  try {
    CallFrame frame(name);
    // The hook is copied first, so a hook that calls setStartUpHook does not destroy the function
    // that is running.
    if (const StartUpHook hook = startUpHook()) hook();
    return body(argc, argv);
  } catch (const Unwind& u) {
    // Stop prints its text, if any, and ends normally; SignOff ends silently; Fatal and
    // RoutineNotFound fall through to the report on stderr.
    switch (u.kind()) {
      case UnwindKind::Stop:
        if (!u.text().empty()) crt(Var(u.text()));
        return kProgramOk;
      case UnwindKind::SignOff:
        return kProgramOk;
      case UnwindKind::Fatal:
      case UnwindKind::RoutineNotFound:
        break;
    }
    std::string message = name + ": " + u.text();
    if (!u.routine().empty()) message += " (in " + u.routine() + ")";
    std::fprintf(stderr, "%s\n", message.c_str());
    return kProgramFatal;
  } catch (const ScriptExhausted&) {
    // Passed on to the caller instead of being reported here; it is caught ahead of the
    // std::exception handler.
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
    return kProgramError;
  }
}

}  // namespace

void setStartUpHook(StartUpHook hook) { startUpHook() = std::move(hook); }

std::string programName(std::string_view argv0) {
  const auto slash = argv0.rfind('/');
  if (slash != std::string_view::npos) argv0.remove_prefix(slash + 1);
  // For "/opt/x/libREPORT.so" this leaves "libREPORT.so", then "libREPORT", then "REPORT"; a "lib"
  // prefix is stripped only together with ".so".
  if (argv0.size() > 3 && argv0.substr(argv0.size() - 3) == ".so") {
    argv0.remove_suffix(3);
    if (argv0.size() > 3 && argv0.substr(0, 3) == "lib") argv0.remove_prefix(3);
  }
  return std::string(argv0);
}

int runProgram(int argc, char** argv, const ProgramBody& body) {
  const std::string name = programName(argc > 0 && argv[0] ? argv[0] : "PROGRAM");
  // With NUV_ACCOUNT set and non-empty, the run moves into that directory and pins the account dir
  // there; a failed chdir stops before the body runs.
  if (const char* account = std::getenv("NUV_ACCOUNT"); account && *account) {
    if (::chdir(account) != 0) {
      std::fprintf(stderr, "%s: account %s: %s\n", name.c_str(), account, std::strerror(errno));
      return kProgramError;
    }
    pinAccountDirToWorkingFolder(std::string());
  }
  return runGuarded(name, argc, argv, body);
}

std::string findProgramLibrary(std::string_view name) {
  // Names that contain a slash, and "." or "..", are refused, so a lookup cannot leave the listed
  // directories.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
    return {};
  // The account's ../lib is searched first, then each VRKOBJECTLIST entry in order; empty entries,
  // as in "a::b", are skipped.
  std::vector<std::string> dirs{accountPath("../lib")};
  if (const char* list = std::getenv("VRKOBJECTLIST")) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      if (colon != 0) dirs.push_back(accountPath(rest.substr(0, colon)));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  const std::string n(name);
  // In each directory, the bare name, name.so and libname.so are tried in that order; the first
  // regular file wins.
  for (const auto& dir : dirs)
    for (const std::string& file : {n, n + ".so", "lib" + n + ".so"})
      if (isRegularFile(dir + "/" + file)) return dir + "/" + file;
  return {};
}

int runProgramLibrary(const std::string& path, int argc, char** argv) {
  const std::string name = programName(path);
  // Kept loaded: the routines it registered point into it.
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "%s: cannot load %s: %s\n", name.c_str(), path.c_str(), ::dlerror());
    return kProgramError;
  }
  auto entry = reinterpret_cast<ProgramEntry>(::dlsym(lib, kProgramEntrySymbol));
  if (!entry) {
    std::fprintf(stderr, "%s: %s is not a program (no %s)\n", name.c_str(), path.c_str(),
                 kProgramEntrySymbol);
    return kProgramError;
  }
  // Running the entry through runProgram gives a library program the same account change, start-up
  // hook and end-of-run clean-up as a built-in body.
  return runProgram(argc, argv, [entry](int n, char** v) { return entry(n, v); });
}

}  // namespace mv
