// BUILD.CONTROL.RUN: which engine activities a verified package runs, in
// which order, with which log flag, what it stamps and how the results are
// shown. The engines and the host's results display are stood in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_fixture.h"
#include "routine_override.h"

using packagetest::marks;
using packagetest::readable;
using mv::Var;
namespace pkgfield = nuv::package::pkgfield;

namespace {

class RunDispatcher : public packagetest::PackageTest {
 protected:
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    H().V_FUNCTION = Var("V");
    H().OPERATOR = Var("INPUTTER");
    H().R_SPF_SYSTEM.replace(8, Var("R24"));
    C().NUV_BCON_MESSAGE = Var("VER");
    record("");
    set(pkgfield::kDesc, "PACKAGE");
  }
  // Each engine call as "ROUTINE ACTIVITY flag".
  std::vector<std::string> calls;
  // Results display requests, as "ENQUIRY" or "TASK" followed by the readable first argument.
  std::vector<std::string> shown;
  void recordCall(const char* routine, const Var& activity) {
    // The flag is read at the moment the engine is called: the trailing "1" or "0" in every
    // expectation is NUV_BCON_UPDATE_PROCESS_INFO during that activity.
    calls.push_back(std::string(routine) + " " + activity.str() + " " + C().NUV_BCON_UPDATE_PROCESS_INFO.str());
  }
  testsupport::RoutineOverride save_{"BUILD.CONTROL.SAVE",
                                     [this](mv::Var**, int) { recordCall("SAVE", C().NUV_BCON_SAVE_ACTIVITY); }, 0};
  testsupport::RoutineOverride release_{
      "BUILD.CONTROL.RELEASE", [this](mv::Var**, int) { recordCall("RELEASE", C().NUV_BCON_REL_ACTIVITY); }, 0};
  testsupport::RoutineOverride close_{"BUILD.CONTROL.CLOSE", [this](mv::Var**, int) { recordCall("CLOSE", Var("")); },
                                      0};
  testsupport::RoutineOverride enquiry_{
      "ENQUIRY.DISPLAY", [this](mv::Var** a, int) { shown.push_back("ENQUIRY " + readable(*a[0])); }, 1};
  testsupport::RoutineOverride nextTask_{
      "EB.SET.NEXT.TASK", [this](mv::Var** a, int) { shown.push_back("TASK " + readable(*a[0])); }, 1};

  // Both lists are cleared so each row sees only its own calls, and every run must leave the
  // update flag at 0, whether it logged or not.
  void run() {
    calls.clear();
    shown.clear();
    call("BUILD.CONTROL.RUN");
    EXPECT_EQ(C().NUV_BCON_UPDATE_PROCESS_INFO, Var(0));
  }
  // Builds the expected engine calls for release activities in the order given, all with the same
  // flag.
  static std::vector<std::string> releases(std::initializer_list<const char*> names, const char* flag) {
    std::vector<std::string> out;
    for (const char* n : names) out.push_back(std::string("RELEASE ") + n + " " + flag);
    return out;
  }
};

// Under V with a commit message each SAVE activity runs logged. One enquiry shows the results
// selected by the package id, and field 87 stays empty because nothing is stamped.
TEST_F(RunDispatcher, SaveRunsTheFiveActivitiesInOrder) {
  set(pkgfield::kAction, "SAVE");
  run();
  EXPECT_EQ(calls, (std::vector<std::string>{"SAVE SAVE.DL.DEFINE 1", "SAVE SAVE.DICT 1", "SAVE CONSOLIDATE 1",
                                             "SAVE PROGRAM 1", "SAVE BUILD.INDEX 1"}));
  EXPECT_EQ(shown, std::vector<std::string>{"ENQUIRY BUILD.CONTROL.RESULTS^@ID^EQ^XYZ1234-PKG"});
  EXPECT_EQ(field(87), "");
}

