// BUILD.CONTROL.CLOSE: a package's work set becomes its packs, saved lists
// and fields; the checks before it, and what a failed or declined close
// leaves untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "mv/clock.h"
#include "mv/conv.h"
#include "mv/unwind.h"
#include "package_fixture.h"

using packagetest::marks;
using packagetest::readable;
using mv::Var;
namespace pkgfield = nuv::package::pkgfield;

namespace {

// Packs are records of this file, keyed by pack ids such as NUVDEV1-PKG-1.A.
constexpr char kPacks[] = "F.DL.DEFINE";
// Saved lists go here; the last test deletes its folder so that opening it fails.
constexpr char kLists[] = "&SAVEDLISTS&";
// The operator's record: open() puts the open package ids after five "^", and a close is expected
// to drop the closed id, deleting the record once none is left.
constexpr char kUsers[] = "F.BUILD.CONTROL.USER.CONCAT";

// Runs BUILD.CONTROL.CLOSE in this process for INPUTTER on terminal 7, with the operator's answers
// scripted on a headless terminal.
class PackageClose : public packagetest::PackageTest {
 protected:
  // Each test starts from product PROD1, the company's parameter record and PKG-1 open with action
  // CLOSE; a test that needs other values rewrites them after this.
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    // "V" is the verification; the ordered-checks test shows a failed check there throws
    // mv::Unwind, while under "I" it only leaves a remark.
    H().V_FUNCTION = Var("V");
    H().OPERATOR = Var("INPUTTER");
    // TNO and OPERATOR make the "7_INPUTTER" stamp expected in pack fields 30 and 32.
    H().TNO = Var("7");
    // 14 MAR 2024 09:05.
    mv::useFixedClock(mv::iconv(Var("14 MAR 2024"), Var("D")).toInt(), 9 * 3600 + 5 * 60 + 30);
    // Suffixes A, B, C: a BP file in row 1, a file in two rows.
    write("F.BUILD.CONTROL.PRODUCT", "PROD1",
          marks("^MNE^^^A]B]C^CUSTOMER\\DEV.BP]VERSION]OTHER.BP\\VERSION"));
    // Program files DEV.BP and OTHER.BP pair by position with libraries L1, L2 and bins B1, B2, so
    // a close whose release file is OTHER.BP takes L2 and B2.
    write("F.BUILD.CONTROL.PARAMETER", H().ID_COMPANY.str(), marks("^DEV.BP]OTHER.BP^^L1]L2^B1]B2"));
    open("PKG-1");
    record("");
    set(pkgfield::kAction, "CLOSE");
    set(pkgfield::kProduct, "PROD1");
  }
  // A non-empty `others` must end in "]" to stay apart from `id`, as "PKG-0]" does.
  void open(const std::string& id, const std::string& others = "") {
    write(kUsers, "INPUTTER", marks("^^^^^" + others + id));
    // ID_NEW is the package the close acts on; the "not on the list" row sets it to an id the user
    // record lacks.
    H().ID_NEW = Var(id);
  }
  void workSet(const std::string& files, const std::string& records) {
    set(pkgfield::kWsFileName, files);
    set(pkgfield::kWsRecordName, records);
  }
  // Runs the close with the operator's answer; returns what was shown.
  std::string close(const char* answer = "Y") {
    // A null answer scripts nothing; any scripted answer the close leaves unread fails the check
    // just after the call.
    if (answer) terminal_->answer(answer);
    // Cleared first so that asked() and the returned text see only this run.
    terminal_->clearTranscript();
    call("BUILD.CONTROL.CLOSE");
    EXPECT_EQ(terminal_->pendingAnswers(), 0u);
    return terminal_->transcript();
  }
  // This is the confirmation prompt; its absence means the close stopped before asking.
  bool asked() { return terminal_->transcript().find("WILL BE REMOVED FROM") != std::string::npos; }
  // Reads the record as written to F.BUILD.CONTROL, not the one in memory.
  std::string stored(long f) { return readable(read("F.BUILD.CONTROL", H().ID_NEW.str()).extract(f)); }
  std::string pack(const std::string& id, long f) { return readable(read(kPacks, id).extract(f)); }
  std::string list(const std::string& id) { return readable(read(kLists, id)); }
  // A failed remove is ignored, so removing an absent record passes.
  static void removeRecord(const std::string& file, const std::string& id) {
    mv::File f;
    ASSERT_TRUE(host::openHostFile(file, f).ok()) << file;
    (void)f.remove(Var(id));
  }
};

