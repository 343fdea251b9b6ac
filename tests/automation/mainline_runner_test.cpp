// The run of a verified MAINLINE.CONTROL record: the verify flow of the
// main, the type-ahead, the companies, the log id and the output collected.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "automation/mainline.h"
#include "automation_fixture.h"
#include "host/session.h"
#include "mv/terminal.h"
#include "mv/clock.h"
#include "mv/system.h"
#include "routine_override.h"

using autotest::marks;
using autotest::readable;
using mv::Var;
namespace ml = nuv::mainline;

namespace {

// Fixed date for the clock; the expectations show it as 20221003 (YYYYMMDD).
constexpr long kToday = 20000;  // 10/03/2022, month first
// 13·3600 + 4·60 + 5 = 47045 seconds, which shows as "1304", "130405" or "13:04:05", depending on
// the variable.
constexpr long kTime = 13 * 3600 + 4 * 60 + 5;

class MainlineRun : public autotest::AutomationTest {
 protected:
  // The fixed clock makes capture ids and run times predictable. TearDown puts the system clock
  // back.
  void SetUp() override {
    AutomationTest::SetUp();
    mv::useFixedClock(kToday, kTime);
  }
  void TearDown() override {
    mv::useSystemClock();
    AutomationTest::TearDown();
  }
  // A stored record of the given fields (TTYPE the session's own unless
  // given); its prompts have no type unless given, so no reply is demanded.
  void store(const std::string& id, std::vector<std::pair<long, std::string>> fields) {
    Var rec("A JOB");
    rec.replace(18, H().TTYPE);
    rec.replace(19, Var("NO"));
    for (const auto& [f, v] : fields) rec.replace(f, marks(v));
    write("F.MAINLINE.CONTROL", id, rec);
  }
  // Signs in the function and id, then issues the VER command.
  host::ScriptRun verify(const std::string& id, const char* function = "V") {
    return run("MAINLINE.CONTROL", std::string("FUNCTION ") + function + "\nID " + id + "\nCOMMAND VER\nLEAVE\n");
  }
  std::string field(const std::string& id, long f) { return readable(read("F.MAINLINE.CONTROL", id).extract(f)); }
  // The capture id joins the routine, the terminal number, the date and the time, as in
  // "MAINLINE.DEMO-<tno>-20221003-130405".
  std::string comoId() { return "MAINLINE.DEMO-" + H().TNO.str() + "-20221003-130405"; }
};

// Every "SPACE" is removed, each reply is followed by one space, and any further input is appended
// joined by spaces. For example, "Y]SPACE]ABC" with "X" gives "Y " + " " + "ABC " + "X".
TEST(MainlineBuffer, RepliesAndFurtherInputBecomeTheTypeAhead) {
  const struct {
    const char* replies;
    const char* addnl;
    const char* buffer;
  } rows[] = {
      {"Y]SPACE]ABC", "X", "Y  ABC X"},
      {"Y]SPACE]ABC", "", "Y  ABC "},
      {"MYSPACE1", "P]Q", "MY1 P Q"},
      {"", "", " "},
  };
  for (const auto& r : rows)
    EXPECT_EQ(readable(ml::inputBufferFor(marks(r.replies), marks(r.addnl))), r.buffer) << r.replies;
}

// A lone "\r", a lone "\n" and "\r\n" each end a line, as does a field mark; value marks are
// dropped. In the last row the removed mark keeps "\r" and "\n" apart, so they make two breaks.
TEST(MainlineOutput, LinesBecomeSubValues) {
  const struct {
    std::string text;
    const char* lines;
  } rows[] = {
      {"one\r\ntwo\r\n", "one\\two\\"},
      {"a\rb\nc\r\r\nd", "a\\b\\c\\\\d"},
      {"x" + std::string(1, mv::kValueMark) + "y" + std::string(1, mv::kFieldMark) + "z", "xy\\z"},
      {"\r" + std::string(1, mv::kValueMark) + "\n", "\\\\"},
  };
  for (const auto& r : rows) EXPECT_EQ(readable(ml::outputLines(Var(r.text))), r.lines) << readable(Var(r.text));
}

// Each "&" takes, in order, the next variable that yields a value. Any "&" left once the variables
// run out stays as it is.
TEST_F(MainlineRun, LogIdPlaceholders) {
  mv::setUserNo(Var(7));
  const auto fill = [&](const char* id, const char* variables) {
    return readable(ml::fillPlaceholders(Var(id), marks(variables),
                                         [&](const Var& n) { return ml::variableValue(H(), n); }));
  };
  // "@USERNO" gives 7 and "@TIME" gives 47045.
  EXPECT_EQ(fill("CREATE.FILES&&", "@USERNO]@TIME"), "CREATE.FILES7" + std::to_string(kTime));
  // A variable that yields nothing is passed over; "&" left over stay.
  EXPECT_EQ(fill("LOG.&.&", "NO.SUCH]DD-MM-YYYY]YYYYMMDD"), "LOG.20221003.&");
  EXPECT_EQ(fill("&&&", "PORT.NO"), H().TNO.str() + "&&");
  EXPECT_EQ(fill("PLAIN", "TODAY"), "PLAIN");

  // TODAY comes from field 1 of R_DATES and LAST.WORKING.DAY from field 3.
  H().R_DATES.parse(marks("20220303^^20220302"));
  const struct {
    const char* name;
    std::string value;
  } rows[] = {
      {"TODAY", "20220303"},       {"LAST.WORKING.DAY", "20220302"}, {"ID.COMPANY", H().ID_COMPANY.str()},
      {"COMPANY.MNE", "BNK"},      {"YYYYMMDD", "20221003"},         {"DD/MM/YYYY", "03/10/2022"},
      {"MM/DD/YYYY", "10/03/2022"}, {"YYYY-MM-DD", "2022-10-03"},    {"DD-MM-YYYY", ""},
      {"SYSTEM.TIME", "1304"},     {"SYSTEM.TIMES", "130405"},       {"SYSTEM.TIME:", "13:04"},
      {"SYSTEM.TIMES:", "13:04:05"}, {"USER", H().OPERATOR.str()},   {"@USERNO", "7"},
  };
  for (const auto& r : rows) EXPECT_EQ(readable(ml::variableValue(H(), Var(r.name))), r.value) << r.name;
}

// Two companies give one value each in fields 30, 31 and 32, in company order.
TEST_F(MainlineRun, VerifyRunsTheRoutineInEachCompanyWithItsReplies) {
  store("MAINLINE.DEMO", {{11, "ANNA]HI"}, {12, "EXTRA"}, {13, "GB0010001]GB0010002"}});
  const host::ScriptRun r = verify("MAINLINE.DEMO");
  EXPECT_TRUE(r.errors.empty()) << r.errors.at(0);
  // Nothing changed: the run writes the record without the write step.
  EXPECT_EQ(stepCount(r.stay, "AUTH.RECORD.WRITE"), 0);
  EXPECT_EQ(field("MAINLINE.DEMO", 30), "20221003]20221003");
  EXPECT_EQ(field("MAINLINE.DEMO", 31), "13:04:05]13:04:05");
  const std::string output = field("MAINLINE.DEMO", 32);
  // The second company's greeting must appear after the first value mark.
  EXPECT_NE(output.find("HI ANNA FROM BNK (GB0010001)"), std::string::npos) << output;
  EXPECT_NE(output.find("]"), std::string::npos);
  EXPECT_NE(output.find("HI ANNA FROM BR2 (GB0010002)", output.find("]")), std::string::npos) << output;
  // One capture id for the run, read back after each company.
  EXPECT_NE(readable(read("&COMO&", comoId())).find("BR2"), std::string::npos);
  // The company and type-ahead are back as they were.
  EXPECT_EQ(H().ID_COMPANY, Var("GB0010001"));
  EXPECT_EQ(H().INPUT_BUFFER, Var(""));
  // After the run, the output enquiry is set as the next task, exactly once.
  const auto next = host::uiEvents("EB.SET.NEXT.TASK");
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].args[0], Var("ENQ MAINLINE.OUTPUT @ID EQ MAINLINE.DEMO"));
}