// Logged, the dispatcher stamps nothing: the release frame stamps the
// release in the write that lists its last activity (the stand-in engine
// here lists none).
TEST_F(RunDispatcher, ReleaseSkipsWhatField90ListsAndLeavesTheStampToTheFrame) {
  // Field 90 lists the activities already run; only the unlisted ones run, always in the fixed
  // order. "the authorisation run" lists only the last activity, and the seven before it still
  // run.
  const struct {
    const char* name;
    const char* stage;
    std::vector<std::string> expected;
  } rows[] = {
      {"nothing run yet", "",
       releases({"REL.FILES.TO.CREATE", "REL.DL.DEFINE", "REL.PROGRAM", "BUILD.NEW.DICT", "REL.DICT",
                 "REL.LOCAL.TABLE", "REL.GEN.TABLE", "AUTH.DL.RESTORE"},
                "1")},
      {"the first three run", "REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM",
       releases({"BUILD.NEW.DICT", "REL.DICT", "REL.LOCAL.TABLE", "REL.GEN.TABLE", "AUTH.DL.RESTORE"}, "1")},
      {"the authorisation run", "AUTH.DL.RESTORE",
       releases({"REL.FILES.TO.CREATE", "REL.DL.DEFINE", "REL.PROGRAM", "BUILD.NEW.DICT", "REL.DICT",
                 "REL.LOCAL.TABLE", "REL.GEN.TABLE"},
                "1")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    set(pkgfield::kAction, "RELEASE");
    set(90, r.stage);
    set(87, "AT OLD");
    set(88, "R23");
    set(89, "SOMEONE");
    // Fields 87 to 89 hold an earlier stamp; a logged release leaves all three untouched.
    run();
    EXPECT_EQ(calls, r.expected);
    EXPECT_EQ(field(87), "AT OLD");
    EXPECT_EQ(field(88), "R23");
    EXPECT_EQ(field(89), "SOMEONE");
    EXPECT_EQ(shown.size(), 1u);
  }
}

// Unlogged (function B), the run whose every stage completed stamps the
// release once; one that stopped at a failed stage stamps nothing and is a
// refusal naming the stage's lines.
TEST_F(RunDispatcher, AnUnloggedReleaseIsStampedOnlyWhenNoStageFailed) {
  // The local override stands in for the release engine during this iteration only, and it fails
  // only at REL.DICT when asked to.
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "a stage fails" : "every stage completes");
    testsupport::RoutineOverride engine{"BUILD.CONTROL.RELEASE",
                                        [this, fails](mv::Var**, int) {
                                          recordCall("RELEASE", C().NUV_BCON_REL_ACTIVITY);
                                          if (fails && C().NUV_BCON_REL_ACTIVITY.str() == "REL.DICT") {
                                            // The failure leaves a note and raises the
                                            // stage-failed flag; the dispatcher then refuses by
                                            // unwinding, with that note as TEXT.
                                            nuv::package::noteLeftUndone(Var("APP1 - REFUSED: NOT TODAY"));
                                            nuv::package::aStageFailed() = true;
                                          }
                                        },
                                        0};
    // Function B is unlogged, so every engine call below carries flag 0.
    H().V_FUNCTION = Var("B");
    set(pkgfield::kAction, "RELEASE");
    set(90, "");
    set(87, "AT OLD");
    set(88, "R23");
    set(89, "SOMEONE");
    bool refused = false;
    calls.clear();
    try {
      call("BUILD.CONTROL.RUN");
    } catch (const mv::Unwind&) {
      refused = true;
    }
    EXPECT_EQ(refused, fails);
    if (fails) {
      // REL.DICT is the last call, so no stage after the failed one ran, and field 88 keeps its
      // old value.
      EXPECT_EQ(calls.back(), "RELEASE REL.DICT 0");
      EXPECT_EQ(H().TEXT.str(), "APP1 - REFUSED: NOT TODAY");
      EXPECT_EQ(field(88), "R23");
    } else {
      // All eight stages ran. The stamp is inserted as a new first value: R24 ahead of R23 in
      // field 88, and the operator ahead of SOMEONE in field 89.
      EXPECT_EQ(calls.size(), 8u);
      EXPECT_EQ(field(88), "R24]R23");
      EXPECT_EQ(field(89), "INPUTTER]SOMEONE");
    }
  }
}

