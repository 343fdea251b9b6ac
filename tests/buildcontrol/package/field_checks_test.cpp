// BCON.CHECK.FIELDS called directly with AF, AV, AS, COMI and R.NEW set: the
// early return, one table per kind of field row, the select command, the
// defaults and the release-directory creation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/prompts.h"
#include "package_fixture.h"

using packagetest::marks;
using packagetest::readable;
using mv::Var;
namespace pkgfield = nuv::package::pkgfield;

namespace {

// Each case calls BCON.CHECK.FIELDS for one field position and compares the readable E and the
// resulting COMI, so the routine is judged only by what it leaves in E, COMI, R.NEW and the shared
// slots.
class FieldChecks : public packagetest::PackageTest {
 protected:
  // One case: the ACTION, the position (af, av, as) and COMI handed to check, fields written into
  // R.NEW beforehand, the expected E and the expected COMI.
  struct Row {
    const char* name;
    const char* action;
    long af, av, as;
    const char* comi;
    std::vector<std::pair<long, const char*>> fields;  // R.NEW before
    const char* e;                                     // E after, readably
    const char* comiAfter;                             // nullptr: unchanged
  };
  // Every row starts from an empty record with the field definitions run again, so no value or
  // no-input mark from an earlier row reaches the next one.
  void runRows(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      record("");
      call("BCON.FIELD.DEFINITIONS");
      set(pkgfield::kAction, r.action);
      // These values go straight into R.NEW without being checked, so only the field at af is
      // judged.
      for (const auto& [f, v] : r.fields) set(f, v);
      EXPECT_EQ(check(r.af, r.comi, r.av, r.as), r.e);
      // comiAfter may be nullptr, and then the typed COMI is the expected value.
      EXPECT_EQ(comi(), r.comiAfter ? r.comiAfter : r.comi);
    }
  }
  // Counts the REFRESH.FIELD events recorded since the last clear, so a rise of one means the
  // screen was redrawn once.
  long refreshes() { return static_cast<long>(host::uiEvents("REFRESH.FIELD").size()); }
};

// A value of a field the ACTION does not use is not judged at all.
TEST_F(FieldChecks, FieldsOutsideTheActionAreNotChecked) {
  // Field 11 is judged against this list of allowed locations: "/elsewhere" lies outside
  // "/opt/lib" and is refused, even under RELEASE, because field 11 is common to every action.
  toolkittest::EnvVar lib("VRKOBJECTLIST", "/opt/lib");
  runRows({
      {"19 under RELEASE", "RELEASE", 19, 2, 0, "", {}, "", nullptr},
      {"19 under SAVE", "SAVE", 19, 2, 0, "", {}, "EB-INPUT.MISSING", nullptr},
      {"11 under RELEASE (a common field)", "RELEASE", 11, 1, 0, "/elsewhere", {},
       "EB-BCON.PATH.NOT.PART.OF.ENV^/elsewhere]VRKOBJECTLIST", nullptr},
      {"18 under SAVE", "SAVE", 18, 0, 0, "BROWSER", {}, "", nullptr},
      {"18 under RELEASE", "RELEASE", 18, 0, 0, "BROWSER", {}, "EB-BCON.OFS.SRC.TYPE.MUST.BE.ORVANE", nullptr},
      {"any field under HOLD", "HOLD", 7, 2, 0, "", {}, "", nullptr},
  });
  // HOLD typed into field 3 changes no state.
  record("");
  set(pkgfield::kAction, "SAVE");
  // The third value of field 5's T entry holds its no-input mark; entering HOLD must leave that
  // mark and COMI as they were.
  H().T(pkgfield::kSavePath).replace(3, Var("NOINPUT"));
  EXPECT_EQ(check(pkgfield::kAction, "HOLD"), "");
  EXPECT_TRUE(noInput(pkgfield::kSavePath));
  EXPECT_EQ(comi(), "HOLD");
}

