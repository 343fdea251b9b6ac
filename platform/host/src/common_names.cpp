/*
 * Finds a host common variable by name and lists every name, with both functions driven by the
 * same macro lists, so a name added to a list is both found and listed. A requested name matches
 * after its dots and dollar signs become underscores. C_CHARX sits outside the lists and is added
 * by hand in both places.
 */
#include "host/common_names.h"

#include "host/commons.h"

namespace host {
namespace {

// For example, A.B$C becomes A_B_C.
std::string slotSpelling(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '.' || c == '$') c = '_';
  return s;
}

}  // namespace

CommonVariable findHostCommon(std::string_view name) {
  Commons& h = commons();
  const std::string want = slotSpelling(name);
  CommonVariable found;
#define HOST_FIND_DIM(n) if (want == #n) found.dim = &h.n;
#define HOST_FIND_VAR(n) if (want == #n) found.var = &h.n;
  HOST_ORVANE_DIMS(HOST_FIND_DIM)
  HOST_ORVANE_VARS(HOST_FIND_VAR)
  HOST_ORVANE1_VARS(HOST_FIND_VAR)
  HOST_ZEH_VARS(HOST_FIND_VAR)
  HOST_FNKEYS_VARS(HOST_FIND_VAR)
  HOST_SCREEN_VARS(HOST_FIND_VAR)
  HOST_ENQ_VARS(HOST_FIND_VAR)
#undef HOST_FIND_DIM
#undef HOST_FIND_VAR
  if (want == "C_CHARX") found.dim = &h.C_CHARX;
  // When no name matches, found is returned as default-constructed.
  return found;
}

std::vector<std::string> hostCommonNames() {
  std::vector<std::string> names;
#define HOST_NAME(n) names.emplace_back(#n);
  HOST_ORVANE_DIMS(HOST_NAME)
  HOST_ORVANE_VARS(HOST_NAME)
  HOST_ORVANE1_VARS(HOST_NAME)
  HOST_ZEH_VARS(HOST_NAME)
  HOST_FNKEYS_VARS(HOST_NAME)
  HOST_SCREEN_VARS(HOST_NAME)
  HOST_ENQ_VARS(HOST_NAME)
#undef HOST_NAME
  names.emplace_back("C_CHARX");
  return names;
}

}  // namespace host
