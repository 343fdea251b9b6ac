// BUILD.CONTROL in scripted sessions: which functions it takes, and what a
// commit calls and writes for each function, ACTION and command. The
// cross-validation and the engine's routines are stood in to record what
// they were called with.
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

constexpr char kApp[] = "BUILD.CONTROL";
// Scripts type ID PKG and reach the record stored under this id, which carries the NUVDEV1-
// prefix.
constexpr char kId[] = "NUVDEV1-PKG";

class PackageMain : public packagetest::PackageTest {
 protected:
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    // The parameter record supplies the program BP. clearReadCache makes the session read the
    // newly written record rather than an earlier cached copy.
    store();
    write("F.BUILD.CONTROL.PARAMETER", "GB0010001", marks("^WQ.BP"));
    host::clearReadCache();
  }
  // The stored package, ACTION SAVE.
  void store() {
    // The record is built from scratch on each call, so every table row starts from ACTION SAVE
    // whatever an earlier commit wrote.
    Var rec;
    rec.replace(pkgfield::kDesc, Var("STORED"));
    rec.replace(pkgfield::kMnemonic, Var("PKG"));
    rec.replace(pkgfield::kAction, Var("SAVE"));
    rec.replace(pkgfield::kCreateLib, Var("Y"));
    rec.replace(pkgfield::kCreateBin, Var("Y"));
    rec.replace(pkgfield::kCreateRelBp, Var("Y"));
    rec.replace(pkgfield::kClrProcessLog, Var("NO"));
    write("F.BUILD.CONTROL", kId, rec);
  }
  // "ROUTINE slot6 V$FUNCTION" per call.
  std::vector<std::string> calls;
  bool crossvalFails = false;
  void note(const char* routine) {
    // Each entry records the routine, the NUV.BCON.MESSAGE value and V$FUNCTION at the moment of
    // the call. This is how the rows tell a run under B from its verification under V.
    calls.push_back(std::string(routine) + " " + C().NUV_BCON_MESSAGE.str() + " " + H().V_FUNCTION.str());
  }
  testsupport::RoutineOverride crossval_{"BCON.CROSSVAL",
                                         [this](mv::Var**, int) {
                                           note("CROSSVAL");
                                           if (!crossvalFails) return;
                                           // ETEXT with AF 2 names the failing field.
                                           // STORE.END.ERROR then records the error as the real
                                           // cross-validation would.
                                           H().ETEXT = Var("EB-INPUT.MISSING");
                                           H().AF = Var(2);
                                           mv::call("STORE.END.ERROR", {});
                                         },
                                         0};
  // LOAD, OPEN and RUN only record their calls, so no engine work happens in these tests.
  testsupport::RoutineOverride load_{"BUILD.CONTROL.LOAD", [this](mv::Var**, int) { note("LOAD"); }, 0};
  testsupport::RoutineOverride open_{"BUILD.CONTROL.OPEN", [this](mv::Var**, int) { note("OPEN"); }, 0};
  testsupport::RoutineOverride run_{"BUILD.CONTROL.RUN", [this](mv::Var**, int) { note("RUN"); }, 0};

  host::ScriptRun session(const std::string& script) {
    calls.clear();
    // LEAVE is appended so every script ends the session the same way.
    return run(kApp, script + "LEAVE\n");
  }
};

// In "verify as B" CROSSVAL and LOAD see function V while RUN sees B. HOLD just entered calls
// nothing yet writes. A command other than VAL or VER calls nothing and writes nothing. A failing
// verify stops before RUN.
TEST_F(PackageMain, CommitsByFunctionActionAndCommand) {
  const struct {
    const char* name;
    const char* script;
    bool fails;
    std::vector<std::string> calls;
    bool writes;
  } rows[] = {
      {"input with OPEN", "FUNCTION I\nID PKG\nFIELD ACTION OPEN\nCOMMAND VAL\n", false,
       {"CROSSVAL CROSSVAL I", "OPEN VAL I"}, true},
      {"OPEN is listed even when the commit fails", "FUNCTION I\nID PKG\nFIELD ACTION OPEN\nCOMMAND VAL\n", true,
       {"CROSSVAL CROSSVAL I", "OPEN VAL I"}, false},
      {"HOLD just entered skips the cross-validation", "FUNCTION I\nID PKG\nFIELD ACTION HOLD\nCOMMAND VAL\n", false,
       {}, true},
      {"verify", "FUNCTION V\nID PKG\nCOMMAND VER\n", false, {"CROSSVAL VER V", "LOAD VER V", "RUN VER V"}, true},
      {"verify as B", "FUNCTION B\nID PKG\nCOMMAND VAL\n", false, {"CROSSVAL VAL V", "LOAD VAL V", "RUN VAL B"},
       true},
      {"reverse", "FUNCTION R\nID PKG\nCOMMAND VAL\n", false, {"LOAD VAL R", "RUN VAL R"}, true},
      {"a verify that fails", "FUNCTION V\nID PKG\nCOMMAND VAL\n", true, {"CROSSVAL VAL V", "LOAD VAL V"}, false},
      {"another command", "FUNCTION I\nID PKG\nFIELD ACTION OPEN\nCOMMAND AUT\n", false, {}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The record is restored before each row, since a committed row may have changed the stored
    // ACTION.
    store();
    crossvalFails = r.fails;
    const host::ScriptRun s = session(r.script);
    EXPECT_EQ(calls, r.calls);
    EXPECT_EQ(s.stay.wrote(), r.writes);
  }
  // After a run with B the function is V again.
  session("FUNCTION B\nID PKG\nCOMMAND VAL\n");
  // A B session leaves V$FUNCTION at V once it is over.
  EXPECT_EQ(H().V_FUNCTION, Var("V"));
}

// A commit that only validates never reaches the engine; what it does
// before the write (the open list, the engine's set-up) stays.
TEST_F(PackageMain, AValidatingCommitRunsNothing) {
  const struct {
    const char* name;
    const char* script;
    std::vector<std::string> calls;
  } rows[] = {
      {"verify", "FUNCTION V\nID PKG\nCOMMAND VER\n", {"CROSSVAL VER V", "LOAD VER V"}},
      {"verify as B", "FUNCTION B\nID PKG\nCOMMAND VAL\n", {"CROSSVAL VAL V", "LOAD VAL V"}},
      {"reverse", "FUNCTION R\nID PKG\nCOMMAND VAL\n", {"LOAD VAL R"}},
      {"input with OPEN", "FUNCTION I\nID PKG\nFIELD ACTION OPEN\nCOMMAND VAL\n", {"CROSSVAL CROSSVAL I", "OPEN VAL I"}},
  };
  // validateOnly makes each commit stop at validation. The expected calls match the committing
  // table without RUN, and the OPEN call still happens.
  host::RunOptions validate;
  validate.validateOnly = true;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    store();
    calls.clear();
    const host::ScriptRun s = run(kApp, std::string(r.script) + "LEAVE\n", validate);
    EXPECT_EQ(calls, r.calls);
    // A Validated event must be written, and no Authorised one.
    EXPECT_TRUE(wroteKind(s.stay, host::RecordEvent::Kind::Validated));
    EXPECT_FALSE(wroteKind(s.stay, host::RecordEvent::Kind::Authorised));
  }
}

