// AUTH.DL.RESTORE in the release frame: which items of a definition are
// authorised, their order by release order, the target company of each
// list, the retry pass, and the lines of a definition that is missing. The
// one-record authorisation is watched: each call is kept, and a test may
// make it fail as the real one does (retry entry, failure line).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "release_fixture.h"
#include "routine_override.h"

using mv::Var;
using namespace releasetest;

namespace {

using Lines = std::vector<std::string>;

// Fixture for the AUTH.DL.RESTORE stage. It sets the package policy and the functionality before
// each test, and puts a recording lambda in place of BCON.AUTHORISE.DL.RESTORE so that each test
// can check the calls made and refuse chosen items.
class AuthRun : public ReleaseTest {
 protected:
  void SetUp() override {
    ReleaseTest::SetUp();
    // The policy is echoed in the log as AUTHORISATION SPECIAL INSTRUCTIONS - "OVERWRITE", which
    // the expected lines compare against.
    C().NUV_BCON_IF_LIVE_EXISTS = Var("OVERWRITE");
    // OLD is the setting under which refused items get a second pass; the NEW tests below see only
    // one call per item.
    C().NUV_BCON_FUNCTIONALITY = Var("OLD");
    C().NUV_BCON_REL_PGM_LIST = Var("");
  }
  // A definition with field 9's files and field 10's records.
  static void definition(const std::string& id, const std::string& files, const std::string& records) {
    // Field 9 holds the file names and field 10 the record ids, position by position; a "\" inside
    // one record position gives several records for the same file, as P1\P2 shows below.
    Var d("");
    d.replace(9, marks(files));
    d.replace(10, marks(records));
    write("F.DL.DEFINE", id, d);
  }
  // The authorisations as "FILE>REC@TO.COMPANY"; an item in `failing`
  // fails until it has failed `failures` times.
  Lines calls;
  // Counted per item: an item in `failing` is refused while its count is below `failures`. With
  // the default of 1 it fails on the first pass and succeeds on the retry; with 5 it fails on both
  // passes.
  std::set<std::string> failing;
  int failures = 1;
  std::map<std::string, int> failed;
  // Takes three arguments: the file, the record, and the list of result lines that the stage
  // writes to its log.
  testsupport::RoutineOverride auth_{"BCON.AUTHORISE.DL.RESTORE",
                                     [this](Var** a, int) {
                                       // The company is read at call time, so each key shows which
                                       // target company was in force for that list; it is empty
                                       // when the package names none.
                                       const std::string item = a[0]->str() + ">" + a[1]->str();
                                       calls.push_back(item + "@" + C().NUV_BCON_TO_COMPANY.str());
                                       if (failing.count(item) && failed[item] < failures) {
                                         ++failed[item];
                                         C().NUV_BCON_ERR_MSG = Var(item + "=REFUSED");
                                         // replace(-1) appends, so the retry list, the OFS return
                                         // messages and the result lines grow by one entry per
                                         // refusal.
                                         C().NUV_BCON_DL_FILES_RETRY_LIST.replace(-1, Var(item));
                                         C().NUV_BCON_OFS_RET_MSG.replace(-1, Var("BNK " + item + " - OFS RETURN MSG -> REFUSED"));
                                         a[2]->replace(-1, Var("GB0010001 - " + item + " - *** AUTHORISATION FAILURE ***"));
                                         // The refusal's leave message reaches the process errors
                                         // only when no retry follows. There it comes after the
                                         // OFS return message, joined by "]".
                                         nuv::release::StageOutcome refused;
                                         refused.leave("BNK " + item + " - WAITS IN $NAU: REFUSED");
                                         nuv::release::RoutineAnswer::give(std::move(refused));
                                       } else {
                                         // Even a success must give an answer: the silent routine
                                         // in a later test shows that no answer is treated as a
                                         // refusal.
                                         a[2]->replace(-1, Var("GB0010001 - " + item + " - AUTHORISATION SUCCESSFUL"));
                                         nuv::release::RoutineAnswer::give({});
                                       }
                                     },
                                     3};
};

TEST_F(AuthRun, ProgramFilesAndFileControlAreLeftOut) {
  // Of the seven pairs only two bring a call. DL.BP, MY.BP1, MY.BP2, FILE.CONTROL and the pair
  // with an empty file name are dropped, so the count line says 2.
  definition("D1", "PGM.FILE]DL.BP]FILE.CONTROL]MY.BP1]]VERSION]MY.BP2", "P1]X]FC]Y]Z]V1]W");
  set(pkgfield::kDlDefine, "D1");
  ASSERT_TRUE(release("AUTH.DL.RESTORE"));
  EXPECT_EQ(calls, (Lines{"PGM.FILE>P1@", "VERSION>V1@"}));
  EXPECT_EQ(withoutTimes(lines("AUTH.DL.RESTORE")),
            (Lines{"<time>", "LIST FOR FILES TO BE AUTHORISED - BUILT",
                   "RELEASE.ORDER - Not Supplied. Sorting Not done on DL Auth Files", "<time>",
                   "AUTHORISATION SPECIAL INSTRUCTIONS - \"OVERWRITE\"", "2 RECORDS LOADED FOR AUTHORISATION",
                   "GB0010001 - PGM.FILE>P1 - AUTHORISATION SUCCESSFUL",
                   "GB0010001 - VERSION>V1 - AUTHORISATION SUCCESSFUL"}));
}

TEST_F(AuthRun, WithoutReleaseOrderTheDefinitionOrderStandsDuplicatesIncluded) {
  // Without a release order, the pairs keep their definition order, P1\P2 expands in place, and
  // the repeated VERSION>V1 is sent twice.
  definition("D1", "VERSION]PGM.FILE]VERSION", "V1]P1\\P2]V1");
  set(pkgfield::kDlDefine, "D1");
  ASSERT_TRUE(release("AUTH.DL.RESTORE"));
  EXPECT_EQ(calls, (Lines{"VERSION>V1@", "PGM.FILE>P1@", "PGM.FILE>P2@", "VERSION>V1@"}));
}

TEST_F(AuthRun, ReleaseOrderDecidesFirstThenFileAndRecord) {
  // Ids of different lengths: ordered by length first, "999>X>Y" would come
  // before the longer keys of position 1.
  definition("D1", "X]PGM.FILE]VERSION]VERSION]PGM.FILE]VERSION",
             "Y]P]LONGRECORDID1]A]P]LONGRECORDID1");
  set(pkgfield::kDlDefine, "D1");
  set(pkgfield::kReleaseOrder, "VERSION]PGM.FILE");
  // The order is set both in the package field and in the common variable that the stage reads.
  C().NUV_BCON_RELEASE_ORDER = marks("VERSION]PGM.FILE");
  ASSERT_TRUE(release("AUTH.DL.RESTORE"));
  // With a release order, each duplicate pair is sent once: VERSION before PGM.FILE, A before
  // LONGRECORDID1 by record id, and X, which the order does not name, last.
  EXPECT_EQ(calls, (Lines{"VERSION>A@", "VERSION>LONGRECORDID1@", "PGM.FILE>P@", "X>Y@"}));
}

TEST_F(AuthRun, EachListIsAuthorisedForItsOwnTargetCompany) {
  definition("D1", "VERSION", "V1");
  definition("D2", "VERSION", "V2");
  set(pkgfield::kDlDefine, "D1]D2");
  set(pkgfield::kToCompany, "ALL]GB0010002");
  ASSERT_TRUE(release("AUTH.DL.RESTORE"));
  EXPECT_EQ(calls, (Lines{"VERSION>V1@ALL", "VERSION>V2@GB0010002"}));
  // Both the company and the file list are cleared once the stage ends.
  EXPECT_EQ(readable(C().NUV_BCON_TO_COMPANY), "");
  EXPECT_EQ(readable(C().NUV_BCON_DL_FILES_LIST), "");
}

TEST_F(AuthRun, FailuresAreRetriedOnceAndOnlyTheRetryPassReachesTheErrors) {
  definition("D1", "VERSION]VERSION", "V1]V2");
  definition("D2", "VERSION", "V3");
  set(pkgfield::kDlDefine, "D1]D2");
  failing = {"VERSION>V1"};
  ASSERT_TRUE(release("AUTH.DL.RESTORE"));
  // The first pass covers both lists (V1 refused, V2, then V3); the retry pass then sends only V1,
  // under its own "!!! RETRY OFS AUTHORISATION !!!" heading in the log.
  EXPECT_EQ(calls, (Lines{"VERSION>V1@", "VERSION>V2@", "VERSION>V3@", "VERSION>V1@"}));
  const std::string policy = "AUTHORISATION SPECIAL INSTRUCTIONS - \"OVERWRITE\"";
  const std::string notSorted = "RELEASE.ORDER - Not Supplied. Sorting Not done on DL Auth Files";
  EXPECT_EQ(withoutTimes(lines("AUTH.DL.RESTORE")),
            (Lines{"<time>", "LIST FOR FILES TO BE AUTHORISED - BUILT", notSorted, "<time>", policy,
                   "2 RECORDS LOADED FOR AUTHORISATION", "GB0010001 - VERSION>V1 - *** AUTHORISATION FAILURE ***",
                   "GB0010001 - VERSION>V2 - AUTHORISATION SUCCESSFUL", "LIST FOR FILES TO BE AUTHORISED - BUILT",
                   notSorted, "<time>", policy, "1 RECORDS LOADED FOR AUTHORISATION",
                   "GB0010001 - VERSION>V3 - AUTHORISATION SUCCESSFUL", "<time>", "!!! RETRY OFS AUTHORISATION !!!",
                   notSorted, "<time>", policy, "1 RECORDS LOADED FOR AUTHORISATION",
                   "GB0010001 - VERSION>V1 - AUTHORISATION SUCCESSFUL"}));
  // The first pass's failure line went with its list; the retry succeeded.
  EXPECT_EQ(storedField(pkgfield::kProcessErr), "");
  // A successful retry leaves the retry list empty as well as the errors.
  EXPECT_EQ(readable(C().NUV_BCON_DL_FILES_RETRY_LIST), "");
}

TEST_F(AuthRun, FailureOfTheRetryReachesTheErrorsAndIsNotTriedAThirdTime) {
  definition("D1", "VERSION", "V1");
  set(pkgfield::kDlDefine, "D1");
  failing = {"VERSION>V1"};
  // Five allowed failures make the retry refuse too.
  failures = 5;
  ASSERT_TRUE(release("AUTH.DL.RESTORE"));
  // One call on the first pass and one on the retry: a refusal on the retry is final.
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(storedField(pkgfield::kProcessErr),
            "BNK VERSION>V1 - OFS RETURN MSG -> REFUSED]BNK VERSION>V1 - WAITS IN $NAU: REFUSED");
}

TEST_F(AuthRun, NewFunctionalityDoesNotRetry) {
  definition("D1", "VERSION", "V1");
  set(pkgfield::kDlDefine, "D1");
  C().NUV_BCON_FUNCTIONALITY = Var("NEW");
  failing = {"VERSION>V1"};
  ASSERT_TRUE(release("AUTH.DL.RESTORE"));
  EXPECT_EQ(calls, Lines{"VERSION>V1@"});
  // With no retry pass, the refused item stays on the retry list and its messages go straight into
  // the process errors.
  EXPECT_EQ(readable(C().NUV_BCON_DL_FILES_RETRY_LIST), "VERSION>V1");
  EXPECT_EQ(storedField(pkgfield::kProcessErr),
            "BNK VERSION>V1 - OFS RETURN MSG -> REFUSED]BNK VERSION>V1 - WAITS IN $NAU: REFUSED");
}

// With no retry pass, a refusal in a unit before the last is never sent
// again: the list after it must not hide it.
TEST_F(AuthRun, NewFunctionalityKeepsARefusalOfAnEarlierUnit) {
  definition("D1", "VERSION", "V1");
  definition("D2", "VERSION", "V2");
  set(pkgfield::kDlDefine, "D1]D2");
  C().NUV_BCON_FUNCTIONALITY = Var("NEW");
  failing = {"VERSION>V1"};
  ASSERT_TRUE(release("AUTH.DL.RESTORE"));
  // The refusal in D1 marks the stage as failed even though D2's item succeeds afterwards.
  EXPECT_TRUE(nuv::package::aStageFailed());
  EXPECT_EQ(calls, (Lines{"VERSION>V1@", "VERSION>V2@"}));
  EXPECT_NE(storedField(pkgfield::kProcessErr).find("BNK VERSION>V1 - WAITS IN $NAU: REFUSED"), std::string::npos);
  // A failed stage is not recorded among the release stages.
  EXPECT_EQ(storedField(pkgfield::kRelStage), "");
}

// A routine that gives no answer has done what nobody knows: never a
// success.
TEST_F(AuthRun, ARoutineThatGivesNoAnswerIsARefusal) {
  definition("D1", "VERSION", "V1");
  set(pkgfield::kDlDefine, "D1");
  // The lambda neither writes a line nor gives an answer; the stage reports that and fails.
  testsupport::RoutineOverride silent{"BCON.AUTHORISE.DL.RESTORE", [](Var**, int) {}, 3};
  ASSERT_TRUE(release("AUTH.DL.RESTORE"));
  EXPECT_TRUE(nuv::package::aStageFailed());
  EXPECT_EQ(storedField(pkgfield::kProcessErr),
            "BCON.AUTHORISE.DL.RESTORE GAVE NO ANSWER: WHAT IT DID IS NOT KNOWN");
  EXPECT_EQ(storedField(pkgfield::kRelStage), "");
}

TEST_F(AuthRun, MissingDefinitionEmptyRecordAndNoDefinitions) {
  // D1 has no definition record and D2 has a file with an empty record, so no item is complete
  // enough to call.
  definition("D2", "VERSION", "");
  set(pkgfield::kDlDefine, "D1]D2");
  ASSERT_TRUE(release("AUTH.DL.RESTORE"));
  EXPECT_TRUE(calls.empty());
  // A unit without its definition authorises nothing and is named.
  EXPECT_TRUE(storedField(pkgfield::kProcessErr).starts_with("UNIT D1 - NOT AUTHORISED: F.DL.DEFINE D1 "))
      << storedField(pkgfield::kProcessErr);
  EXPECT_EQ(storedField(pkgfield::kRelStage), "");
  // D2's pair still counts as loaded, then it is reported as missing by its position and total.
  EXPECT_EQ(withoutTimes(lines("AUTH.DL.RESTORE")),
            (Lines{"<time>", "LIST FOR FILES TO BE AUTHORISED - BUILT",
                   "RELEASE.ORDER - Not Supplied. Sorting Not done on DL Auth Files", "<time>",
                   "AUTHORISATION SPECIAL INSTRUCTIONS - \"OVERWRITE\"", "1 RECORDS LOADED FOR AUTHORISATION",
                   "1/1 MISSING FILE OR REC FOR VERSION>"}));

  set(pkgfield::kDlDefine, "");
  ASSERT_TRUE(release("AUTH.DL.RESTORE"));
  // With no definitions, nothing but the time line is written.
  EXPECT_EQ(withoutTimes(lines("AUTH.DL.RESTORE")), Lines{"<time>"});
}

}  // namespace