// A release with every activity listed runs none and stamps nothing: its
// answer says so, and what it takes to run it afresh.
TEST_F(RunDispatcher, AReleaseWithNothingLeftRunsNothingAndSaysSo) {
  set(pkgfield::kAction, "RELEASE");
  set(90, "REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]REL.GEN.TABLE]"
          "AUTH.DL.RESTORE");
  set(87, "AT OLD");
  std::vector<std::string> asked;
  // The question is answered Y, and its text is recorded to check what the operator is told.
  testsupport::RoutineOverride ove{"OVE",
                                   [&](mv::Var**, int) {
                                     asked.push_back(H().TEXT.str());
                                     H().TEXT = Var("Y");
                                   },
                                   0};
  run();
  // Nothing runs, and no stage is noted as left undone.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(asked, std::vector<std::string>{"NOTHING LEFT TO RUN; INPUT ACTION=RELEASE AGAIN TO RUN IT AFRESH"});
  EXPECT_EQ(field(87), "AT OLD");
  EXPECT_EQ(readable(nuv::package::leftUndone()), "");
}

// A release runs no activity after one that did not complete: the next
// verification goes on with it.
TEST_F(RunDispatcher, AReleaseStopsAtTheFirstActivityThatDidNotComplete) {
  set(pkgfield::kAction, "RELEASE");
  set(90, "");
  // REL.DL.DEFINE does not complete, so only the first two activities are called; the rest wait
  // for the next verification.
  testsupport::RoutineOverride failing{"BUILD.CONTROL.RELEASE",
                                       [this](mv::Var**, int) {
                                         recordCall("RELEASE", C().NUV_BCON_REL_ACTIVITY);
                                         if (C().NUV_BCON_REL_ACTIVITY.str() == "REL.DL.DEFINE")
                                           nuv::package::aStageFailed() = true;
                                       },
                                       0};
  run();
  EXPECT_EQ(calls, releases({"REL.FILES.TO.CREATE", "REL.DL.DEFINE"}, "1"));
}

TEST_F(RunDispatcher, FunctionsAndSingleActivities) {
  // Function R runs only CONSOLIDATE, unlogged and without results, whatever the action.
  // Single-activity actions map to one release activity. DL.AUTH has no commit message and runs
  // with flag 0. CLOSE calls the close engine with no activity, hence the double space. OPEN, HOLD
  // and an empty action run nothing.
  const struct {
    const char *function, *action, *message;
    std::vector<std::string> expected;
    bool results;
  } rows[] = {
      {"R", "SAVE", "VER", {"SAVE CONSOLIDATE 0"}, false},
      {"R", "CLOSE", "VER", {"SAVE CONSOLIDATE 0"}, false},
      {"R", "RELEASE", "VER", {"SAVE CONSOLIDATE 0"}, false},
      {"B", "PGM.RELEASE", "VER", {"RELEASE REL.PROGRAM 0"}, true},
      {"V", "PGM.RELEASE", "VER", {"RELEASE REL.PROGRAM 1"}, true},
      {"V", "DL.RESTORE", "VER", {"RELEASE REL.DL.DEFINE 1"}, true},
      {"V", "DL.AUTH", "", {"RELEASE AUTH.DL.RESTORE 0"}, true},  // no commit message: no log
      {"V", "CLOSE", "VER", {"CLOSE  1"}, false},
      {"V", "OPEN", "VER", {}, false},
      {"V", "HOLD", "VER", {}, false},
      {"V", "", "VER", {}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.function) + " " + r.action);
    H().V_FUNCTION = Var(r.function);
    C().NUV_BCON_MESSAGE = Var(r.message);
    // Both lists start as LEFT to show that every run empties them, even one that calls no engine.
    C().NUV_BCON_AUTH_FILE_LIST = Var("LEFT");
    C().NUV_BCON_DL_FILES_LIST_FOR_LT = Var("LEFT");
    set(pkgfield::kAction, r.action);
    run();
    EXPECT_EQ(calls, r.expected);
    EXPECT_EQ(shown.size(), r.results ? 1u : 0u);
    EXPECT_EQ(C().NUV_BCON_AUTH_FILE_LIST.str() + C().NUV_BCON_DL_FILES_LIST_FOR_LT.str(), "");
    EXPECT_EQ(field(87), "");
  }
  // "B" still stamps a release.
  H().V_FUNCTION = Var("B");
  set(pkgfield::kAction, "RELEASE");
  run();
  EXPECT_EQ(calls.size(), 8u);
  EXPECT_EQ(field(89), "INPUTTER");
}

