// Routines by name. Every routine is a C export
//     extern "C" void VRK_<mangled name>(mv::Var** args, int argc)
// where a function called "as a function" gets its result slot as args[0].
// Each export also registers {dotted name, argument count, is-function}.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mv/var.h"

namespace mv {

using RoutineFn = void (*)(Var** args, int argc);

struct RoutineInfo {
  std::string name;   // dotted name, e.g. "BUILD.CONTROL.RUN"
  int argc = 0;       // arguments, the result slot of a function included
  bool isFunction = false;
  RoutineFn fn = nullptr;
};

// "BUILD.CONTROL.RUN" -> "VRK_BUILD_2ECONTROL_2ERUN": every byte outside
// [A-Za-z0-9] becomes "_" and two upper-case hex digits.
std::string exportName(std::string_view routine);

// Registration from static initialisers of the library that defines it.
void registerRoutine(const RoutineInfo& info);

// Looks a name up: registered routines, then exports of the process, then
// the libraries in the directories of VRKOBJECTLIST. nullptr when absent.
const RoutineInfo* findRoutine(std::string_view name);
bool routineExists(std::string_view name);
std::vector<RoutineInfo> registeredRoutines();

// A call site that names its routine literally keeps the resolution here.
struct CallCell {
  const RoutineInfo* resolved = nullptr;
  int resolutions = 0;  // how often this cell resolved (tests)
};

// CALL NAME(args...): by a literal name through its cell, or by a name held
// in a variable (resolved each time). A missing routine unwinds with
// RoutineNotFound; a wrong argument count unwinds with Fatal.
void call(CallCell& cell, std::string_view name, std::vector<Var*> args);
void call(std::string_view name, std::vector<Var*> args);
// A function: the result comes back as the return value.
Var callFunction(CallCell& cell, std::string_view name, std::vector<Var*> args);
Var callFunction(std::string_view name, std::vector<Var*> args);

// The routines running, outermost first (SYSTEM(40) is the last one).
const std::vector<std::string>& callStack();

}  // namespace mv

// Defines a routine and registers it:
//   MV_ROUTINE("BUILD.CONTROL.RUN", VRK_BUILD_2ECONTROL_2ERUN, 0) { ... }
// The body sees `args` and `argc`.
#define MV_ROUTINE_IMPL(DOTTED, SYMBOL, ARGC, ISFN)                               \
  extern "C" void SYMBOL(::mv::Var** args, int argc);                             \
  namespace {                                                                     \
  const bool SYMBOL##_registered = (::mv::registerRoutine({DOTTED, ARGC, ISFN, &SYMBOL}), true); \
  }                                                                               \
  extern "C" __attribute__((visibility("default"))) void SYMBOL(::mv::Var** args, int argc)
#define MV_ROUTINE(DOTTED, SYMBOL, ARGC) MV_ROUTINE_IMPL(DOTTED, SYMBOL, ARGC, false)
#define MV_FUNCTION(DOTTED, SYMBOL, ARGC) MV_ROUTINE_IMPL(DOTTED, SYMBOL, ARGC, true)
