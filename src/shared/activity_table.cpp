/*
 * Holds the engines' fixed activity lists and the single map from engine and name to untyped step
 * pointers, which registration writes and lookup reads. The lists are returned as spans over
 * constant arrays, and any engine other than Save gets the release list. Looking up an
 * unregistered name yields an empty UntypedActivity, so hasActivityStep answers false for it.
 */
#include "shared/activity_table.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace nuv {
namespace {

constexpr std::string_view kSaveActivities[] = {"SAVE.DL.DEFINE", "SAVE.DICT", "CONSOLIDATE", "PROGRAM",
                                                 "BUILD.INDEX"};
constexpr std::string_view kReleaseActivities[] = {
    "REL.FILES.TO.CREATE", "REL.DL.DEFINE", "REL.PROGRAM",     "BUILD.NEW.DICT",
    "REL.DICT",            "REL.LOCAL.TABLE", "REL.GEN.TABLE", "AUTH.DL.RESTORE"};

// Filled by static initialisers in the engines' files, so it is made on
// first use rather than relying on the order files initialise in.
std::map<std::pair<Engine, std::string>, UntypedActivity>& table() {
  static std::map<std::pair<Engine, std::string>, UntypedActivity> t;
  return t;
}

}  // namespace

std::span<const std::string_view> listedActivities(Engine engine) {
  if (engine == Engine::Save) return kSaveActivities;
  return kReleaseActivities;
}

bool isListedActivity(Engine engine, std::string_view name) {
  const auto listed = listedActivities(engine);
  return std::find(listed.begin(), listed.end(), name) != listed.end();
}

bool hasActivityStep(Engine engine, std::string_view name) { return findUntypedActivity(engine, name).step; }

bool registerUntypedActivity(Engine engine, std::string_view name, UntypedActivity activity) {
  table()[{engine, std::string(name)}] = activity;
  return true;
}

UntypedActivity findUntypedActivity(Engine engine, std::string_view name) {
  const auto it = table().find({engine, std::string(name)});
  // An absent name gives both pointers null, which findActivity turns into missingStep when the
  // name is listed.
  return it == table().end() ? UntypedActivity{} : it->second;
}

}  // namespace nuv