TEST_F(FieldChecks, ProgramLines) {
  runRows({
      {"7 empty on line 1", "SAVE", 7, 1, 0, "", {}, "", nullptr},
      {"7 empty on line 2", "SAVE", 7, 2, 0, "", {}, "EB-INPUT.MISSING", nullptr},
      {"7 a path", "SAVE", 7, 1, 0, "../BP", {}, "EB-BCON.NAME.CHARACTER^PROGRAM.BP]/", nullptr},
      {"7 dots", "SAVE", 7, 1, 0, "..", {}, "EB-BCON.NAME.DOTS^PROGRAM.BP", nullptr},
      {"10 takes the line's program file", "PGM.RELEASE", 10, 2, 0, "", {{7, "A.BP]B.BP"}}, "", "B.BP"},
      {"10 and 7 empty", "PGM.RELEASE", 10, 1, 0, "", {}, "EB-INPUT.MISSING", nullptr},
      {"10 under RELEASE", "RELEASE", 10, 1, 0, "", {{7, "A.BP"}}, "", "A.BP"},
      {"10 empty under RELEASE without 7", "RELEASE", 10, 1, 0, "", {}, "", nullptr},
      {"10 empty under SAVE", "SAVE", 10, 1, 0, "", {{7, "A.BP"}}, "", nullptr},
      {"10 a blank", "SAVE", 10, 1, 0, "REL BP", {}, "EB-BCON.NAME.CHARACTER^RELEASE.BP]BLANK", nullptr},
  });
}

TEST_F(FieldChecks, PathsAndDirectories) {
  // Under UNIX, fields 11 and 70 turn backslashes into slashes, so "..\x" is stored as "../x".
  toolkittest::EnvVar os("NUV_HOST_OS", "UNIX");
  runRows({
      {"11 separators", "SAVE", 11, 1, 0, "a\\lib", {}, "", "a/lib"},
      {"70 separators", "SAVE", 70, 1, 0, "..\\x", {}, "", "../x"},
      {"70 a quote", "SAVE", 70, 1, 0, "x\"y", {}, "EB-BCON.PATH.CHARACTER^FILES.TO.CREATE]\"", nullptr},
      {"70 in a package area", "SAVE", 70, 1, 0, "../F.BCON.DATA/RELEASE/X", {},
       "FILES.TO.CREATE - ../F.BCON.DATA/RELEASE/X IS, HOLDS OR LIES IN THE BCON.RELEASE.PATH AREA OF GB0010001",
       nullptr},
      {"5 a control character", "SAVE", 5, 0, 0, "a\tb", {}, "EB-BCON.PATH.CHARACTER^SAVE.PATH]CHAR(9)", nullptr},
      {"69 a quote", "SAVE", 69, 1, 0, "V'X", {}, "EB-BCON.PATH.CHARACTER^FILE.VOC.ID]'", nullptr},
      {"77 not checked in field input", "DL.AUTH", 77, 0, 0, "../NOWHERE", {}, "", nullptr},
      // A path the action uses leads to its own package area.
      {"77 under SAVE", "SAVE", 77, 0, 0, "../NOWHERE", {},
       "DL.SAVE.PATH - ../NOWHERE IS NOT THE DL.SAVE.PATH AREA ../F.DL.DATA", nullptr},
      {"77 under SAVE, its area", "SAVE", 77, 0, 0, "../F.DL.DATA", {}, "", nullptr},
      {"5 under SAVE, a release area", "SAVE", 5, 0, 0, "../F.BCON.DATA/RELEASE", {},
       "SAVE.PATH - ../F.BCON.DATA/RELEASE IS NOT THE BCON.SAVE.PATH AREA ../F.BCON.DATA/SAVE", nullptr},
      {"78 under RELEASE, the save area", "RELEASE", 78, 0, 0, "../F.DL.DATA", {},
       "DL.RESTORE.PATH - ../F.DL.DATA IS NOT THE DL.RESTORE.PATH AREA ../F.DL.DATA/DL.RESTORE", nullptr},
      {"78 under DL.RESTORE, its area", "DL.RESTORE", 78, 0, 0, "../F.DL.DATA/DL.RESTORE", {}, "", nullptr},
      {"78 under DL.AUTH, not used", "DL.AUTH", 78, 0, 0, "../acct", {}, "", nullptr},
  });
  {
    // Under NT the change runs the other way: "a/bin" in field 12 becomes "a\bin".
    toolkittest::EnvVar nt("NUV_HOST_OS", "NT");
    runRows({{"12 on NT", "SAVE", 12, 1, 0, "a/bin", {}, "", "a\\bin"}});
  }
  // Outside field input the path type's check runs in the field check.
  C().NUV_BCON_MESSAGE = Var("CROSSVAL");
  // With NUV_BCON_MESSAGE set to "CROSSVAL", the same "../NOWHERE" that field input let through
  // under DL.AUTH is now refused as a missing data directory.
  runRows({{"77 at commit", "DL.AUTH", 77, 0, 0, "../NOWHERE", {}, "EB-BCON.DATA.FILE.MISSING^../NOWHERE", nullptr}});
}

