// The save engine's frame: the activity log in the package record, the error
// step on and off the main road, the set-up's failure.
#include <gtest/gtest.h>

#include "activity_override.h"
#include "mv/unwind.h"
#include "save_fixture.h"

namespace savetest {
namespace {

// save() sets the activity slot, calls BUILD.CONTROL.SAVE and returns the error slot in readable
// form, so "" means the activity reported no error. Matching the stored F.BUILD.CONTROL record
// against R.NEW after every call shows that the record is written once per activity, not only at
// the end of the run.
TEST_F(SaveTest, AFullRunLogsEachActivityOnceInOrderAndWritesTheRecordEachTime) {
  for (const char* a : {"SAVE.DL.DEFINE", "SAVE.DICT", "CONSOLIDATE", "PROGRAM", "BUILD.INDEX"}) {
    EXPECT_EQ(save(a), "") << a;
    // Written after each call: the stored record carries the log so far.
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", kPackage).extract(pkgfield::kActivity)), field(pkgfield::kActivity)) << a;
  }
  EXPECT_EQ(field(pkgfield::kActivity), "SAVE.DL.DEFINE]SAVE.DICT]CONSOLIDATE]PROGRAM]BUILD.INDEX");
  // logOf finds the activity's position in the activity field and reads the same position of the
  // process-info field, one string per sub-value. Each activity's first line is a stamp beginning
  // "AT ".
  for (const char* a : {"SAVE.DL.DEFINE", "SAVE.DICT", "CONSOLIDATE", "PROGRAM", "BUILD.INDEX"})
    EXPECT_TRUE(logOf(a).at(0).starts_with("AT ")) << a;
  EXPECT_EQ(logOf("SAVE.DL.DEFINE").at(1), "0 DL.DEFINES LOADED FOR SAVING");
  EXPECT_EQ(field(pkgfield::kProcessErr), "");
}

// The seeded "OTHER" and "OLD" show that new activities and errors are appended after what the
// field already held. NO.SUCH.APP with field F1 is what makes SAVE.DICT fail.
TEST_F(SaveTest, AnActivityRunAgainReplacesItsLinesAndAnErrorMarksTheAbort) {
  set(pkgfield::kActivity, "OTHER");
  set(pkgfield::kProcessInfo, "X");
  set(pkgfield::kProcessErr, "OLD");
  set(pkgfield::kSsApplName, "NO.SUCH.APP");
  set(pkgfield::kUsrFieldName, "F1");
  EXPECT_EQ(save("PROGRAM"), "");
  EXPECT_EQ(save("SAVE.DICT"), "F1 IN F.STANDARD.SELECTION - COULD NOT LOAD DICT");
  EXPECT_EQ(field(pkgfield::kActivity), "OTHER]PROGRAM]SAVE.DICT");
  // Value 3 lines up with SAVE.DICT, the third activity (OTHER, PROGRAM, SAVE.DICT). Its whole log
  // is the abort marker and nothing else.
  EXPECT_EQ(readable(H().R_NEW(pkgfield::kProcessInfo).extract(1, 3)), "** PROCESS ABORTED **");
  EXPECT_EQ(field(pkgfield::kProcessErr), "OLD]F1 IN F.STANDARD.SELECTION - COULD NOT LOAD DICT");
  set(pkgfield::kUsrFieldName, "");
  // A second PROGRAM run adds no fourth activity value. Its log stays at two lines, so the earlier
  // lines were replaced rather than added to.
  EXPECT_EQ(save("PROGRAM"), "");
  EXPECT_EQ(field(pkgfield::kActivity), "OTHER]PROGRAM]SAVE.DICT");
  EXPECT_EQ(logOf("PROGRAM").size(), 2u);
}

TEST_F(SaveTest, WithoutTheLogFlagOrAnIdNothingIsWritten) {
  set(pkgfield::kSsApplName, "NO.SUCH.APP");
  set(pkgfield::kUsrFieldName, "F1");
  // Pass 0 clears the log flag but keeps the id; pass 1 sets the flag but empties the id. Either
  // one alone stops all logging and writing, yet the error is still the call's answer.
  for (int i = 0; i < 2; ++i) {
    C().NUV_BCON_UPDATE_PROCESS_INFO = mv::Var(i == 0 ? "" : "1");
    H().ID_NEW = mv::Var(i == 0 ? kPackage : "");
    EXPECT_EQ(save("SAVE.DICT"), "F1 IN F.STANDARD.SELECTION - COULD NOT LOAD DICT");
    EXPECT_EQ(field(pkgfield::kActivity), "");
  }
  EXPECT_FALSE(exists("F.BUILD.CONTROL", kPackage));
}

TEST_F(SaveTest, AListedActivityWithoutAStepEndsTheRunWithTheAbortLogged) {
  // The SAVE.DICT step is taken away only while `gone` lives. The call then throws mv::Unwind
  // instead of returning, but the abort is logged and the record written before it ends.
  testsupport::StepTakenAway gone(nuv::Engine::Save, "SAVE.DICT");
  EXPECT_THROW(save("SAVE.DICT"), mv::Unwind);
  EXPECT_EQ(readable(H().TEXT), "SAVE ACTIVITY SAVE.DICT HAS NO STEP");
  EXPECT_EQ(field(pkgfield::kActivity), "SAVE.DICT");
  EXPECT_EQ(field(pkgfield::kProcessInfo), "** PROCESS ABORTED **");
  EXPECT_EQ(field(pkgfield::kProcessErr), "SAVE ACTIVITY SAVE.DICT HAS NO STEP");
  EXPECT_EQ(readable(read("F.BUILD.CONTROL", kPackage).extract(pkgfield::kProcessErr)), field(pkgfield::kProcessErr));
  // A name outside the list still runs nothing and is only logged.
  EXPECT_EQ(save("NO.SUCH.ACTIVITY"), "");
  EXPECT_EQ(field(pkgfield::kActivity), "SAVE.DICT]NO.SUCH.ACTIVITY");
}

// &SAVEDLISTS& loses its VOC entry and its folder is renamed, so it cannot be opened.
class WithoutSavedLists : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    mv::File voc;
    ASSERT_TRUE(mv::openFile("VOC", voc).ok());
    ASSERT_TRUE(voc.remove(mv::Var("&SAVEDLISTS&")).ok());
    fs::rename(root_.acct() + "/&SAVEDLISTS&", root_.acct() + "/SAVEDLISTS.GONE");
  }
};

