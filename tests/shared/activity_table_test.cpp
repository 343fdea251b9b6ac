// The activity table: every listed activity has a step in this build, the
// common's lists are the table's, and a lookup tells a listed name without a
// step from a name outside the lists.
#include "shared/activity_table.h"

#include <gtest/gtest.h>

#include <string>

#include "activity_override.h"
#include "mv/commons.h"
#include "buildcontrol/release/release.h"
#include "buildcontrol/save/save.h"
#include "shared/nuvantis_common.h"

namespace {

using nuv::Engine;

TEST(ActivityTable, EveryListedActivityHasARegisteredStep) {
  for (Engine engine : {Engine::Save, Engine::Release}) {
    EXPECT_FALSE(nuv::listedActivities(engine).empty());
    for (std::string_view name : nuv::listedActivities(engine))
      EXPECT_TRUE(nuv::hasActivityStep(engine, name)) << name << " has no step";
  }
}

TEST(ActivityTable, TheCommonsListsAreTheTablesLists) {
  mv::resetAllCommons();
  const nuv::NuvantisCommon& c = nuv::nuvantisEquate();
  const std::pair<Engine, const mv::Var*> lists[] = {{Engine::Save, &c.NUV_BCON_SAVE_ACTIVITIES},
                                                     {Engine::Release, &c.NUV_BCON_REL_ACTIVITIES}};
  for (const auto& [engine, slot] : lists) {
    std::string joined;
    for (std::string_view name : nuv::listedActivities(engine))
      joined += (joined.empty() ? "" : std::string(1, mv::kValueMark)) + std::string(name);
    EXPECT_EQ(slot->str(), joined);
  }
  mv::resetAllCommons();
}

void probeStep(nuv::save::SaveCall&) {}

TEST(ActivityTable, ALookupTellsAStepAMissingStepAndAnUnlistedName) {
  nuv::registerActivity<Engine::Save>("TEST.PROBE.ACTIVITY", probeStep);
  testsupport::StepTakenAway gone(Engine::Release, "REL.DICT");
  struct Case {
    Engine engine;
    const char* name;
    bool step, missingStep;
  };
  const Case cases[] = {
      {Engine::Save, "TEST.PROBE.ACTIVITY", true, false},  // registered outside the lists
      {Engine::Release, "TEST.PROBE.ACTIVITY", false, false},  // each engine has its own names
      {Engine::Save, "NO.SUCH.ACTIVITY", false, false},
      {Engine::Save, "REL.DICT", false, false},  // listed for the other engine only
      {Engine::Release, "REL.DICT", false, true},
      {Engine::Release, "rel.dict", false, false},  // names match exactly
  };
  for (const Case& k : cases) {
    const bool step = k.engine == Engine::Save ? nuv::findActivity<Engine::Save>(k.name).step != nullptr
                                               : nuv::findActivity<Engine::Release>(k.name).step != nullptr;
    const bool missing = k.engine == Engine::Save ? nuv::findActivity<Engine::Save>(k.name).missingStep
                                                  : nuv::findActivity<Engine::Release>(k.name).missingStep;
    EXPECT_EQ(step, k.step) << k.name;
    EXPECT_EQ(missing, k.missingStep) << k.name;
  }
  EXPECT_EQ(nuv::findActivity<Engine::Save>("TEST.PROBE.ACTIVITY").step, &probeStep);
}

// Each engine's steps are of its one type: a release step that answers
// nothing, or takes another engine's call, is no step of the table, so its
// registration does not compile.
nuv::release::StageOutcome releaseStep(nuv::release::Release&) { return {}; }
void answersNothing(nuv::release::Release&) {}
static_assert(nuv::isStepOf<Engine::Release, decltype(&releaseStep)>);
static_assert(!nuv::isStepOf<Engine::Release, decltype(&answersNothing)>);
static_assert(!nuv::isStepOf<Engine::Release, decltype(&probeStep)>);
static_assert(!nuv::isStepOf<Engine::Save, decltype(&releaseStep)>);
template <class F>
concept Registrable = requires(F f) { nuv::registerActivity<Engine::Release>("X", f); };
static_assert(Registrable<decltype(&releaseStep)>);
static_assert(!Registrable<decltype(&answersNothing)>);

}  // namespace
