// Where committed records go: $NAU, live, $HIS; statuses and audit fields;
// authorisation, deletion and reversal; a commit after a refused one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/template.h"
#include "host/versions.h"
#include "mv/calls.h"
#include "mv/locks.h"
#include "template_fixture.h"

using mv::Var;
using templatetest::TemplateTest;

namespace {

namespace tt = templatetest;

class Writes : public TemplateTest {};

TEST_F(Writes, AnInputWaitsInNauOrIsAuthorisedAtOnceByTheVersion) {
  version("ZERO", {{host::kVersionNoOfAuth, "0"}});
  version("ONE", {{host::kVersionNoOfAuth, "1"}});
  const struct {
    const char* version;
    bool inNau;
  } cases[] = {{"", true}, {"ONE", true}, {"ZERO", false}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "T" + std::to_string(++n);
    host::RunOptions o;
    o.version = c.version;
    run("ID " + id + "\nFIELD NAME FIRST\nCOMMAND VAL\nLEAVE\n", o);
    const Var nau = read("F.HOST.TEST$NAU", id);
    const Var live = read("F.HOST.TEST", id);
    // rec is the copy expected to hold the input; the other file's read must come back empty.
    const Var& rec = c.inNau ? nau : live;
    EXPECT_EQ((c.inNau ? live : nau).str(), "") << c.version;
    EXPECT_EQ(rec.extract(tt::kName).str(), "FIRST") << c.version;
    EXPECT_EQ(rec.extract(tt::kStatus).str(), c.inNau ? "INAU" : "") << c.version;
    EXPECT_EQ(rec.extract(tt::kCurrNo).str(), "1") << c.version;
    EXPECT_EQ(rec.extract(tt::kInputter).str(), "7_INPUTTER") << c.version;
    EXPECT_EQ(rec.extract(tt::kAuthoriser).str(), c.inNau ? "" : "7_INPUTTER") << c.version;
    // The date-time field is a 10-character number.
    EXPECT_TRUE(rec.extract(tt::kDateTime).isNumeric());
    EXPECT_EQ(rec.extract(tt::kDateTime).len(), 10u);
    EXPECT_EQ(rec.extract(tt::kCoCode).str(), "GB0010001") << c.version;
  }
}

TEST_F(Writes, AuthorisationMovesTheOldLiveRecordToHistory) {
  run("ID T1\nFIELD NAME FIRST\nCOMMAND VAL\nFUNCTION A\nID T1\nCOMMAND AUT\nLEAVE\n");
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "T1"));
  EXPECT_EQ(read("F.HOST.TEST", "T1").extract(tt::kCurrNo).str(), "1");

  // An amendment reads the live record, waits in $NAU with the next number,
  // and its authorisation keeps the first version in $HIS.
  const host::StayReport r =
      direct("FUNCTION I\nID T1\nFIELD NAME SECOND\nCOMMAND VAL\nFUNCTION A\nID T1\nCOMMAND AUT\nLEAVE\n");
  const Var live = read("F.HOST.TEST", "T1");
  EXPECT_EQ(live.extract(tt::kName).str(), "SECOND");
  EXPECT_EQ(live.extract(tt::kCurrNo).str(), "2");
  EXPECT_EQ(live.extract(tt::kStatus).str(), "");
  EXPECT_EQ(live.extract(tt::kAuthoriser).str(), "7_INPUTTER");
  // Each input adds a value to the inputter field, so after two inputs it has two values.
  EXPECT_EQ(live.extract(tt::kInputter), cat(Var("7_INPUTTER"), mv::VM, Var("7_INPUTTER")));
  // The history id is the record id, a semicolon and the CURR.NO of the version moved out, here 1.
  const Var history = read("F.HOST.TEST$HIS", "T1;1");
  EXPECT_EQ(history.extract(tt::kName).str(), "FIRST");
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "T1"));
  EXPECT_TRUE(r.wrote());
  EXPECT_EQ(mv::heldLockCount(), 0u);
}