TEST_F(PackageClose, TheWorkSetIsClassifiedIntoPacksListsAndFields) {
  // Files and records pair by position: DEV.BP>NUV.PROG1, OTHER.BP>P1, VERSION>CUSTOMER,NUV,
  // X.BP1>R1, CUSTOMER>A*B, OTHER.BP>Q*R, OTHER.BP>P1.
  workSet("DEV.BP]OTHER.BP]VERSION]X.BP1]CUSTOMER]OTHER.BP]OTHER.BP",
          "NUV.PROG1]P1]CUSTOMER,NUV]R1]A*B]Q*R]P1");
  close();
  // Row 1 holds DEV.BP, so it packs; OTHER.BP (row 3 only) is a program
  // item; "A*B" is cut at "*" in the pack.
  EXPECT_EQ(pack("NUVDEV1-PKG-1.A", 9), "DEV.BP]CUSTOMER");
  EXPECT_EQ(pack("NUVDEV1-PKG-1.A", 10), "NUV.PROG1]A");
  EXPECT_EQ(pack("NUVDEV1-PKG-1.A", 1), "DL DEFINE PACK.1 FOR MNE");
  EXPECT_EQ(pack("NUVDEV1-PKG-1.A", 2), "DL.DEFINE PACK.1");
  EXPECT_EQ(pack("NUVDEV1-PKG-1.B", 9), "VERSION");
  EXPECT_EQ(pack("NUVDEV1-PKG-1.B", 10), "CUSTOMER,NUV");
  // Row C holds OTHER.BP and VERSION, but OTHER.BP is a program item and VERSION is already in B,
  // so no pack C is expected.
  EXPECT_FALSE(exists(kPacks, "NUVDEV1-PKG-1.C"));
  const Var packRecord = read(kPacks, "NUVDEV1-PKG-1.B");
  EXPECT_EQ(readable(packRecord.extract(5)), "S");
  EXPECT_EQ(readable(packRecord.extract(30)), "7_INPUTTER");
  // YYMMDDHHMM from the fixed clock: 24 03 14 09 05, the 30 seconds dropped.
  EXPECT_EQ(readable(packRecord.extract(31)), "2403140905");
  EXPECT_EQ(readable(packRecord.extract(32)), "7_INPUTTER");
  EXPECT_EQ(packRecord.extract(33), H().ID_COMPANY);
  // Lists keep whole names and every repeat; "-" in the id becomes ".".
  EXPECT_EQ(list("PKG.1.OTHER.BP"), "P1^Q*R^P1");
  // Every pair is kept in input order, including X.BP1>R1, which neither pack takes.
  EXPECT_EQ(list("PKG.1"),
            "DEV.BP>NUV.PROG1^OTHER.BP>P1^VERSION>CUSTOMER,NUV^X.BP1>R1^CUSTOMER>A*B^OTHER.BP>Q*R^OTHER.BP>P1");
  const std::string company = H().ID_COMPANY.str();
  // OTHER.BP is the only program file outside row 1; its list id gives the select command "SL-" +
  // id.
  EXPECT_EQ(stored(pkgfield::kProgramBp), "OTHER.BP");
  EXPECT_EQ(stored(pkgfield::kSelectCmd), "SL-PKG.1.OTHER.BP");
  EXPECT_EQ(stored(pkgfield::kReleaseBp), "OTHER.BP");
  EXPECT_EQ(stored(pkgfield::kDlDefine), "NUVDEV1-PKG-1.A]NUVDEV1-PKG-1.B");
  EXPECT_EQ(stored(pkgfield::kFromCompany), company + "]" + company);
  // L2 and B2 are the second values, where OTHER.BP stands in the parameter's program files.
  EXPECT_EQ(stored(pkgfield::kVrkdevLib), "L2");
  EXPECT_EQ(stored(pkgfield::kVrkdevBin), "B2");
  EXPECT_EQ(stored(pkgfield::kWsFileName) + stored(pkgfield::kWsRecordName), "");
  // The work set is cleared in memory as well as in the stored record.
  EXPECT_EQ(field(pkgfield::kWsFileName), "");
  // It was the operator's only open package.
  EXPECT_FALSE(exists(kUsers, "INPUTTER"));
}

