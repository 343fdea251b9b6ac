// Shared between the host's file services and the name mapping: a cached
// read by physical name, which never maps (the mapping itself reads
// FILE.CONTROL through it).
#pragma once

#include <string_view>

#include "host/status.h"
#include "mv/var.h"

namespace host::detail {

Status cacheReadPhysical(std::string_view physical, const mv::Var& id, mv::Var& rec);

}  // namespace host::detail