TEST_F(Writes, ARecordWrittenWithoutAuditFieldsCountsAsTheFirst) {
  // SEEDED has no audit fields. Amended under ZERO, it still goes to history as T1;1, and the new
  // live record gets CURR.NO 2.
  write("F.HOST.TEST", "T1", Var("SEEDED"));
  version("ZERO", {{host::kVersionNoOfAuth, "0"}});
  host::RunOptions o;
  o.version = "ZERO";
  run("ID T1\nFIELD NAME AMENDED\nCOMMAND VAL\nLEAVE\n", o);
  EXPECT_EQ(read("F.HOST.TEST$HIS", "T1;1").str(), "SEEDED");
  EXPECT_EQ(read("F.HOST.TEST", "T1").extract(tt::kCurrNo).str(), "2");
}

TEST_F(Writes, DeleteRemovesOnlyTheUnauthorisedRecord) {
  write("F.HOST.TEST", "T1", Var("LIVE"));
  // The delete of the $NAU amendment leaves the live record untouched.
  run("ID T1\nFIELD NAME CHANGED\nCOMMAND VAL\nFUNCTION D\nID T1\nCOMMAND VAL\nLEAVE\n");
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "T1"));
  EXPECT_EQ(read("F.HOST.TEST", "T1").str(), "LIVE");
}

TEST_F(Writes, AReversalIsStagedThenCompletedByItsAuthorisation) {
  run("ID T1\nFIELD NAME FIRST\nCOMMAND VAL\nFUNCTION A\nID T1\nCOMMAND AUT\n"
      "FUNCTION R\nID T1\nCOMMAND VAL\nLEAVE\n");
  // The reversal is only staged: $NAU holds the record with status RNAU while the live record
  // remains.
  EXPECT_EQ(read("F.HOST.TEST$NAU", "T1").extract(tt::kStatus).str(), "RNAU");
  EXPECT_TRUE(exists("F.HOST.TEST", "T1"));

  // Authorising the reversal removes the live and $NAU copies; history keeps the authorised
  // version as T1;1.
  run("FUNCTION A\nID T1\nCOMMAND AUT\nLEAVE\n");
  EXPECT_FALSE(exists("F.HOST.TEST", "T1"));
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "T1"));
  EXPECT_EQ(read("F.HOST.TEST$HIS", "T1;1").extract(tt::kName).str(), "FIRST");
}

TEST_F(Writes, FunctionsThatNeedARecordRefuseAMissingOne) {
  write("F.HOST.TEST", "LIVE", Var("L"));
  write("F.HOST.TEST$NAU", "BOTH", Var("N"));
  write("F.HOST.TEST", "BOTH", Var("L"));
  const struct {
    const char* function;
    const char* id;
  } cases[] = {{"A", "LIVE"}, {"D", "LIVE"}, {"R", "NONE"}, {"R", "BOTH"}, {"S", "NONE"}};
  for (const auto& c : cases) {
    const host::ScriptRun r = run(std::string("FUNCTION ") + c.function + "\nID " + c.id + "\nLEAVE\n");
    const std::vector<std::string> s = steps(r.stay);
    EXPECT_NE(std::find(s.begin(), s.end(), "RECORD.READ=REPEAT"), s.end()) << c.function << " " << c.id;
    EXPECT_EQ(r.errors.size(), 1u) << c.function << " " << c.id;
  }
}

TEST_F(Writes, ACorrectedRecordCommitsAfterARefusedCommit) {
  tt::hook(host::HookPoint::Crossval) = [](host::Commons& H) {
    // Only NAME BAD is refused. Empty AV and AS mark the whole field.
    if (H.R_NEW(tt::kName).str() != "BAD") return;
    H.AF = Var(tt::kName);
    H.AV = Var("");
    H.AS = Var("");
    H.ETEXT = Var("NAME MAY NOT BE BAD");
    mv::call("STORE.END.ERROR", {});
  };
  const host::ScriptRun r =
      run("ID T1\nFIELD NAME BAD\nCOMMAND VAL\nFIELD NAME GOOD\nCOMMAND VAL\nLEAVE\n");
  EXPECT_EQ(read("F.HOST.TEST$NAU", "T1").extract(tt::kName).str(), "GOOD");
  // The refused commit was shown when field input resumed, and sent the
  // operator to the field with the error.
  EXPECT_EQ(r.errors, std::vector<std::string>{"NAME MAY NOT BE BAD"});
  std::vector<std::string> asked;
  for (const host::StepCall& s : r.stay.steps)
    if (s.routine == "FIELD.MULTI.INPUT") asked.push_back(s.detail + "=" + s.message);
  // Each commit is preceded by field input at detail 1. After the refused VAL, field input starts
  // again at 1, which is NAME's position, the field in error.
  EXPECT_EQ(asked, (std::vector<std::string>{"1=", "2=VAL", "1=", "2=VAL"}));
  EXPECT_EQ(H().END_ERROR.str(), "");
}