// An id beginning NUVDEV1 is kept whole, any other gets "NUVDEV1-" first; LOCAL.TABLE is in row 3,
// so its pack is .C and "PACK.3", and row B, with no item, gets none.
TEST_F(PackageClose, PackIdsFollowTheSiteCodeAndPacksKeepTheirPositions) {
  const struct {
    const char* id;
    const char* packs;
  } rows[] = {
      {"NUVDEV1PKG", "NUVDEV1PKG.A]NUVDEV1PKG.C"},
      {"NUVDEV2PKG", "NUVDEV1-NUVDEV2PKG.A]NUVDEV1-NUVDEV2PKG.C"},
  };
  write("F.BUILD.CONTROL.PRODUCT", "PROD1", marks("^MNE^^^A]B]C^CUSTOMER]VERSION]LOCAL.TABLE"));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    open(r.id);
    record("");
    set(pkgfield::kProduct, "PROD1");
    workSet("LOCAL.TABLE]CUSTOMER", "T1]C1");
    close();
    EXPECT_EQ(stored(pkgfield::kDlDefine), r.packs);
    // The second value is the C pack.
    const std::string last = Var(r.packs).field("]", 2).str();
    EXPECT_EQ(pack(last, 1), "DL DEFINE PACK.3 FOR MNE");
    EXPECT_EQ(pack(last, 9), "LOCAL.TABLE");
  }
}

TEST_F(PackageClose, FieldsAlreadyFilledAndEmptyOutcomes) {
  const struct {
    const char* name;
    const char* files;
    const char* records;
    const char* before;  // fields 7, 8, 10, 19, 20, 11, 12 joined by "|"
    const char* after;
  } rows[] = {
      {"7 and 8 kept, 10 replaced", "OTHER.BP", "P", "OLD.BP|SL-OLD|OLD.BP|||X|Y", "OLD.BP|SL-OLD|OTHER.BP|||L2|B2"},
      {"no program items", "CUSTOMER", "C", "|||||X|Y", "|||NUVDEV1-PKG-1.A|COMPANY|X|Y"},
      {"no pack items, a file the parameters do not list", "NEW.BP", "P",
       "OLD.BP||OLD.BP|OLD.1|OLD.C|X|Y", "OLD.BP|SL-PKG.1.NEW.BP|NEW.BP|||X|Y"},
  };
  const long positions[] = {pkgfield::kProgramBp, pkgfield::kSelectCmd, pkgfield::kReleaseBp, pkgfield::kDlDefine,
                            pkgfield::kFromCompany, pkgfield::kVrkdevLib, pkgfield::kVrkdevBin};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    open("PKG-1");
    record("");
    set(pkgfield::kProduct, "PROD1");
    const Var before(r.before);
    // Fills the seven positions from the "|"-separated text; field numbers start at 1, so i + 1.
    for (long i = 0; i < 7; ++i) set(positions[i], before.field("|", i + 1).str());
    workSet(r.files, r.records);
    close();
    std::string got;
    for (long i = 0; i < 7; ++i) got += (i ? "|" : "") + stored(positions[i]);
    // The COMPANY placeholder becomes the session's company id.
    EXPECT_EQ(got, Var(r.after).change("COMPANY", H().ID_COMPANY.str()).str());
  }
}

