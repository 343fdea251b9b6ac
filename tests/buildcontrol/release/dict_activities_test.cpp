// BUILD.NEW.DICT, REL.DICT, REL.LOCAL.TABLE and REL.GEN.TABLE in the release
// frame: the line of an activity with nothing to do, the listing pass before
// the dictionary release, and the local tables that pass hands on. The
// dictionary release itself is watched here; its own tests cover it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "release_fixture.h"
#include "routine_override.h"

using mv::Var;
using namespace releasetest;

namespace {

using Lines = std::vector<std::string>;

// Fixture for the dictionary activities as the release frame runs them. It overrides
// BCON.DICT.RELEASE so each test sees when the frame hands work on, and with which local-table
// list.
class DictActivities : public ReleaseTest {
 protected:
  void SetUp() override {
    ReleaseTest::SetUp();
    // Both lists start empty, so a slot left over from an earlier release never shows in seen. An
    // empty slot 43 is what makes test 54 expect "REL.DICT " with its trailing space.
    C().NUV_BCON_REL_PGM_LIST = Var("");
    C().NUV_BCON_DL_FILES_LIST_FOR_LT = Var("");
  }
  Lines seen;  // the activity and slot 43 at each call
  testsupport::RoutineOverride dict_{"BCON.DICT.RELEASE",
                                     [this](Var** a, int) {
                                       seen.push_back(C().NUV_BCON_REL_ACTIVITY.str() + " " +
                                                      readable(C().NUV_BCON_DL_FILES_LIST_FOR_LT));
                                       // Appending a field with -1 puts this line last in
                                       // PROCESS.INFO, which is where test 54 expects it.
                                       a[0]->replace(-1, Var("DICTIONARY RELEASE LINE"));
                                       // Answers with an empty outcome, so no line is left undone
                                       // by the override.
                                       nuv::release::RoutineAnswer::give({});
                                     },
                                     1};
};

// With nothing of its kind in the package, each activity writes only a time line and its fixed
// line, and the dictionary release is never called. All three are still added to the release stage
// in call order, as values shown joined by "]".
TEST_F(DictActivities, NothingOfItsKindGivesItsLineAndNoRelease) {
  struct Case {
    const char* activity;
    const char* line;
  } cases[] = {{"BUILD.NEW.DICT", "NO NEW DICTIONARIES TO BUILD"},
               {"REL.DICT", "NO DICT ITEMS TO RELEASE"},
               {"REL.LOCAL.TABLE", "NO LOC.REF.TABLES TO RELEASE"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(release(c.activity));
    EXPECT_EQ(withoutTimes(lines(c.activity)), (Lines{"<time>", c.line})) << c.activity;
  }
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(storedField(pkgfield::kRelStage), "BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE");
}

TEST_F(DictActivities, RelDictRunsTheListingPassThenOneMoreTimeLine) {
  // The definition keeps item kinds in field 9 and their ids in field 10, paired value by value.
  Var d("");
  d.replace(9, Var("VERSION"));
  d.replace(10, Var("V1"));
  write("F.DL.DEFINE", "D1", d);
  set(pkgfield::kDlDefine, "D1");
  set(pkgfield::kSsApplName, "CUSTOMER");
  set(pkgfield::kUsrFieldName, "XX.USR1");
  ASSERT_TRUE(release("REL.DICT"));
  EXPECT_EQ(withoutTimes(lines("REL.DICT")),
            (Lines{"<time>", "<time>", "LIST FOR FILES TO BE AUTHORISED - BUILT",
                   "RELEASE.ORDER - Not Supplied. Sorting Not done on DL Auth Files", "<time>",
                   "DICTIONARY RELEASE LINE"}));
  // A VERSION item is no local table, so the list handed on is empty.
  EXPECT_EQ(seen, Lines{"REL.DICT "});
  EXPECT_EQ(readable(C().NUV_BCON_DL_FILES_LIST), "");
}

TEST_F(DictActivities, ListingPassHandsThePackagesLocalTablesToTheLocalTableRelease) {
  Var d("");
  // Three items: XX.LT9 as a LOCAL.TABLE, V1 as a VERSION, and a LOCAL.TABLE holding the two
  // subvalues XX.LT8 and XX.LT9.
  d.replace(9, marks("LOCAL.TABLE]VERSION]LOCAL.TABLE"));
  d.replace(10, marks("XX.LT9]V1]XX.LT8\\XX.LT9"));
  write("F.DL.DEFINE", "D1", d);
  set(pkgfield::kDlDefine, "D1");
  set(pkgfield::kLocRefTable, "CUSTOMER");
  set(pkgfield::kLocalTable, "XX.LT9");
  ASSERT_TRUE(release("BUILD.NEW.DICT"));  // nothing of its kind: no listing pass
  EXPECT_EQ(readable(C().NUV_BCON_DL_FILES_LIST_FOR_LT), "");
  ASSERT_TRUE(release("REL.LOCAL.TABLE"));
  // Only LOCAL.TABLE items are listed, one field each, in the order first met. XX.LT9 appears
  // twice in the definition but is listed once, and V1 is dropped.
  EXPECT_EQ(seen, Lines{"REL.LOCAL.TABLE LOCAL.TABLE>XX.LT9^LOCAL.TABLE>XX.LT8"});
}

// No dictionary work and no lines, yet the activity is still recorded as the last activity and in
// the release stage.
TEST_F(DictActivities, GenTableDoesNothingAndIsListedAsRun) {
  ASSERT_TRUE(release("REL.GEN.TABLE"));
  EXPECT_TRUE(lines("REL.GEN.TABLE").empty());
  EXPECT_EQ(storedField(pkgfield::kActivity), "REL.GEN.TABLE");
  EXPECT_EQ(storedField(pkgfield::kRelStage), "REL.GEN.TABLE");
}

}  // namespace