// The stored TTYPE differs from the session's, so the record changes and is written once. Under B
// the routine sees B, and V is restored afterwards.
TEST_F(MainlineRun, AChangedRecordIsWrittenFirstAndBRunsAsV) {
  Var seen;
  testsupport::RoutineOverride job("SITE.JOB", [&](Var**, int) { seen = H().V_FUNCTION; }, 0);
  store("SITE.JOB-GUI", {{13, "GB0010001"}, {18, "OTHER"}});
  H().TTYPE = Var("GUI.CLIENT");
  const host::ScriptRun r = verify("SITE.JOB-GUI", "B");
  EXPECT_EQ(stepCount(r.stay, "AUTH.RECORD.WRITE"), 1);
  EXPECT_EQ(seen, Var("B"));
  EXPECT_EQ(H().V_FUNCTION, Var("V"));
  EXPECT_EQ(field("SITE.JOB-GUI", 18), "GUI.CLIENT");
  EXPECT_EQ(field("SITE.JOB-GUI", 30), "20221003");
  const auto shown = host::uiEvents("ENQUIRY.DISPLAY");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(readable(shown[0].args[0]), "MAINLINE.OUTPUT^@ID^EQ^SITE.JOB-GUI");
}

// GB0010099 is not a company of the operator, so only two calls happen. Field 1 keeps "A JOB"
// whatever the routine writes into R_NEW.
TEST_F(MainlineRun, WhatTheRoutineLeavesIsNotedPerCompanyAndUndone) {
  int calls = 0;
  testsupport::RoutineOverride job(
      "SITE.JOB",
      [&](Var**, int) {
        host::Commons& h = H();
        // Only the first company's call fails; the record and id are its
        // caller's, whatever it does to them.
        if (++calls == 1) h.TEXT = Var("FIRST FAILED");
        h.R_NEW(1) = Var("CLOBBERED");
        h.ID_NEW = Var("ELSEWHERE");
      },
      0);
  store("SITE.JOB", {{13, "GB0010001]GB0010099]GB0010002"}});
  verify("SITE.JOB");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(field("SITE.JOB", 1), "A JOB");
  EXPECT_FALSE(exists("F.MAINLINE.CONTROL", "ELSEWHERE"));
  EXPECT_EQ(field("SITE.JOB", 32), "GB0010001 - TEXT = FIRST FAILED]]"
                                   "** GB0010099 SKIPPED: NOT A COMPANY OF " + H().OPERATOR.str() + " **]");
  EXPECT_EQ(field("SITE.JOB", 30), "20221003]20221003");
}

