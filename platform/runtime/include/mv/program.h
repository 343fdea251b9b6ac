// Programs: a body run as a process of its own, with the runtime set up
// around it, and shared libraries run as programs.
//
// runProgram(argc, argv, body):
//   1. the account: the directory named by NUV_ACCOUNT when that is set (the
//      process moves into it), otherwise the working directory;
//   2. the start-up hook, when the host registered one (its sign-on, so the
//      program starts with the host's commons filled); without one the body
//      runs alone;
//   3. the body, with the program's name on the call stack (SYSTEM(40));
//   4. the end of the run, however it ended: COMO is switched off (its record
//      written) and every record lock of the process is released.
// How the run ended gives the exit status:
//   the body returned          its return value
//   STOP, SIGN.OFF             kProgramOk (a STOP text is printed first)
//   FATAL.ERROR, a routine
//   that does not exist        kProgramFatal, with "NAME: TEXT (in ROUTINE)"
//                              on standard error
//   any other exception        kProgramError, with its text on standard error
// A headless INPUT that finds its script empty is rethrown after the clean-up
// so that the test meeting the prompt fails.
//
// Program libraries. A shared library is a program when it exports
//     extern "C" int KestaMainFunctionPointer(int argc, char** argv);
// argv[0] is the program's name or path, argv[1..] its arguments; the
// return value is the exit status when the function returns. It is the
// library's only export: routines it defines register themselves from static
// initialisers (MV_ROUTINE), which run when the library is loaded. The
// library stays loaded until the process ends.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mv {

inline constexpr int kProgramOk = 0;
inline constexpr int kProgramError = 1;  // could not start, or failed unexpectedly
inline constexpr int kProgramFatal = 2;  // FATAL.ERROR or a routine not found

using ProgramBody = std::function<int(int argc, char** argv)>;
using StartUpHook = std::function<void()>;

// The host's start-up; an empty function removes it. The hook may unwind
// (a refused sign-on is a Fatal): the body then does not run.
void setStartUpHook(StartUpHook hook);

int runProgram(int argc, char** argv, const ProgramBody& body);

// The entry point of a program library, and its type.
inline constexpr const char kProgramEntrySymbol[] = "KestaMainFunctionPointer";
using ProgramEntry = int (*)(int argc, char** argv);

// The library of a program given by name: in the account's "../lib" folder,
// then in each folder of VRKOBJECTLIST, the first regular file named NAME,
// NAME.so or libNAME.so. "" when there is none (or the name holds a "/").
std::string findProgramLibrary(std::string_view name);

// Loads the library at `path` and runs its entry point through runProgram.
// A library that does not load or has no entry point: a message on standard
// error and kProgramError.
int runProgramLibrary(const std::string& path, int argc, char** argv);

// The name a program runs under: the last part of argv[0], without a ".so"
// suffix and, then, a "lib" prefix ("/x/libSOURCE.SWEEP.so" -> "SOURCE.SWEEP").
std::string programName(std::string_view argv0);

}  // namespace mv
