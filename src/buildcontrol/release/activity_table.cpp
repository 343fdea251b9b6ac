// The table from release activity name to its step. Each activity registers
// itself from its own file, so adding one touches no other.
#include <map>
#include <string>

#include "buildcontrol/release/release.h"

namespace nuv::release {
namespace {

std::map<std::string, Activity, std::less<>>& table() {
  static std::map<std::string, Activity, std::less<>> t;
  return t;
}

}  // namespace

bool registerActivity(std::string_view name, ActivityStep step, ActivityStep afterLog) {
  table()[std::string(name)] = Activity{step, afterLog};
  return true;
}

Activity findActivity(std::string_view name) {
  auto it = table().find(name);
  return it == table().end() ? Activity{} : it->second;
}

}  // namespace nuv::release