// The log id "  OUT.&  " is trimmed and filled from COMPANY.MNE, giving OUT.BNK and OUT.BR2. Only
// BNK's record is written, so BR2's value reports that no output was found.
TEST_F(MainlineRun, OutputFromTheRoutinesOwnLog) {
  testsupport::RoutineOverride job(
      "SITE.JOB",
      [&](Var**, int) {
        if (H().R_COMPANY(3).str() == "BNK") write("&SAVEDLISTS&", "OUT.BNK", marks("line 1^line 2"));
      },
      0);
  testsupport::RoutineOverride idRoutine(
      "SITE.LOG.ID", [](Var** args, int) { *args[2] = mv::cat(*args[2], ".", args[1]->extract(1)); }, 3);
  store("SITE.JOB", {{13, "GB0010001]GB0010002"}, {14, "&SAVEDLISTS&"}, {15, "  OUT.&  "}, {17, "COMPANY.MNE"}});
  verify("SITE.JOB");
  EXPECT_EQ(field("SITE.JOB", 32), "line 1\\line 2]** NO OUTPUT FOUND IN &SAVEDLISTS&/OUT.BR2");
  // The runner captured nothing of its own.
  EXPECT_FALSE(exists("&COMO&", "SITE.JOB-" + H().TNO.str() + "-20221003-130405"));

  // A log file that does not open fills the output with a single message.
  store("SITE.JOB", {{13, "GB0010001"}, {14, "NO.SUCH.FILE"}, {15, "X"}, {19, "NO"}});
  verify("SITE.JOB");
  EXPECT_EQ(field("SITE.JOB", 32), "** UNABLE TO OPEN NO.SUCH.FILE **");
  // A record that holds a host file as its log (from before the input rule,
  // or written past it) reads nothing of it.
  store("SITE.JOB", {{13, "GB0010001"}, {14, "F.USER"}, {15, "INPUTTER"}, {19, "NO"}});
  verify("SITE.JOB");
  EXPECT_EQ(field("SITE.JOB", 32), "** \"F.USER\" - A FILE THE HOST NEEDS TO SIGN ON AND RUN IS NOT ALLOWED **");

  // A log-id routine gets the record and the trimmed id; the variables are
  // not used then.
  store("SITE.JOB", {{13, "GB0010001"}, {14, "&SAVEDLISTS&"}, {15, "OUT"}, {16, "SITE.LOG.ID"}, {17, "COMPANY.MNE"}});
  write("&SAVEDLISTS&", "OUT.A JOB", Var("from the routine"));
  verify("SITE.JOB");
  EXPECT_EQ(field("SITE.JOB", 32), "from the routine");
}

// The routine prints and then ends the run. Text printed afterwards must be missing from the
// capture, which shows capturing stopped with the run.
TEST_F(MainlineRun, ARoutineThatEndsTheRunLeavesNoCaptureRunning) {
  testsupport::RoutineOverride job(
      "SITE.JOB",
      [](Var**, int) {
        mv::crt(Var("BEFORE THE END"));
        host::fatalError("SITE.JOB", "GIVING UP");
      },
      0);
  store("SITE.JOB", {{13, "GB0010001"}});
  host::ScriptOptions o;
  o.application = "MAINLINE.CONTROL";
  // The script run must not be reported as completed.
  const host::ScriptRun r = host::runScript(o, "FUNCTION V\nID SITE.JOB\nCOMMAND VER\nLEAVE\n");
  EXPECT_FALSE(r.outcome.completed());
  mv::crt(Var("AFTER THE END"));
  const std::string captured = readable(read("&COMO&", "SITE.JOB-" + H().TNO.str() + "-20221003-130405"));
  EXPECT_NE(captured.find("BEFORE THE END"), std::string::npos) << captured;
  EXPECT_EQ(captured.find("AFTER THE END"), std::string::npos) << captured;
}