// Only CUSTOMER is a pack file here, so all three files are program files.
TEST_F(PackageClose, ProgramFilesWithOtherFoldersAreNamed) {
  write("F.BUILD.CONTROL.PRODUCT", "PROD1", marks("^MNE^^^A^CUSTOMER"));
  workSet("DEV.BP]OTHER.BP]NEW.BP", "P1]P2]P3");
  const std::string shown = close();
  EXPECT_EQ(stored(pkgfield::kVrkdevLib) + " " + stored(pkgfield::kVrkdevBin), "L1 B1");
  EXPECT_NE(shown.find("TAKES THE FOLDERS L1 B1; OTHER FOLDERS IN F.BUILD.CONTROL.PARAMETER: OTHER.BP (L2 B2)"),
            std::string::npos)
      << shown;
  // NEW.BP has no folders in the parameter, so it must not be named with a pair.
  EXPECT_EQ(shown.find("NEW.BP ("), std::string::npos);
}

// A close that closes nothing says why: verified in the package
// application the run ends with the reason (an OFS reply is then a
// refusal naming it); elsewhere the reason is a remark, and E for a check
// that gives an error. Only the operator's own "NO" ends it silently.
TEST_F(PackageClose, ChecksComeInOrderAndAFailedCloseChangesNothing) {
  // Each row breaks one thing in an otherwise good setup; `answer` is what is scripted, and also
  // whether the prompt must appear.
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* answer;  // nullptr: not asked
    const char* reason;  // "": none, the close was declined
    bool error;          // outside the verification E holds the reason too
  } rows[] = {
      {"no parameters", [this] { removeRecord("F.BUILD.CONTROL.PARAMETER", H().ID_COMPANY.str()); },
       nullptr, "RECORD GB0010001 MISSING FROM FILE F.BUILD.CONTROL.PARAMETER", true},
      {"no open packages", [this] { removeRecord(kUsers, "INPUTTER"); }, nullptr,
       "NO REFERENCE FOUND IN F.BUILD.CONTROL.USER.CONCAT FOR INPUTTER", false},
      {"not on the list", [this] { open("PKG-2"); H().ID_NEW = Var("PKG-1"); }, nullptr,
       "BUILD.CONTROL PKG-1 NOT UPDATED IN F.BUILD.CONTROL.USER.CONCAT FOR INPUTTER", false},
      {"declined", [] {}, "NO", "", false},
      {"no product", [this] { set(pkgfield::kProduct, "NOPROD"); }, "Y",
       "RECORD NOPROD MISSING FROM FILE F.BUILD.CONTROL.PRODUCT", true},
      {"no suffixes", [this] { write("F.BUILD.CONTROL.PRODUCT", "PROD1", marks("^MNE")); }, "Y",
       "BUILD.CONTROL PKG-1 NOT CLOSED: PRODUCT PROD1 LISTS NO DATA-LIBRARY SUFFIXES", false},
      {"empty work set", [this] { workSet("", ""); }, "Y", "BUILD.CONTROL PKG-1 NOT CLOSED: ITS WORK SET IS EMPTY",
       false},
      {"no record names", [this] { workSet("DEV.BP", ""); }, "Y",
       "BUILD.CONTROL PKG-1 NOT CLOSED: ITS WORK SET IS EMPTY", false},
      {"a program file given as a path", [this] { workSet("../X/DEV.BP", "P"); }, "Y",
       "PROGRAM FILE ../X/DEV.BP IS A PATH", true},
  };
  // Every row runs both as verification and as input.
  for (const char* function : {"V", "I"}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(function) + ": " + r.name);
      H().V_FUNCTION = Var(function);
      // Rebuilt on each pass because the previous row's arrange changed it.
      write("F.BUILD.CONTROL.PRODUCT", "PROD1", marks("^MNE^^^A^CUSTOMER"));
      write("F.BUILD.CONTROL.PARAMETER", H().ID_COMPANY.str(), marks("^DEV.BP^^L1^B1"));
      open("PKG-1");
      record("");
      set(pkgfield::kProduct, "PROD1");
      workSet("CUSTOMER", "C1");
      r.arrange();
      // Taken after arrange, to show the close leaves the user record as it found it.
      const Var users = read(kUsers, "INPUTTER");
      // Cleared so a reason left by the previous row cannot match.
      H().E = Var("");
      H().TEXT = Var("");
      const bool verified = std::string(function) == "V";
      bool ended = false;
      std::string shown;
      try {
        shown = close(r.answer);
      } catch (const mv::Unwind&) {
        ended = true;
      }
      EXPECT_EQ(asked(), r.answer != nullptr);
      // The run ends only under verification and only with a reason; a declined close returns
      // normally either way.
      EXPECT_EQ(ended, verified && *r.reason);
      if (ended) {
        EXPECT_TRUE(H().TEXT.str().starts_with(r.reason)) << H().TEXT.str();
      } else if (*r.reason) {
        EXPECT_NE(shown.find(r.reason), std::string::npos) << shown;
        // Outside verification E also holds the reason only for rows marked error.
        EXPECT_EQ(H().E.str().starts_with(r.reason), r.error) << H().E.str();
      } else {
        EXPECT_EQ(shown.find("MISSING"), std::string::npos) << shown;
        EXPECT_EQ(H().E.str(), "");
      }
      // Whatever the outcome, no record, pack or list may appear.
      EXPECT_FALSE(exists("F.BUILD.CONTROL", "PKG-1"));
      EXPECT_FALSE(exists(kPacks, "NUVDEV1-PKG-1.A"));
      EXPECT_FALSE(exists(kLists, "PKG.1"));
      EXPECT_EQ(read(kUsers, "INPUTTER"), users);
    }
  }
}

