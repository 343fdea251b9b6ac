// Background jobs: a program started as a process of its own. It runs in a
// session of its own and is no child of its starter (a double fork), so
// neither a terminal hang-up nor the starter's end reaches it; its standard
// input and output are /dev/null. The program is exec'd with an argument
// vector, never through a shell.
//
// A starter may hand the job a few bytes (a secret it must not see in its
// environment or arguments): they wait in a pipe whose read end the job
// inherits, and only the descriptor's number goes into the environment
// variable named by `handOverEnv`. The job reads them once and closes it.
#pragma once

#include <string>
#include <vector>

#include "mv/files.h"

namespace mv {

// Set in the environment of a `kesh -Jb -c COMMAND` job's own process: the
// shell then runs the command instead of starting another job. Whoever
// starts a job of the shell directly sets it.
inline constexpr char kKeshJobMarker[] = "NUV_KESH_JOB";

struct JobSpec {
  std::string program;             // the file exec'd
  std::vector<std::string> argv;   // argv[0] included: what a process listing shows
  std::string workdir;             // "" = the starter's
  std::vector<std::string> setEnv;    // NAME=VALUE, added or replacing
  std::vector<std::string> unsetEnv;  // NAMEs the job must not inherit
  std::string handOver;            // at most 4096 bytes
  std::string handOverEnv;         // where the descriptor's number goes
};

// Starts the job; `pid` is its process id. Fails with the reason when the
// job could not be started (the program does not exist, fork fails, ...).
Result startBackgroundJob(const JobSpec& spec, long& pid);

}  // namespace mv
