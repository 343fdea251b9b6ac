// BUILD.CONTROL.RELEASE: the process log each call writes into the package
// record, REL.STAGE as the restart memory, the error step in and outside
// the verify setting, and the host context kept around an activity.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "activity_override.h"
#include "context_probe.h"
#include "host/context_guard.h"
#include "release_fixture.h"
#include "routine_override.h"

namespace {

using mv::Var;
using releasetest::marks;
using releasetest::readable;
using releasetest::pkgfield::kActivity;
using releasetest::pkgfield::kProcessErr;
using releasetest::pkgfield::kProcessInfo;
using releasetest::pkgfield::kRelStage;
namespace release = nuv::release;

// Test activities: log a line, leave an error, or put OFS failure lines.
release::StageOutcome logTwoLines(release::Release& r) {
  r.log(Var("FIRST"));
  r.log(Var("SECOND"));
  return {};
}
release::StageOutcome leaveError(release::Release& r) {
  r.log(Var("WORKED"));
  r.C.NUV_BCON_ERR_MSG = Var("IT FAILED");
  return {};
}
release::StageOutcome ofsAndError(release::Release& r) {
  r.C.NUV_BCON_OFS_RET_MSG = marks("OFS ONE^OFS TWO");
  r.C.NUV_BCON_ERR_MSG = Var("LAST ERROR");
  return {};
}
release::StageOutcome valueMarkLine(release::Release& r) {
  r.log(marks("OUTPUT]MORE"));
  return {};
}
release::StageOutcome errorStep(release::Release& r) {
  r.log(Var("BEFORE"));
  r.C.NUV_BCON_ERR_MSG = Var("STEP ERROR");
  release::HANDLE_ERROR(r);
  r.log(Var("AFTER"));
  return {};
}
// Changes the whole context inside the bracket.
release::StageOutcome changeContext(release::Release& r) {
  release::SAVE_COMMON(r);
  const bool dlDefine = !r.H.F_FILE.empty();
  r.H.R_NEW.clear(Var("DL"));
  r.H.ID_NEW = Var("OTHER");
  r.H.APPLICATION = Var("DL.DEFINE");
  r.H.CHECKFILE(3) = Var("X");
  r.H.ETEXT = Var("SET");
  r.H.COMI = Var("KEPT");
  release::RESTORE_COMMON(r);
  r.log(Var(dlDefine ? "DL.DEFINE OPEN" : "NO DL.DEFINE"));
  return {};
}
// Which slots SAVE.COMMON gives back, everything else put back afterwards.
std::vector<std::string> keptByTheBracket;
release::StageOutcome probeContext(release::Release& r) {
  const host::ContextGuard all(host::context::kWhole);
  release::SAVE_COMMON(r);
  testsupport::markEveryContextSlot(r.H);
  release::RESTORE_COMMON(r);
  keptByTheBracket = testsupport::unmarkedContextSlots(r.H);
  return {};
}
// Leaves two units undone, one with a line for the answer, and goes on.
release::StageOutcome leaveTwoUndone(release::Release& r) {
  r.log(Var("DID THE REST"));
  release::StageOutcome out;
  out.leave("UNIT U1 - NOT RESTORED: WHY", "UNIT U1 NOT RESTORED (SEE PROCESS.ERR)");
  out.leave("UNIT U2 - A MARK\xFDIN IT");
  return out;
}
NUV_RELEASE_ACTIVITY("TEST.UNDONE", leaveTwoUndone);
NUV_RELEASE_ACTIVITY("TEST.TWO.LINES", logTwoLines);
NUV_RELEASE_ACTIVITY("TEST.CONTEXT.SLOTS", probeContext);
NUV_RELEASE_ACTIVITY("TEST.ERROR", leaveError);
NUV_RELEASE_ACTIVITY("TEST.OFS", ofsAndError);
NUV_RELEASE_ACTIVITY("TEST.VALUE.MARK", valueMarkLine);
NUV_RELEASE_ACTIVITY("TEST.ERROR.STEP", errorStep);
NUV_RELEASE_ACTIVITY("TEST.CONTEXT", changeContext);

class ReleaseFrame : public releasetest::ReleaseTest {};

TEST_F(ReleaseFrame, FirstCallFillsTheLogAndLaterCallsAppendBesideTheSaveActivities) {
  ASSERT_TRUE(release("TEST.TWO.LINES"));
  EXPECT_EQ(storedField(kActivity), "TEST.TWO.LINES");
  EXPECT_EQ(storedField(kProcessInfo), "FIRST\\SECOND");
  EXPECT_EQ(storedField(kRelStage), "TEST.TWO.LINES");
  EXPECT_EQ(storedField(kProcessErr), "");

  set(kActivity, "SAVE.DL.DEFINE]SAVE.DICT]CONSOLIDATE]PROGRAM]BUILD.INDEX");
  set(kProcessInfo, "a]b]c]d]e");
  set(kRelStage, "");
  ASSERT_TRUE(release("TEST.TWO.LINES"));
  EXPECT_EQ(storedField(kActivity), "SAVE.DL.DEFINE]SAVE.DICT]CONSOLIDATE]PROGRAM]BUILD.INDEX]TEST.TWO.LINES");
  EXPECT_EQ(storedField(kProcessInfo), "a]b]c]d]e]FIRST\\SECOND");
}

// An activity that leaves an error is not listed as run, and neither is any
// activity after it in the same run: the next verification runs them again.
// The failure is named once among what the run left undone.
TEST_F(ReleaseFrame, ARepeatedActivityReplacesItsLinesAndKeepsEveryError) {
  ASSERT_TRUE(release("TEST.TWO.LINES"));
  ASSERT_TRUE(release("TEST.ERROR"));
  ASSERT_TRUE(release("TEST.ERROR"));
  // The last error stays in the slot after the call.
  EXPECT_EQ(C().NUV_BCON_ERR_MSG.str(), "IT FAILED");
  ASSERT_TRUE(release("TEST.VALUE.MARK"));
  EXPECT_EQ(storedField(kActivity), "TEST.TWO.LINES]TEST.ERROR]TEST.VALUE.MARK");
  EXPECT_EQ(storedField(kProcessInfo), "FIRST\\SECOND]WORKED]OUTPUT]MORE");
  EXPECT_EQ(storedField(kProcessErr), "IT FAILED]IT FAILED");
  EXPECT_EQ(storedField(kRelStage), "TEST.TWO.LINES");
  EXPECT_EQ(readable(nuv::package::leftUndone()), "TEST.ERROR NOT COMPLETED (SEE PROCESS.ERR)");
}

// What an activity answers is all the frame needs: its undone lines go into
// PROCESS.ERR one value each (a mark inside one kept from splitting it), its
// answer lines among what the run left undone, and it is not listed as run;
// neither is a later activity of the same run.
TEST_F(ReleaseFrame, AnActivityThatAnswersWithUndoneLinesIsNotListedAndNamesThem) {
  ASSERT_TRUE(release("TEST.UNDONE"));
  EXPECT_EQ(storedField(kProcessErr), "UNIT U1 - NOT RESTORED: WHY]UNIT U2 - A MARK\\IN IT");
  EXPECT_EQ(storedField(kProcessInfo), "DID THE REST");
  EXPECT_EQ(storedField(kRelStage), "");
  EXPECT_EQ(readable(nuv::package::leftUndone()), "UNIT U1 NOT RESTORED (SEE PROCESS.ERR)");
  EXPECT_TRUE(nuv::package::aStageFailed());
  ASSERT_TRUE(release("TEST.TWO.LINES"));
  EXPECT_EQ(storedField(kRelStage), "");
}

TEST_F(ReleaseFrame, OfsLinesGoBeforeTheErrorAndAValueMarkInALineIsKept) {
  ASSERT_TRUE(release("TEST.OFS"));
  EXPECT_EQ(storedField(kProcessErr), "OFS ONE]OFS TWO]LAST ERROR");
  EXPECT_EQ(C().NUV_BCON_OFS_RET_MSG.str(), "");
  ASSERT_TRUE(release("TEST.VALUE.MARK"));
  EXPECT_EQ(storedField(kProcessInfo), "]OUTPUT]MORE");
}

TEST_F(ReleaseFrame, NothingIsWrittenWithoutTheLogFlagOrAnId) {
  write("F.BUILD.CONTROL", "PKG1", Var("BEFORE"));
  C().NUV_BCON_UPDATE_PROCESS_INFO = Var(0);
  ASSERT_TRUE(release("TEST.ERROR"));
  EXPECT_EQ(stored().str(), "BEFORE");
  EXPECT_EQ(field(kRelStage), "");  // a later RELEASE repeats the activity

  C().NUV_BCON_UPDATE_PROCESS_INFO = Var(1);
  H().ID_NEW = Var("");
  ASSERT_TRUE(release("TEST.ERROR"));
  EXPECT_EQ(stored().str(), "BEFORE");
}

TEST_F(ReleaseFrame, AnUnknownActivityDoesNoWorkAndIsStillLogged) {
  ASSERT_TRUE(release("NO.SUCH.ACTIVITY"));
  EXPECT_EQ(storedField(kActivity), "NO.SUCH.ACTIVITY");
  EXPECT_EQ(storedField(kProcessInfo), "");
  EXPECT_EQ(storedField(kRelStage), "NO.SUCH.ACTIVITY");
}

// A listed activity without a step must not pass as done: a later RELEASE
// would skip it for good.
TEST_F(ReleaseFrame, AListedActivityWithoutAStepEndsTheRunUnstaged) {
  testsupport::StepTakenAway gone(nuv::Engine::Release, "REL.DICT");
  for (const char* function : {"V", "B"}) {
    H().V_FUNCTION = Var(function);
    EXPECT_FALSE(release("REL.DICT")) << function;
    EXPECT_EQ(H().TEXT.str(), "RELEASE ACTIVITY REL.DICT HAS NO STEP");
    EXPECT_EQ(storedField(kActivity), "REL.DICT");
    EXPECT_EQ(storedField(kRelStage), "");
    EXPECT_EQ(lines("REL.DICT"), std::vector<std::string>{"RELEASE ACTIVITY REL.DICT HAS NO STEP"});
  }
  EXPECT_EQ(storedField(kProcessErr), "RELEASE ACTIVITY REL.DICT HAS NO STEP]RELEASE ACTIVITY REL.DICT HAS NO STEP");
}

TEST_F(ReleaseFrame, TheErrorStepEndsAVerifyAndOtherwiseLogsAndGoesOn) {
  EXPECT_FALSE(release("TEST.ERROR.STEP"));
  EXPECT_EQ(H().TEXT.str(), "STEP ERROR");
  EXPECT_EQ(storedField(kProcessInfo), "BEFORE");
  EXPECT_EQ(storedField(kProcessErr), "STEP ERROR");
  EXPECT_EQ(storedField(kRelStage), "");

  // Not verifying: E keeps the text and the step goes on, but its activity
  // did not complete: PROCESS.ERR names the error, REL.STAGE does not list
  // the activity, and the run answers a refusal.
  write("F.BUILD.CONTROL", "PKG1", Var(""));
  record("");
  nuv::package::aStageFailed() = false;
  H().V_FUNCTION = Var("B");
  ASSERT_TRUE(release("TEST.ERROR.STEP"));
  EXPECT_EQ(H().E.str(), "STEP ERROR");
  EXPECT_EQ(storedField(kProcessInfo), "AFTER");
  EXPECT_EQ(storedField(kProcessErr), "STEP ERROR");
  EXPECT_EQ(storedField(kRelStage), "");
  EXPECT_TRUE(nuv::package::aStageFailed());
}

// With the log flag 0 (function B) nothing is written, yet an activity
// that left something undone still stops the run, and the answer names
// its lines.
TEST_F(ReleaseFrame, AnUnloggedActivityThatLeftWorkUndoneStillStopsTheRun) {
  write("F.BUILD.CONTROL", "PKG1", Var(""));
  C().NUV_BCON_UPDATE_PROCESS_INFO = Var(0);
  nuv::package::aStageFailed() = false;
  nuv::package::leftUndone() = Var("");
  ASSERT_TRUE(release("TEST.UNDONE"));
  EXPECT_TRUE(nuv::package::aStageFailed());
  const std::string answer = readable(nuv::package::leftUndone());
  EXPECT_NE(answer.find("UNIT U1 - NOT RESTORED: WHY"), std::string::npos) << answer;
  EXPECT_NE(answer.find("UNIT U2 - A MARK"), std::string::npos) << answer;
  EXPECT_EQ(storedField(kRelStage), "");
  EXPECT_EQ(storedField(kProcessErr), "");
}

TEST_F(ReleaseFrame, TheContextComesBackWholeAroundAnActivity) {
  H().F_FILE = Var("PACKAGE FILE");
  H().CHECKFILE(3) = Var("");
  ASSERT_TRUE(release("TEST.CONTEXT"));
  EXPECT_EQ(lines("TEST.CONTEXT"), std::vector<std::string>{"DL.DEFINE OPEN"});
  EXPECT_EQ(H().ID_NEW.str(), "PKG1");
  EXPECT_EQ(H().APPLICATION.str(), "BUILD.CONTROL");
  EXPECT_EQ(H().F_FILE.str(), "PACKAGE FILE");
  EXPECT_EQ(H().CHECKFILE(3).str(), "");
  EXPECT_EQ(H().ETEXT.str(), "");
  EXPECT_EQ(H().COMI.str(), "KEPT");
  EXPECT_EQ(H().R_NEW(releasetest::pkgfield::kDesc).str(), "PACKAGE");
}

TEST_F(ReleaseFrame, TheBracketGivesBackExactlyTheSaveCommonList) {
  ASSERT_TRUE(release("TEST.CONTEXT.SLOTS"));
  EXPECT_EQ(keptByTheBracket,
            (std::vector<std::string>{"APPLICATION", "V_FUNCTION", "ID_NEW", "ID_F", "ID_N", "ID_T", "E", "ETEXT",
                                      "F_FILE", "R_NEW", "F", "N", "T", "CHECKFILE", "CONCATFILE"}));
}

// Without DL.BP the first activity does no work: it is logged with its
// error, not listed as run, no activity after it runs, and the verification
// is a refusal naming it. An earlier run's errors are gone: the run starts
// PROCESS.ERR empty.
TEST_F(ReleaseFrame, WithoutDlBpTheFirstActivityFailsAndNoneAfterItRuns) {
  std::filesystem::rename(acct("DL.BP"), acct("DL.BP.away"));
  int created = 0;
  testsupport::RoutineOverride files{"IN2WQ.FILEPATH", [&](Var**, int) { ++created; }, 2};
  set(releasetest::pkgfield::kFilesToCreate, "NEWDIR");
  set(kProcessErr, "AN EARLIER RUN'S ERROR");
  bool refused = false;
  try {
    call("BUILD.CONTROL.RUN");
  } catch (const mv::Unwind& u) {
    refused = true;
    EXPECT_EQ(u.text().rfind("REL.FILES.TO.CREATE NOT COMPLETED (SEE PROCESS.ERR)", 0), 0u) << u.text();
  }
  std::filesystem::rename(acct("DL.BP.away"), acct("DL.BP"));
  EXPECT_TRUE(refused);
  EXPECT_EQ(storedField(kRelStage), "");
  EXPECT_EQ(storedField(kActivity), "REL.FILES.TO.CREATE");
  EXPECT_EQ(storedField(kProcessErr), "UNABLE TO OPEN DL.BP");
  EXPECT_EQ(created, 0);
}

TEST_F(ReleaseFrame, WithoutVocAVerifyWritesItsLogAndEnds) {
  std::filesystem::rename(acct("VOC"), acct("VOC.away"));
  const bool returned = release("TEST.TWO.LINES");
  std::filesystem::rename(acct("VOC.away"), acct("VOC"));
  EXPECT_FALSE(returned);
  EXPECT_EQ(H().TEXT.str(), "UNABLE TO OPEN VOC");
  EXPECT_EQ(storedField(kProcessErr), "UNABLE TO OPEN VOC");
  EXPECT_EQ(storedField(kRelStage), "");
  EXPECT_EQ(storedField(kProcessInfo), "");
}

}  // namespace
