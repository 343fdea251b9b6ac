// The state a process keeps between calls, put back as a fresh process
// starts it: the one reset that in-process tests call between tests, so
// that no test sees what another left behind.
//
// The runtime resets its own: record locks (released, lock files closed,
// the default wait), select list 0, the DATA stack, output captures, COMO,
// the prompt, the terminal (the real one again), PRECISION, the clock, the
// conversion and format statuses, the process identity, the account
// directory (the current directory again) and every named common. A layer
// above adds the reset of its own state (caches, logs, sessions) with
// addProcessReset; those run first, the last added first, so a layer's
// reset still finds the runtime as it was.
#pragma once

#include <functional>

namespace mv {

void resetProcessState();

// Registers a layer's reset, once, when its library loads.
void addProcessReset(std::function<void()> reset);

}  // namespace mv
