// One reset for everything a process keeps (see mv/process_state.h).
#include "mv/process_state.h"

#include <vector>

#include "mv/clock.h"
#include "mv/commons.h"
#include "mv/files.h"
#include "mv/select.h"
#include "mv/system.h"
#include "mv/terminal.h"
#include "mv/var.h"

namespace mv::detail {
// Defined beside the state they reset.
void resetLockState();         // record_locks.cpp
void resetConversionStatus();  // conv.cpp
void resetFormatStatus();      // fmt.cpp
}  // namespace mv::detail

namespace mv {
namespace {

std::vector<std::function<void()>>& layerResets() {
  static std::vector<std::function<void()>> resets;
  return resets;
}

}  // namespace

void addProcessReset(std::function<void()> reset) { layerResets().push_back(std::move(reset)); }

void resetProcessState() {
  const auto& resets = layerResets();
  for (auto it = resets.rbegin(); it != resets.rend(); ++it) (*it)();
  detail::resetLockState();
  clearSelect();
  resetTerminalState();
  setTerminal(nullptr);
  setPrecision(6);
  useSystemClock();
  detail::resetConversionStatus();
  detail::resetFormatStatus();
  resetProcessIdentity();
  setAccountDir("");
  resetAllCommons();
}

}  // namespace mv