// V_FUNCTION "V" is the main road: the open failure unwinds before CONSOLIDATE runs, and no
// package folder appears.
TEST_F(WithoutSavedLists, TheMainRoadEndsBeforeAnyActivity) {
  H().V_FUNCTION = mv::Var("V");
  C().NUV_BCON_SAVE_ACTIVITY = mv::Var("CONSOLIDATE");
  EXPECT_THROW(call("BUILD.CONTROL.SAVE"), mv::Unwind);
  EXPECT_EQ(H().TEXT.str(), "** UNABLE TO OPEN &SAVEDLISTS& **");
  EXPECT_FALSE(fs::exists(packageFolder()));
}

// V_FUNCTION stays "B" from resetPackage, so the failure is returned, logged wrapped in "** ...
// **", and left in E.
TEST_F(WithoutSavedLists, AnyOtherFunctionLogsTheErrorAndRunsNoActivity) {
  EXPECT_EQ(save("CONSOLIDATE"), "** UNABLE TO OPEN &SAVEDLISTS& **") << "logged, and still the call's answer";
  EXPECT_EQ(logOf("CONSOLIDATE"), (std::vector<std::string>{"** ** UNABLE TO OPEN &SAVEDLISTS& ** **"}));
  EXPECT_EQ(H().E.str(), "** UNABLE TO OPEN &SAVEDLISTS& **");
  EXPECT_FALSE(fs::exists(packageFolder()));
}

}  // namespace
}  // namespace savetest