// A logged run empties the log unless a release goes on, and PROCESS.ERR
// whenever it runs a stage: the errors are the last run's. A release with
// every stage listed runs none and keeps them.
TEST_F(RunDispatcher, ALoggedRunEmptiesTheLogUnlessAReleaseGoesOn) {
  set(80, "Y");
  // Every release activity is listed, so a RELEASE runs nothing.
  const std::string all = "REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]"
                          "REL.GEN.TABLE]AUTH.DL.RESTORE";
  const struct {
    const char* action;
    std::string stage;
    const char* kept;
  } rows[] = {{"SAVE", "", ""}, {"SAVE", "REL.PROGRAM", "AI"}, {"RELEASE", all, "AIE"}};
  // Answering Y lets the last row past its nothing-left question.
  testsupport::RoutineOverride ove{"OVE", [this](mv::Var**, int) { H().TEXT = Var("Y"); }, 0};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.action) + " " + row.stage);
    set(pkgfield::kAction, row.action);
    set(81, "A");
    set(82, "I");
    set(83, "E");
    set(90, row.stage);
    run();
    EXPECT_EQ(field(81) + field(82) + field(83), row.kept);
  }
  set(pkgfield::kAction, "SAVE");
  // Unlogged, the run empties nothing, and field 81 keeps its A.
  H().V_FUNCTION = Var("B");  // not logged
  set(90, "");
  set(81, "A");
  run();
  EXPECT_EQ(field(81), "A");
}

TEST_F(RunDispatcher, ResultsGoWhereTheClientCanShowThem) {
  set(pkgfield::kAction, "SAVE");
  // TTYPE, whether the server is active, and field 2 of OFS_SOURCE_REC choose the display. An XGUI
  // client and a run with no server both get the enquiry. A server run from SESSION gets
  // EB.SET.NEXT.TASK with the query as space-separated words, and one from ORVANE shows nothing.
  const struct {
    const char *ttype, *source;
    bool server;
    const char* expected;
  } rows[] = {
      {"XGUI", "", true, "ENQUIRY BUILD.CONTROL.RESULTS^@ID^EQ^XYZ1234-PKG"},
      {"", "", false, "ENQUIRY BUILD.CONTROL.RESULTS^@ID^EQ^XYZ1234-PKG"},
      {"", "SESSION", true, "TASK BUILD.CONTROL.RESULTS @ID EQ XYZ1234-PKG"},
      {"", "ORVANE", true, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.expected ? r.expected : "nothing");
    H().TTYPE = Var(r.ttype);
    H().ZEHACTIVE = Var(r.server ? 1 : 0);
    H().OFS_SOURCE_REC = Var("");
    H().OFS_SOURCE_REC.replace(2, Var(r.source));
    run();
    EXPECT_EQ(shown, r.expected ? std::vector<std::string>{r.expected} : std::vector<std::string>{});
  }
}

}  // namespace
