// Where a routine comes from: a site library (loaded from the directories of
// VRKOBJECTLIST, mv/calls.h) or the process itself (the runtime, the host and
// the toolkit linked in). Who may name a routine in a record can depend on it.
#pragma once

#include <string_view>

namespace mv {

// Whether the name resolves to a routine of a site library, not one linked
// into the process; false for a missing name or one exported twice.
bool isSiteRoutine(std::string_view name);

}  // namespace mv