// T1 and DL1 are the only linked records that exist; any other name in fields 19, 23 or 43 gives
// REC.MISS.FILE naming the file it was looked for in.
TEST_F(FieldChecks, LinkedRecords) {
  write("F.LOCAL.TABLE", "T1", marks("x^TABLE ONE"));
  write("F.DL.DEFINE", "DL1", marks("PACK ONE"));
  runRows({
      {"18 not ORVANE", "RELEASE", 18, 0, 0, "BROWSER", {}, "EB-BCON.OFS.SRC.TYPE.MUST.BE.ORVANE", nullptr},
      {"18 missing", "RELEASE", 18, 0, 0, "NOSUCH", {}, "", nullptr},
      {"19 missing under SAVE", "SAVE", 19, 1, 0, "NOPE", {}, "EB-BCON.REC.MISS.FILE^NOPE]F.DL.DEFINE", nullptr},
      {"19 missing under DL.AUTH", "DL.AUTH", 19, 1, 0, "NOPE", {}, "EB-BCON.REC.MISS.FILE^NOPE]F.DL.DEFINE", nullptr},
      {"19 missing under DL.RESTORE", "DL.RESTORE", 19, 1, 0, "NOPE", {}, "EB-BCON.REC.MISS.FILE^NOPE]F.DL.DEFINE",
       nullptr},
      {"19 empty line 1 under DL.AUTH", "DL.AUTH", 19, 1, 0, "", {}, "EB-INPUT.MISSING", nullptr},
      {"19 empty line 1 under DL.RESTORE", "DL.RESTORE", 19, 1, 0, "", {}, "EB-INPUT.MISSING", nullptr},
      {"19 empty line 1 under PGM.RELEASE", "PGM.RELEASE", 19, 1, 0, "", {}, "EB-INPUT.MISSING", nullptr},
      {"19 empty line 1 under SAVE", "SAVE", 19, 1, 0, "", {}, "", nullptr},
      {"19 a slash", "SAVE", 19, 1, 0, "A/B", {}, "EB-BCON.NAME.CHARACTER^DL.DEFINE]/", nullptr},
      {"20 lead company", "SAVE", 20, 1, 0, "GB0010001", {}, "", nullptr},
      {"20 consolidation company", "SAVE", 20, 1, 0, "GB0010099", {}, "EB-BCON.INVALID.COMPANY", nullptr},
      {"20 missing company", "SAVE", 20, 1, 0, "NOSUCH", {}, "EB-BCON.INVALID.COMPANY", nullptr},
      {"21 ALL", "SAVE", 21, 1, 0, "ALL", {}, "", nullptr},
      {"22 on another line", "SAVE", 22, 2, 0, "COMPANY", {{22, "COMPANY]X"}}, "EB-DUP.FLD.NAME", nullptr},
      {"22 without local references", "SAVE", 22, 1, 0, "COMPANY", {{22, "COMPANY"}},
       "ST-NO.APP.WITH.LOCAL.REFLINE", nullptr},
      {"23 without an application", "DL.AUTH", 23, 1, 1, "T1", {}, "EB-INP.NOT.ALLOWED", nullptr},
      {"23 twice on a line", "DL.AUTH", 23, 1, 2, "T1", {{22, "APP"}, {23, "T1"}}, "EB-DUP.FLD.NAME", nullptr},
      {"23 its own place", "DL.AUTH", 23, 1, 1, "T1", {{22, "APP"}, {23, "T1"}}, "", nullptr},
      {"23 empty with an application", "DL.AUTH", 23, 1, 1, "", {{22, "APP"}}, "EB-INPUT.MISSING", nullptr},
      {"23 missing under SAVE", "SAVE", 23, 1, 1, "T9", {{22, "APP"}}, "EB-BCON.REC.MISS.FILE^T9]F.LOCAL.TABLE", nullptr},
      {"23 under SAVE", "SAVE", 23, 1, 1, "T1", {{22, "APP"}}, "", nullptr},
      {"43 missing", "SAVE", 43, 1, 0, "NOSUCH", {}, "EB-BCON.REC.MISS.FILE^NOSUCH]F.PGM.FILE", nullptr},
  });
  // Enrichments: the DL description also reaches the screen's list.
  record("");
  set(pkgfield::kAction, "SAVE");
  // The screen list names 19.1 in its second position, so the enrichment of field 19, value 1,
  // lands there in T_ENRI and gives "^PACK ONE".
  H().T_FIELDNO = marks("1^19.1");
  H().T_ENRI = Var("");
  EXPECT_EQ(check(19, "DL1", 1), "");
  EXPECT_EQ(readable(H().COMI_ENRI), "PACK ONE");
  EXPECT_EQ(readable(H().T_ENRI), "^PACK ONE");
  // Field 43 reports an enrichment of its own through COMI.ENRI.
  EXPECT_EQ(check(43, "COMPANY", 1), "");
  EXPECT_EQ(readable(H().COMI_ENRI), "COMPANIES");
}