TEST_F(PackageClose, OnlyNoDeclinesAndASecondCloseChangesNothing) {
  // PKG-0 listed before PKG-1 must stay after the close.
  open("PKG-1", "PKG-0]");
  workSet("CUSTOMER", "C1");
  // "N" is not "NO", so this close goes ahead.
  close("N");
  EXPECT_EQ(stored(pkgfield::kDlDefine), "NUVDEV1-PKG-1.A");
  EXPECT_EQ(readable(read(kUsers, "INPUTTER")), "^^^^^PKG-0");
  // Marks the pack so a rewrite by the second close would show.
  write("F.DL.DEFINE", "NUVDEV1-PKG-1.A", Var("KEPT"));
  record("");
  set(pkgfield::kProduct, "PROD1");
  workSet("CUSTOMER", "C2");
  // PKG-1 is no longer listed, so the run ends before the prompt, with no answer scripted.
  EXPECT_THROW(close(nullptr), mv::Unwind);
  EXPECT_NE(H().TEXT.str().find("NOT UPDATED IN"), std::string::npos) << H().TEXT.str();
  EXPECT_EQ(read(kPacks, "NUVDEV1-PKG-1.A"), Var("KEPT"));
}

TEST_F(PackageClose, ASavedListsFileThatDoesNotOpenEndsTheRunFirst) {
  // Removing the folder makes the saved-lists file fail to open.
  std::filesystem::remove_all(std::filesystem::path(root_.acct()) / kLists);
  workSet("CUSTOMER", "C1");
  EXPECT_THROW(close(nullptr), mv::Unwind);
  EXPECT_EQ(H().TEXT.str(), "UNABLE TO OPEN &SAVEDLISTS&");
  // The run ends before any pack is written.
  EXPECT_FALSE(exists(kPacks, "NUVDEV1-PKG-1.A"));
}

}  // namespace
