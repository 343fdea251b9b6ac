// Shared between the host's file services and the name mapping: a cached
// read by physical name, which never maps (the mapping itself reads
// FILE.CONTROL through it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/status.h"
#include "mv/var.h"

namespace host::detail {

Status cacheReadPhysical(std::string_view physical, const mv::Var& id, mv::Var& rec);

// Moves on whenever the read cache forgets anything, so that answers drawn
// from it can be kept for as long as it stands.
std::uint64_t readCacheGeneration();

// physicalNameFor, and whether the answer stands for as long as the read
// cache does (not when FILE.CONTROL could not be read at all).
std::string physicalNameFor(std::string_view name, std::string_view mnemonic, bool& lasting);

}  // namespace host::detail