TEST_F(FieldChecks, SelectCommands) {
  // LIST1 is written into the saved-list file, so "SL-LIST1" can be read while "SL-NOLIST" cannot.
  // The ASSERTs stop the test if that file cannot be used.
  mv::File lists;
  ASSERT_TRUE(mv::openFile("&SAVEDLISTS&", lists).ok());
  ASSERT_TRUE(lists.write(Var("LIST1"), Var("A")).ok());
  runRows({
      {"a saved list", "SAVE", 8, 1, 1, "SL-LIST1-X", {{7, "A.BP"}}, "", nullptr},
      {"a missing list", "SAVE", 8, 1, 1, "SL-NOLIST", {{7, "A.BP"}}, "EB-UNABLE.READ.SELECT.LIST^NOLIST", nullptr},
      {"a list name with a slash", "SAVE", 8, 1, 1, "SL-../X", {{7, "A.BP"}},
       "EB-BCON.NAME.CHARACTER^SELECT.CMD]/", nullptr},
      {"a list after a command", "SAVE", 8, 1, 2, "SL-LIST1", {{7, "A.BP"}, {8, "SELECT A.BP"}},
       "EB-INVALID.INPUT", nullptr},
      {"a command after a list", "SAVE", 8, 1, 2, "WITH X", {{7, "A.BP"}, {8, "SL-LIST1"}},
       "EB-INP.NOT.ALLOWED", nullptr},
      {"a list over several commands", "SAVE", 8, 1, 1, "SL-LIST1", {{7, "A.BP"}, {8, "SELECT\\WITH X"}},
       "EB-BCON.DEL.OTHER.MULT.VALUES.FIRST", nullptr},
      {"no program file", "SAVE", 8, 1, 1, "SELECT A.BP", {}, "EB-BCON.PROGRAM.BP.INPUT.MISSING", nullptr},
      {"empty with a program file", "SAVE", 8, 1, 1, "", {{7, "A.BP"}}, "EB-INPUT.MISSING", nullptr},
      {"a query is not a name", "SAVE", 8, 1, 1, "SELECT A.BP WITH @ID LIKE \"X...\"", {{7, "A.BP"}}, "", nullptr},
  });
  // The mark belongs to field 8 as a whole.
  record("");
  set(pkgfield::kAction, "SAVE");
  set(7, "A.BP]B.BP");
  EXPECT_EQ(check(8, "SL-LIST1", 2, 1), "");
  EXPECT_EQ(H().T(8).extract(8, 1), Var("NOEXPAND"));
  EXPECT_EQ(check(8, "SELECT A.BP", 1, 1), "");
  EXPECT_EQ(H().T(8).extract(8, 1), Var(""));
}

