// Who this process is, in a form that survives pid reuse, and whether
// another process is still the one that was recorded.
#pragma once

#include <cstdint>

namespace mv::detail {

long selfPid();
// Start time of this process in clock ticks since boot (/proc/self/stat).
std::uint64_t selfStartTime();
// Changes in every forked child, so that state a parent opened (database
// connections, held locks) is dropped rather than shared.
std::uint64_t forkGeneration();
// True when pid is a live process (not a zombie) that started at `start`.
bool processAlive(long pid, std::uint64_t start);

}  // namespace mv::detail