TEST_F(PackageMain, AHeldPackageIsVerifiedButNotRun) {
  Var rec = read("F.BUILD.CONTROL", kId);
  // Storing ACTION HOLD directly makes the package held before the session begins.
  rec.replace(pkgfield::kAction, Var("HOLD"));
  write("F.BUILD.CONTROL", kId, rec);
  const host::ScriptRun s = session("FUNCTION V\nID PKG\nCOMMAND VAL\n");
  // A held package runs cross-validation and LOAD but never RUN, and the verify still writes.
  EXPECT_EQ(calls, (std::vector<std::string>{"CROSSVAL VAL V", "LOAD VAL V"}));
  EXPECT_TRUE(s.stay.wrote());
  // Input of a held package is refused by the record check.
  const host::ScriptRun i = session("FUNCTION I\nID PKG\n");
  EXPECT_FALSE(i.errors.empty());
  EXPECT_FALSE(i.stay.wrote());
}

TEST_F(PackageMain, RefusedFunctionsAndVerifyClosesTheFields) {
  // Each of these functions is refused at entry, and the last error must say NOT ALLOWED.
  for (const char* fn : {"A", "D", "E", "F", "Q"}) {
    SCOPED_TRACE(fn);
    const host::ScriptRun s = session(std::string("FUNCTION ") + fn + "\n");
    ASSERT_FALSE(s.errors.empty());
    EXPECT_NE(s.errors.back().find("NOT ALLOWED"), std::string::npos) << s.errors.back();
  }
  // Under V a field entry finds nothing to enter.
  const host::ScriptRun v = run(kApp, "FUNCTION V\nID PKG\nCOMMAND VER\nLEAVE\n");
  // After a V session every data field from 1 to kDataFields is marked no-input.
  for (long f = 1; f <= pkgfield::kDataFields; ++f) ASSERT_TRUE(noInput(f)) << f;
  (void)v;
}

TEST_F(PackageMain, LayoutOnlyCallsAndBackgroundProcesses) {
  H().V_FUNCTION = Var("XY");
  // An unrecognised function with V preset to 7 still ends with V at 113, so the layout is defined
  // anyway.
  H().V = Var(7);
  call(kApp);
  EXPECT_EQ(H().V, Var(113));
  H().V_FUNCTION = Var("I");
  // With PHNO set, V keeps its preset 7: the layout is not defined under this call.
  H().PHNO = Var(1);
  H().V = Var(7);
  call(kApp);
  EXPECT_EQ(H().V, Var(7));
}

}  // namespace

namespace {

// Descriptions of the data-library definitions and local tables stand beside
// their keys, a definition's in the operator's language ("" when it has none).
TEST_F(PackageMain, KeysShowTheirDescriptions) {
  // D1's description has two values. R_USER attribute 4 set to 2 picks the second, so 19.1 shows
  // UN; D2 has only one value, so 19.2 shows "".
  write("F.DL.DEFINE", "D1", marks("ONE]UN"));
  write("F.DL.DEFINE", "D2", marks("TWO"));
  write("F.LOCAL.TABLE", "T1", marks("x^TABLE ONE"));
  Var rec = read("F.BUILD.CONTROL", kId);
  rec.replace(pkgfield::kDlDefine, marks("D1]D2"));
  rec.replace(pkgfield::kLocRefTable, Var("APP"));
  rec.replace(pkgfield::kLocalTable, Var("T1"));
  write("F.BUILD.CONTROL", kId, rec);
  H().R_USER.replace(4, Var(2));
  session("FUNCTION V\nID PKG\nCOMMAND VER\n");
  // Finds a field position in T.FIELDNO and returns the T.ENRI entry at the same index. An absent
  // position gives "(not shown)" so it cannot pass for an empty description.
  const auto enrichment = [&](const char* position) {
    long p = 0;
    return H().T_FIELDNO.locate(Var(position), p) ? H().T_ENRI.extract(p).str() : std::string("(not shown)");
  };
  EXPECT_EQ(enrichment("19.1"), "UN");
  EXPECT_EQ(enrichment("19.2"), "");
  EXPECT_EQ(enrichment("23.1.1"), "TABLE ONE");
}

}  // namespace