TEST_F(FieldChecks, HistoryViewAndCompanyHandling) {
  runRows({
      {"84 emptied on line 2", "SAVE", 84, 2, 0, "", {{84, "A]B"}}, "EB-INPUT.MISSING", nullptr},
      {"87 emptied on line 2", "SAVE", 87, 2, 0, "", {{87, "A]B"}}, "EB-INPUT.MISSING", nullptr},
  });
  record("");
  set(84, "");
  set(85, "V1]V2");
  set(86, "U1]U2");
  EXPECT_EQ(check(84, "", 1), "");
  EXPECT_EQ(field(85), "]V2");
  EXPECT_EQ(field(86), "]U2");
  set(88, "V1");
  set(89, "U1");
  // Emptying field 87 clears fields 88 and 89 entirely, not just the matching line.
  EXPECT_EQ(check(87, "", 1), "");
  EXPECT_EQ(field(88) + field(89), "");

  // 91 asks during field input and never keeps "Y"; the transaction server
  // keeps it and asks nothing.
  terminal_->answer("N");
  // In field input, "Y" in field 91 prompts, and the "N" answer leaves COMI empty. pendingAnswers
  // of 0 shows the prompt took exactly one answer.
  EXPECT_EQ(check(91, "Y"), "");
  EXPECT_EQ(comi(), "");
  EXPECT_EQ(terminal_->pendingAnswers(), 0u);
  // With ZEHACTIVE set, no prompt is shown and "Y" is kept.
  H().ZEHACTIVE = Var(1);
  EXPECT_EQ(check(91, "Y"), "");
  EXPECT_EQ(comi(), "Y");
  H().ZEHACTIVE = Var("");

  set(103, "YES");
  // "OLD" is copied to NUV_BCON_FUNCTIONALITY, empties field 103 and makes it no-input. "NEW"
  // makes it enterable again but does not bring back "YES".
  EXPECT_EQ(check(102, "OLD"), "");
  EXPECT_EQ(C().NUV_BCON_FUNCTIONALITY, Var("OLD"));
  EXPECT_EQ(field(103), "");
  EXPECT_TRUE(noInput(103));
  EXPECT_EQ(check(102, "NEW"), "");
  EXPECT_FALSE(noInput(103));
  EXPECT_EQ(field(103), "");
  // The field 103 answer is copied into NUV_BCON_DEL_OTHER_COMP_RECS.
  EXPECT_EQ(check(103, "NO"), "");
  EXPECT_EQ(C().NUV_BCON_DEL_OTHER_COMP_RECS, Var("NO"));
}

TEST_F(FieldChecks, DefaultsOfEmptyEntries) {
  toolkittest::EnvVar os("NUV_HOST_OS", "NT");
  // An empty field 73 defaults to "LATEST" under RELEASE and DL.AUTH, but stays empty under SAVE.
  for (const char* action : {"RELEASE", "DL.AUTH", "SAVE"}) {
    SCOPED_TRACE(action);
    record("");
    set(pkgfield::kAction, action);
    EXPECT_EQ(check(73, ""), "");
    EXPECT_EQ(comi(), std::string(action) == "SAVE" ? "" : "LATEST");
  }
  set(79, "");
  // An empty field 79 takes the host OS name, here "NT".
  EXPECT_EQ(check(79, ""), "");
  EXPECT_EQ(comi(), "NT");
  // The screen is redrawn only in field input.
  host::clearUiEvents();
  // Only the field-input call adds a refresh. Under CROSSVAL and under ZEHACTIVE the count stays
  // at one.
  check(79, "");
  EXPECT_EQ(refreshes(), 1);
  C().NUV_BCON_MESSAGE = Var("CROSSVAL");
  check(79, "");
  EXPECT_EQ(refreshes(), 1);
  C().NUV_BCON_MESSAGE = Var("");
  H().ZEHACTIVE = Var(1);
  check(79, "");
  EXPECT_EQ(refreshes(), 1);
}