TEST_F(Writes, DefaultAndPreviewCheckButNeverWrite) {
  int crossvals = 0;
  // DEFAULT and PREVIEW each run cross-validation once and ABORT none, so the count is 2. No
  // record is written and no lock is left.
  tt::hook(host::HookPoint::Crossval) = [&](host::Commons&) { ++crossvals; };
  direct("ID T1\nFIELD NAME X\nCOMMAND DEFAULT\nCOMMAND PREVIEW\nCOMMAND ABORT\nLEAVE\n");
  EXPECT_EQ(crossvals, 2);
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "T1"));
  EXPECT_EQ(mv::heldLockCount(), 0u);
}

TEST_F(Writes, ARefusedOverrideAbandonsTheTransaction) {
  tt::hook(host::HookPoint::Override) = [](host::Commons& H) {
    H.TEXT = Var("PROCEED WITH &");
    // TEXT<2> carries the id, which the stored override shows in place of "&", as the T2 result
    // reads.
    H.TEXT.replace(2, H.ID_NEW);
    Var one("1");
    mv::call("STORE.OVERRIDE", {&one});
  };
  const host::ScriptRun r = run("ID T1\nFIELD NAME X\nCOMMAND VAL\nANSWER NO\nCOMMAND ABORT\nLEAVE\n");
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "T1"));
  const std::vector<std::string> s = steps(r.stay);
  // Answering NO leads to a TRANSACTION.ABORT step, and nothing is written.
  EXPECT_NE(std::find(s.begin(), s.end(), "TRANSACTION.ABORT="), s.end());

  // Answered "Y", the override is kept in the record's OVERRIDE field.
  run("ID T2\nFIELD NAME X\nCOMMAND VAL\nANSWER Y\nLEAVE\n");
  // Field 9 is where the accepted override is kept.
  EXPECT_EQ(read("F.HOST.TEST$NAU", "T2").extract(9).str(), "PROCEED WITH T2");
}

TEST_F(Writes, ValidateOnlyRunsEveryStepAndChangesNoFile) {
  host::RunOptions o;
  o.validateOnly = true;
  const host::ScriptRun r = run("ID T1\nFIELD NAME X\nCOMMAND VAL\nLEAVE\n", o);
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "T1"));
  ASSERT_FALSE(r.stay.records.empty());
  EXPECT_EQ(r.stay.records.back().kind, host::RecordEvent::Kind::Validated);
  // Nothing is written, yet the validated record is built as it would be written, with status
  // INAU.
  EXPECT_EQ(r.stay.records.back().record.extract(tt::kStatus).str(), "INAU");
}

TEST_F(Writes, ARecordLockedByAnotherProcessIsNotWorkedOn) {
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  // The child locks T1 in the live file without waiting, reports through ready whether it got the
  // lock, then holds it until the parent writes to release.
  if (child == 0) {
    mv::File f;
    Var rec;
    char c = 0;
    const bool ok = host::openHostFile("F.HOST.TEST", f).ok() &&
                    f.readU(Var("T1"), rec, mv::File::LockWait::NoWait).outcome != mv::Outcome::Locked;
    (void)!::write(ready[1], ok ? "1" : "0", 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  // The parent waits for the child's lock before running; otherwise the run could read T1
  // unlocked.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  const host::ScriptRun r = run("ID T1\nLEAVE\n");
  (void)!::write(release[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::vector<std::string> s = steps(r.stay);
  EXPECT_NE(std::find(s.begin(), s.end(), "RECORD.READ=REPEAT"), s.end());
  // The lock is refused once, with the id in the error, and RECORD.READ asks for the id again.
  EXPECT_EQ(r.errors, std::vector<std::string>{"T1 - RECORD LOCKED"});
}

}  // namespace
