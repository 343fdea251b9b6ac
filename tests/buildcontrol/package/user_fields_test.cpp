// Fields 25 and 26: the user-field definitions loaded through the save
// engine's SAVE.DICT activity (a stand-in here, keeping the engine's
// contract: line AV from COMI in field input of BUILD.CONTROL, every line
// from the stored names otherwise; the last failing line's text wins).
#include <gtest/gtest.h>

#include <string>

#include "host/prompts.h"
#include "package_fixture.h"
#include "routine_override.h"

using packagetest::marks;
using packagetest::readable;
using mv::Var;
namespace pkgfield = nuv::package::pkgfield;

namespace {

// Stands in for the SAVE.DICT activity and does nothing under any other activity. In field input
// of BUILD.CONTROL (no commit message) only line AV is loaded, with COMI as the name. Otherwise
// each line counted in kSsApplName is loaded with its stored name. The name is located in field 15
// of that line's F.STANDARD.SELECTION record, and fields 16 to 27 at the found position fill the
// twelve fields from kUsrType. A miss blanks them, and for a non-empty name sets the error, which
// a later failing line overwrites.
void saveDict() {
  host::Commons& H = host::commons();
  nuv::NuvantisCommon& C = nuv::nuvantisCommon();
  if (C.NUV_BCON_SAVE_ACTIVITY.str() != "SAVE.DICT") return;
  C.NUV_BCON_ERR_MSG = Var("");
  const bool oneLine = H.APPLICATION.str() == "BUILD.CONTROL" && C.NUV_BCON_MESSAGE.empty();
  // Counts the values: "APPX]APPX" gives 2 lines.
  const long last = oneLine ? H.AV.toInt() : H.R_NEW(pkgfield::kSsApplName).dcount(std::string(1, mv::kValueMark));
  for (long line = oneLine ? H.AV.toInt() : 1; line <= last; ++line) {
    const Var name = oneLine ? H.COMI : H.R_NEW(pkgfield::kUsrFieldName).extract(1, line);
    const Var app = H.R_NEW(pkgfield::kSsApplName).extract(1, line);
    mv::File ss;
    Var rec;
    long pos = 0;
    const bool found = host::openHostFile("F.STANDARD.SELECTION", ss).ok() && ss.read(app, rec).ok() &&
                       rec.locate(name, pos, 15);
    for (long f = 0; f < 12; ++f)
      H.R_NEW(pkgfield::kUsrType + f).replace(1, line, found ? rec.extract(16 + f, pos) : Var(""));
    if (!found && !name.empty())
      C.NUV_BCON_ERR_MSG = mv::cat(name, " IN F.STANDARD.SELECTION - COULD NOT LOAD DICT");
  }
}

class UserFields : public packagetest::PackageTest {
 protected:
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    Var ss;
    ss.replace(15, marks("UF1]UF2"));
    // Fields 16 to 27 hold A<n>]B<n>, so UF2 at position 2 yields B16 in kUsrType and B27 in
    // kUsrRelFile.
    for (long f = 16; f <= 27; ++f) ss.replace(f, marks("A" + std::to_string(f) + "]B" + std::to_string(f)));
    write("F.STANDARD.SELECTION", "APPX", ss);
    record("");
    set(pkgfield::kAction, "SAVE");
    set(pkgfield::kSsApplName, "APPX]APPX");
  }
  testsupport::RoutineOverride save_{"BUILD.CONTROL.SAVE", [](mv::Var**, int) { saveDict(); }, 0};
};

TEST_F(UserFields, TypedNamesLoadTheirOwnLine) {
  // Only the second value of each field is filled; the first stays empty.
  EXPECT_EQ(check(pkgfield::kUsrFieldName, "UF2", 2), "");
  EXPECT_EQ(field(pkgfield::kUsrType), "]B16");
  EXPECT_EQ(field(pkgfield::kUsrRelFile), "]B27");
  EXPECT_EQ(C().NUV_BCON_SAVE_ACTIVITY, Var("SAVE.DICT"));
  // The line's positions 26 to 41 are redrawn.
  const auto refresh = host::uiEvents("REFRESH.FIELD");
  ASSERT_FALSE(refresh.empty());
  EXPECT_EQ(readable(refresh.back().args.at(0)).substr(0, 10), "26.2^27.2^");
  EXPECT_EQ(refresh.back().args.at(0).dcount(std::string(1, mv::kFieldMark)), 16);

  set(pkgfield::kUsrFieldName, "UF1]UF2");
  set(pkgfield::kUsrType, "A15]A16");
  EXPECT_EQ(check(pkgfield::kUsrFieldName, "NOPE", 2), "NOPE IN F.STANDARD.SELECTION - COULD NOT LOAD DICT");
  EXPECT_EQ(field(pkgfield::kUsrType), "A15]");

  EXPECT_EQ(check(pkgfield::kUsrFieldName, "", 2), "EB-INPUT.MISSING");
  set(pkgfield::kSsApplName, "APPX");
  const int loads = save_.calls();
  EXPECT_EQ(check(pkgfield::kUsrFieldName, "UF1", 2), "EB-INP.NOT.ALLOWED");
  EXPECT_EQ(save_.calls(), loads);
}

// At commit every line is judged on its own: a bad line 2 never refuses
// line 1.
TEST_F(UserFields, AtCommitAnErrorStaysOnItsLine) {
  set(pkgfield::kUsrFieldName, "UF1]NOPE");
  C().NUV_BCON_MESSAGE = Var("CROSSVAL");
  EXPECT_EQ(check(pkgfield::kUsrFieldName, "UF1", 1), "");
  EXPECT_EQ(check(pkgfield::kUsrFieldName, "NOPE", 2), "NOPE IN F.STANDARD.SELECTION - COULD NOT LOAD DICT");
  EXPECT_EQ(field(pkgfield::kUsrType), "A16]");
  EXPECT_EQ(C().NUV_BCON_MESSAGE, Var("CROSSVAL"));
}

// Under SAVE the application must have an F.STANDARD.SELECTION record; under DL.AUTH it is not
// checked.
TEST_F(UserFields, ApplicationsNeedASelectionRecordUnderSave) {
  EXPECT_EQ(check(pkgfield::kSsApplName, "APPX"), "");
  EXPECT_EQ(check(pkgfield::kSsApplName, "NOAPP"), "EB-BCON.REC.MISS.FILE^NOAPP]F.STANDARD.SELECTION");
  set(pkgfield::kAction, "DL.AUTH");
  EXPECT_EQ(check(pkgfield::kSsApplName, "NOAPP"), "");
}

}  // namespace
