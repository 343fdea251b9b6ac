// Routines by name. Every routine is a C export
//     extern "C" void VRK_<mangled name>(mv::Var** args, int argc)
// where a function called "as a function" gets its result slot as args[0].
// Each export also registers {dotted name, argument count, is-function}.
//
// Resolution order: registered routines, then exports of the process (found
// with dlsym, for exports linked in without registering), then the shared
// libraries in the directories listed by VRKOBJECTLIST, loaded on demand the
// first time a name is missing. A name exported by two libraries is an error
// when it is resolved. Names are matched exactly: callers drop a leading "@".
//
// A site library replaced on disk (a new file renamed over the old path) is
// loaded at the next miss, beside the old one: the old code stays mapped, so
// call sites that resolved a routine from it keep running it, while every
// later lookup finds the new copy's routines. A file is loaded once, however
// many paths or misses lead to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mv/var.h"

namespace mv {

using RoutineFn = void (*)(Var** args, int argc);

struct RoutineInfo {
  // Arity of an export found only by its symbol: any count is accepted.
  static constexpr int kUnknownArgc = -1;

  std::string name;   // dotted name, e.g. "BUILD.CONTROL.RUN"
  int argc = 0;       // arguments, the result slot of a function included
  bool isFunction = false;
  RoutineFn fn = nullptr;
};

// "BUILD.CONTROL.RUN" -> "VRK_BUILD_2ECONTROL_2ERUN": every byte outside
// [A-Za-z0-9] becomes "_" and two upper-case hex digits.
std::string exportName(std::string_view routine);

// Registration from static initialisers of the library that defines it.
// Registering one name from two places is remembered and reported when the
// name is resolved (static initialisers cannot report errors).
void registerRoutine(const RoutineInfo& info);

// Looks a name up (see the resolution order above). nullptr when absent;
// a name exported twice unwinds with Fatal.
const RoutineInfo* findRoutine(std::string_view name);
// Existence check without calling (a name exported twice exists).
bool routineExists(std::string_view name);
std::vector<RoutineInfo> registeredRoutines();
// The site library files loaded into this process, in load order (a
// replaced one and its replacement both appear, under the same path).
std::vector<std::string> loadedSiteLibraries();

// A call site that names its routine literally keeps the resolution here.
struct CallCell {
  const RoutineInfo* resolved = nullptr;
  int resolutions = 0;  // how often this cell resolved (tests)
};

// How deep calls by name may nest (the routines on the call stack, a program
// frame included). A call past it unwinds with Fatal naming the routine and
// its caller, so a routine that re-enters itself ends as a failed run.
inline constexpr int kMaxCallDepth = 200;

// CALL NAME(args...): by a literal name through its cell, or by a name held
// in a variable (resolved each time). A missing routine unwinds with
// RoutineNotFound ("ROUTINE NOT FOUND: NAME"); a wrong argument count
// unwinds with Fatal.
void call(CallCell& cell, std::string_view name, std::vector<Var*> args);
void call(std::string_view name, std::vector<Var*> args);
// A function: its result slot is passed as args[0] and comes back as the
// return value. Calling a registered subroutine this way unwinds with Fatal.
Var callFunction(CallCell& cell, std::string_view name, std::vector<Var*> args);
Var callFunction(std::string_view name, std::vector<Var*> args);

// The routines running, outermost first, each by the name it was called by.
std::vector<std::string> callStack();
// SYSTEM(40): the innermost running routine, "" outside any routine.
std::string currentRoutine();

// Puts a name on the call stack for the life of the frame; calls do this
// themselves, a program runner does it for the program it starts.
class CallFrame {
 public:
  explicit CallFrame(std::string name);
  ~CallFrame();
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

 private:
  std::string name_;
};

namespace detail {
// The seam for tests that put a stand-in in place of a routine for a scope
// (tests/support/routine_override.h): asked before call cells and the
// registry. Production code never sets it; nullptr means no stand-ins.
using OverrideLookup = const RoutineInfo* (*)(std::string_view name);
void setOverrideLookup(OverrideLookup lookup);

// Compile-time check that a routine's symbol is the mangled dotted name.
constexpr bool isExportOf(const char* dotted, const char* symbol) {
  constexpr const char* hex = "0123456789ABCDEF";
  const char* p = symbol;
  for (const char* q = "VRK_"; *q; ++q, ++p)
    if (*p != *q) return false;
  for (; *dotted; ++dotted) {
    const unsigned char c = static_cast<unsigned char>(*dotted);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (plain) {
      if (*p++ != static_cast<char>(c)) return false;
    } else {
      if (*p++ != '_' || *p++ != hex[c >> 4] || *p++ != hex[c & 15]) return false;
    }
  }
  return *p == '\0';
}
}  // namespace detail

}  // namespace mv

// Defines a routine and registers it:
//   MV_ROUTINE("BUILD.CONTROL.RUN", VRK_BUILD_2ECONTROL_2ERUN, 0) { ... }
// The body sees `args` and `argc`. The registry keeps the library's own body
// (a file-local function), so two libraries exporting one symbol are still
// told apart even where the dynamic linker binds both exports to the first.
#define MV_ROUTINE_IMPL(DOTTED, SYMBOL, ARGC, ISFN)                                        \
  static_assert(::mv::detail::isExportOf(DOTTED, #SYMBOL),                                 \
                "export symbol must be VRK_ and the mangled routine name");                \
  static void SYMBOL##_body(::mv::Var** args, int argc);                                   \
  extern "C" __attribute__((visibility("default"))) void SYMBOL(::mv::Var** args, int argc) { \
    SYMBOL##_body(args, argc);                                                             \
  }                                                                                        \
  namespace {                                                                              \
  const bool SYMBOL##_registered =                                                         \
      (::mv::registerRoutine({DOTTED, ARGC, ISFN, &SYMBOL##_body}), true);                 \
  }                                                                                        \
  static void SYMBOL##_body([[maybe_unused]] ::mv::Var** args, [[maybe_unused]] int argc)
#define MV_ROUTINE(DOTTED, SYMBOL, ARGC) MV_ROUTINE_IMPL(DOTTED, SYMBOL, ARGC, false)
#define MV_FUNCTION(DOTTED, SYMBOL, ARGC) MV_ROUTINE_IMPL(DOTTED, SYMBOL, ARGC, true)
