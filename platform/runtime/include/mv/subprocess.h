// Running another program and waiting for it: exec with an argument vector,
// never a shell, so no argument is ever read as shell syntax. What the
// program writes to its standard output and error comes back as one text;
// its standard input is /dev/null and it inherits none of the process's
// files and databases.
#pragma once

#include <string>
#include <vector>

#include "mv/files.h"

namespace mv {

struct ProgramRun {
  int status = -1;     // the exit status, or 128 + the signal that ended it
  std::string output;  // standard output and error, interleaved as written
};

// argv[0] is the program: a path, or a name looked up in PATH. Fails only
// when the program could not be started (not found, not executable, fork
// failed); a program that ran and failed is a success with its status.
Result runProgramCaptured(const std::vector<std::string>& argv, ProgramRun& run);

// The C++ compiler that site routines are compiled and linked with: the one
// the platform itself was built with, so both sides share one ABI, unless
// NUV_CXX names another.
std::string systemCompiler();

}  // namespace mv