// With no companies, the routine fails the test if called; the output keeps "old" and the next
// task is still set.
TEST_F(MainlineRun, NoCompaniesRunsNothingButWritesAndShows) {
  testsupport::RoutineOverride job("SITE.JOB", [](Var**, int) { FAIL() << "ran"; }, 0);
  store("SITE.JOB", {{30, "20200101"}, {31, "10:00:00"}, {32, "old"}});
  verify("SITE.JOB");
  EXPECT_EQ(field("SITE.JOB", 32), "old");
  EXPECT_EQ(host::uiEvents("EB.SET.NEXT.TASK").size(), 1u);
}

// Running a routine by name is what nuv call does: the verify runs the
// routine the id names, and a LOG.FILE.ID.RTN, only for a user with the
// command shell, or when the account's settings list the routine.
TEST_F(MainlineRun, AVerifyRunsARoutineOnlyForTheCommandShellOrAListedOne) {
  // The counters show whether either routine was actually called.
  int searched = 0, named = 0;
  testsupport::RoutineOverride search("GSEARCH", [&](Var**, int) { ++searched; }, 0);
  testsupport::RoutineOverride idRoutine("SITE.LOG.ID", [&](Var**, int) { ++named; }, 3);
  store("GSEARCH-ALL", {{13, "GB0010001"}});
  store("MAINLINE.DEMO", {{11, "ANNA]HI"}, {13, "GB0010001"}});
  store("MAINLINE.DEMO-LOG", {{11, "ANNA]HI"}, {13, "GB0010001"}, {14, "&SAVEDLISTS&"}, {15, "OUT"}, {16, "SITE.LOG.ID"}});
  const std::string refusal = " RUNS ONLY FOR A USER WITH COMMAND.SHELL OR WHEN NUV.SETTINGS LISTS IT IN OPERATOR.ROUTINES";
  auto signOnAs = [](const char* user) {
    host::SignOnRequest request;
    request.user = user;
    request.terminal = "7";
    const host::Status s = host::signOn(request);
    ASSERT_TRUE(s.ok()) << s.error;
  };

  // AUTHORISER is refused for GSEARCH and for the log-id routine; neither counter moves and field
  // 30 stays empty.
  signOnAs("AUTHORISER");
  const host::ScriptRun refused = run("MAINLINE.CONTROL", "FUNCTION V\nID GSEARCH-ALL\nLEAVE\n");
  EXPECT_EQ(refused.errors, std::vector<std::string>{"GSEARCH" + refusal});
  const host::ScriptRun logRoutine = verify("MAINLINE.DEMO-LOG");
  ASSERT_FALSE(logRoutine.errors.empty());
  EXPECT_EQ(logRoutine.errors[0], "SITE.LOG.ID" + refusal);
  EXPECT_EQ(searched + named, 0);
  EXPECT_EQ(field("GSEARCH-ALL", 30), "");
  EXPECT_EQ(field("MAINLINE.DEMO-LOG", 30), "");
  // A routine the seeded settings list runs for him.
  const host::ScriptRun listed = verify("MAINLINE.DEMO");
  EXPECT_TRUE(listed.errors.empty()) << listed.errors.at(0);
  EXPECT_NE(field("MAINLINE.DEMO", 32).find("HI ANNA FROM BNK"), std::string::npos);

  // Under INPUTTER both routines run, once each.
  signOnAs("INPUTTER");
  const host::ScriptRun shell = verify("GSEARCH-ALL");
  EXPECT_TRUE(shell.errors.empty()) << shell.errors.at(0);
  verify("MAINLINE.DEMO-LOG");
  EXPECT_EQ(searched, 1);
  EXPECT_EQ(named, 1);
}

// The stored reply "MAYBE" breaks the allowed replies "Y\N", so the commit error is shown and
// nothing runs, leaving field 30 empty.
TEST_F(MainlineRun, CommitErrorsAreShownAndNothingRuns) {
  testsupport::RoutineOverride job("SITE.JOB", [](Var**, int) { FAIL() << "ran"; }, 0);
  store("SITE.JOB", {{4, "Y\\N"}, {11, "MAYBE"}, {13, "GB0010001"}});
  const host::ScriptRun r = verify("SITE.JOB");
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(r.errors[0], "MAYBE - INVALID INPUT");
  EXPECT_EQ(field("SITE.JOB", 30), "");
  EXPECT_EQ(host::uiEvents("DISPLAY.MESSAGE").back().args[1], Var("1"));
}

}  // namespace
