// Tests watch the UI-event log: a binary that links the host keeps it from
// its start.
#include "host/prompts.h"

namespace {
const bool kept = (host::keepUiEvents(true), true);
}  // namespace