TEST_F(FieldChecks, DefaultsAfterAnEntry) {
  // A description fills the empty paths and creation flags, and nothing else.
  record("");
  set(76, "N");
  // Entering a description fills the empty fields 77 and 78 with the DL areas and fields 74 and 75
  // with "Y", while the "N" already in field 76 is kept.
  EXPECT_EQ(check(1, "MY PACKAGE"), "");
  EXPECT_EQ(field(77) + "|" + field(78) + "|" + field(74) + field(75) + field(76),
            "../F.DL.DATA|../F.DL.DATA/DL.RESTORE|YYN");

  // Field 80: anything but "Y" becomes "NO"; "Y" clears the log under I and C.
  const char* log[] = {"A", "I", "E", "AGAIN"};
  for (const char* fn : {"I", "C", "V"}) {
    SCOPED_TRACE(fn);
    H().V_FUNCTION = Var(fn);
    set(81, log[0]);
    set(82, log[1]);
    set(83, log[2]);
    set(90, log[3]);
    EXPECT_EQ(check(80, "Y"), "");
    const bool clears = std::string(fn) != "V";
    EXPECT_EQ(field(81) + field(82) + field(83) + field(90), clears ? "" : "AIEAGAIN");
  }
  EXPECT_EQ(check(80, "N"), "");
  EXPECT_EQ(comi(), "NO");
}

// Field 18 with an ORVANE source fills an empty release order.
TEST_F(FieldChecks, ReleaseOrderDefaults) {
  // The built-in order is read from the equates, so the expectation follows that value and does
  // not hard-code it.
  const std::string builtIn = readable(nuv::nuvantisEquate().NUV_BCON_DEFAULT_RELEASE_ORDER);
  const struct {
    const char* name;
    bool loaded;
    const char* param1;
    const char* before;
    std::string after;
  } rows[] = {
      {"no parameter record", false, "", "", builtIn},
      {"a parameter record", true, "VERSION]USER", "", "VERSION]USER"},
      {"a parameter record with an empty field 1", true, "", "", ""},
      {"an order of its own", false, "", "MINE", "MINE"},
  };
  // Field 1 of a loaded parameter record is copied as it is, even when empty. Without a record the
  // built-in order is used, and an order already in field 72 is never replaced.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    record("");
    set(pkgfield::kAction, "RELEASE");
    set(72, r.before);
    Var param("");
    // The second field "BP" keeps the parameter record non-empty, so the case with an empty field
    // 1 still counts as a loaded record.
    if (r.loaded) param = mv::cat(marks(r.param1), mv::FM, "BP");
    C().NUV_BCON_PARAM = param;
    EXPECT_EQ(check(18, "BCON"), "");
    EXPECT_EQ(field(72), r.after);
  }
}

// Field 76 "Y" at the commit of an input function judges the release
// program files by name and makes none: one the account lacks is made by
// the release that copies programs into it.
TEST_F(FieldChecks, ReleaseFilesAreJudgedAtCommitAndNoneIsMade) {
  namespace fs = std::filesystem;
  const fs::path acct = root_.acct();
  // REL.TWO already exists as an ordinary file, and the check must leave it as it is.
  std::ofstream(acct / "REL.TWO") << "in the way\n";
  record("");
  set(pkgfield::kAction, "RELEASE");
  set(10, "REL.ONE]REL.TWO]REL.THREE");
  C().NUV_BCON_MESSAGE = Var("CROSSVAL");
  // At commit, "Y" in field 76 only judges the names in field 10: no file is created, COMI keeps
  // "Y" and AF is still 76.
  EXPECT_EQ(check(76, "Y"), "");
  for (const char* name : {"REL.ONE", "REL.THREE"}) EXPECT_FALSE(fs::exists(acct / name)) << name;
  EXPECT_TRUE(fs::is_regular_file(acct / "REL.TWO"));
  EXPECT_EQ(comi(), "Y");
  EXPECT_EQ(H().AF, Var(76));

  // A value that is not one name is refused.
  set(10, "REL.ONE]REL FOUR");
  // "REL FOUR" holds a blank and is refused under the RELEASE.BP name. No "REL" file appears, so
  // nothing is created before the refusal.
  EXPECT_EQ(check(76, "Y"), "EB-BCON.NAME.CHARACTER^RELEASE.BP]BLANK");
  EXPECT_FALSE(fs::exists(acct / "REL"));
}

}  // namespace
