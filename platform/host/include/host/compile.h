// EB.COMPILE file: the host's compile command, reached through EXECUTE.
//
// A routine's source in a program file is C++ text that defines the routine
// as the toolkit's own routines do (MV_ROUTINE, host::Commons, ...), written
// against the public headers `nuv init` puts into ROOT/include (the folder
// NUV.SETTINGS names with INCLUDE). For each id of the active list the
// system C++ compiler (mv::systemCompiler(), run with an argument vector,
// never a shell) turns the source into the object item "$<id>" of the same
// file, stored byte for byte; what the compiler prints is the command's
// output. The items that compiled are then catalogued (CATALOG, mv/exec.h)
// into the library of VRKDEV_LIB, so a failed compile changes no object
// item and no library. Ids beginning "$" are object items already and are
// not compiled. The program file must be a directory file.
#pragma once

#include "mv/exec.h"

namespace host {

inline constexpr char kCompileVerb[] = "EB.COMPILE";
// The verb's handler, registered under kCompileVerb in every process that
// links the host (tests that stand in for it put it back with this).
int compileCommand(const mv::Command& c);

}  // namespace host
