// Tells which slots of the host's input context a bracket puts back: every
// slot is set to a marker of its own inside the bracket, and afterwards the
// slots that no longer hold their marker are the ones that came back.
#pragma once

#include <string>
#include <vector>

#include "host/commons.h"
#include "host/context_guard.h"

namespace testsupport {

inline void markEveryContextSlot(host::Commons& H) {
#define CONTEXT_PROBE_VAR(n) H.n = mv::Var("CHANGED." #n);
#define CONTEXT_PROBE_DIM(n) H.n(1) = mv::Var("CHANGED." #n);
  HOST_CONTEXT_VARS(CONTEXT_PROBE_VAR) HOST_CONTEXT_DIMS(CONTEXT_PROBE_DIM)
#undef CONTEXT_PROBE_VAR
#undef CONTEXT_PROBE_DIM
}

// The slots (in the context's order) that do not hold their marker.
inline std::vector<std::string> unmarkedContextSlots(host::Commons& H) {
  std::vector<std::string> out;
#define CONTEXT_PROBE_VAR(n) if (H.n.str() != "CHANGED." #n) out.push_back(#n);
#define CONTEXT_PROBE_DIM(n) if (H.n(1).str() != "CHANGED." #n) out.push_back(#n);
  HOST_CONTEXT_VARS(CONTEXT_PROBE_VAR) HOST_CONTEXT_DIMS(CONTEXT_PROBE_DIM)
#undef CONTEXT_PROBE_VAR
#undef CONTEXT_PROBE_DIM
  return out;
}

}  // namespace testsupport
