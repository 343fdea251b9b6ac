// BCON.CHECK.RECORD: the record prepared for input, verification or display.
#include <gtest/gtest.h>

#include <string>

#include "package_fixture.h"

using packagetest::marks;
using packagetest::readable;
using mv::Var;
namespace pkgfield = nuv::package::pkgfield;

namespace {

class RecordCheck : public packagetest::PackageTest {
 protected:
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    record("");
    set(pkgfield::kDesc, "PACKAGE");
    set(pkgfield::kAction, "OPEN");  // no state of its own touches the paths
    C().NUV_BCON_PARAM = Var("");
    C().NUV_BCON_MESSAGE = Var("DUMMY");
  }
  std::string checkRecord(const char* function) {
    H().V_FUNCTION = Var(function);
    H().E = Var("");
    H().ETEXT = Var("");
    call("BCON.CHECK.RECORD");
    return readable(H().E);
  }
  std::string paths() { return field(5) + "|" + field(77) + "|" + field(78); }
};

TEST_F(RecordCheck, NewInputTakesThePaths) {
  EXPECT_EQ(checkRecord("I"), "");
  EXPECT_EQ(paths(), "../F.BCON.DATA/SAVE|../F.DL.DATA|../F.DL.DATA/DL.RESTORE");
  // A parameter record gives its fields as they are, also when empty.
  C().NUV_BCON_PARAM = marks("^^^^^../S^^^../D");
  set(5, "");
  set(77, "");
  set(78, "");
  EXPECT_EQ(checkRecord("I"), "");
  EXPECT_EQ(paths(), "../S||../D");
  // One path already given: none is touched.
  set(5, "");
  set(77, "../MINE");
  set(78, "");
  EXPECT_EQ(checkRecord("I"), "");
  EXPECT_EQ(paths(), "|../MINE|");
  // C re-applies the states but never defaults.
  set(77, "");
  set(pkgfield::kAction, "RELEASE");
  EXPECT_EQ(checkRecord("C"), "");
  EXPECT_EQ(paths(), "||");
  EXPECT_TRUE(noInput(pkgfield::kProgramBp));
}

TEST_F(RecordCheck, OneSavedListMarksFieldEight) {
  for (const char* select : {"SL-MYLIST", "SL-MYLIST]SELECT X"}) {
    SCOPED_TRACE(select);
    set(pkgfield::kSelectCmd, select);
    EXPECT_EQ(checkRecord("C"), "");
    EXPECT_EQ(H().T(8).extract(8, 1), Var(std::string(select).find(']') != std::string::npos ? "" : "NOEXPAND"));
  }
}

TEST_F(RecordCheck, VerificationRefusals) {
  set(pkgfield::kReleaseBp, "REL.BP");
  set(pkgfield::kAction, "PGM.RELEASE");
  H().ZEHACTIVE = Var(1);
  H().OFS_SOURCE_REC = marks("B^SESSION");
  EXPECT_EQ(checkRecord("V"), "EB-BCON.CANT.REL.PGM.IN.BROWSER");
  set(90, "REL.PROGRAM");
  EXPECT_EQ(checkRecord("V"), "");
  set(90, "");
  H().OFS_SOURCE_REC = marks("B^ORVANE");
  EXPECT_EQ(checkRecord("V"), "");
  // A never-stored record: its own refusal replaces the browser one.
  H().OFS_SOURCE_REC = marks("B^SESSION");
  set(pkgfield::kDesc, "");
  EXPECT_EQ(checkRecord("V"), "EB-BCON.CANNOT.VERIFY.NEW.RECORD");
  EXPECT_EQ(H().MESSAGE, Var("REPEAT"));
  // A held package refuses input and display, not verification.
  H().ZEHACTIVE = Var("");
  set(pkgfield::kDesc, "PACKAGE");
  set(pkgfield::kAction, "HOLD");
  for (const char* fn : {"I", "C", "S"}) EXPECT_EQ(checkRecord(fn), "EB-BCON.FUNC.NOT.ALLWD.FOR.HELD.REC") << fn;
  EXPECT_EQ(checkRecord("V"), "");
}

// Compiled programs run with the whole account: only an operator with the
// command shell verifies a release that still has them to compile.
TEST_F(RecordCheck, ReleasingProgramsNeedsTheCommandShell) {
  const std::string refused = "EB-BCON.PGM.RELEASE.NEEDS.COMMAND.SHELL^AUTHORISER";
  const struct {
    const char* action;
    const char* programBp;
    const char* relStage;
    const char* operatorId;
    std::string error;
  } rows[] = {
      {"RELEASE", "SITE.BP", "", "AUTHORISER", refused},
      {"PGM.RELEASE", "SITE.BP", "", "AUTHORISER", refused},
      {"RELEASE", "A.BP]SITE.BP", "REL.FILES.TO.CREATE]REL.DL.DEFINE", "AUTHORISER", refused},
      // A program release compiles whatever REL.STAGE says.
      {"PGM.RELEASE", "SITE.BP", "REL.PROGRAM", "AUTHORISER", refused},
      {"RELEASE", "SITE.BP", "", "INPUTTER", ""},
      {"PGM.RELEASE", "SITE.BP", "", "INPUTTER", ""},
      // No programs, or the programs already released by an earlier verification.
      {"RELEASE", "", "", "AUTHORISER", ""},
      {"RELEASE", "SITE.BP", "REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM", "AUTHORISER", ""},
      {"SAVE", "SITE.BP", "", "AUTHORISER", ""},
      {"DL.RESTORE", "SITE.BP", "", "AUTHORISER", ""},
      {"RELEASE", "SITE.BP", "", "NORIGHTS", "EB-BCON.PGM.RELEASE.NEEDS.COMMAND.SHELL^NORIGHTS"},
      {"RELEASE", "SITE.BP", "", "NO.SUCH.USER", "EB-BCON.PGM.RELEASE.NEEDS.COMMAND.SHELL^NO.SUCH.USER"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.action) + " " + r.programBp + " " + r.relStage + " " + r.operatorId);
    set(pkgfield::kAction, r.action);
    set(pkgfield::kProgramBp, r.programBp);
    set(pkgfield::kRelStage, r.relStage);
    H().OPERATOR = Var(r.operatorId);
    EXPECT_EQ(checkRecord("V"), r.error);
  }
  // Only a verification is refused.
  set(pkgfield::kAction, "RELEASE");
  set(pkgfield::kRelStage, "");
  H().OPERATOR = Var("AUTHORISER");
  for (const char* fn : {"I", "C", "S"}) EXPECT_EQ(checkRecord(fn), "") << fn;
  // The attribute taken away counts at once.
  Var user = read("F.USER", "INPUTTER");
  user.replace(8, Var(""));
  write("F.USER", "INPUTTER", user);
  H().OPERATOR = Var("INPUTTER");
  EXPECT_EQ(checkRecord("V"), "EB-BCON.PGM.RELEASE.NEEDS.COMMAND.SHELL^INPUTTER");
}

TEST_F(RecordCheck, VerificationTakesTheCompanyHandlingAndTheLeadCompanies) {
  Var param("");
  param.replace(14, Var("NEW"));
  param.replace(15, Var("YES"));
  C().NUV_BCON_PARAM = param;
  set(103, "NO");
  // Two companies point to themselves, one elsewhere.
  Var company = read("F.COMPANY", "GB0010001");
  company.replace(64, Var("GB0010001"));
  write("F.COMPANY", "GB0010001", company);
  company = read("F.COMPANY", "GB0010002");
  company.replace(64, Var("GB0010001"));
  write("F.COMPANY", "GB0010002", company);
  company = read("F.COMPANY", "GB0010099");
  company.replace(64, Var("GB0010099"));
  write("F.COMPANY", "GB0010099", company);
  EXPECT_EQ(checkRecord("V"), "");
  EXPECT_EQ(field(102) + field(103), "NEWYES");
  EXPECT_EQ(C().NUV_BCON_FUNCTIONALITY.str() + C().NUV_BCON_DEL_OTHER_COMP_RECS.str(), "NEWYES");
  EXPECT_EQ(readable(C().NUV_BCON_ALL_COMPANY_IDS), "GB0010001^GB0010099");
  EXPECT_EQ(readable(C().NUV_BCON_ALL_COMPANY_MNES), "BNK^CON");
}

}  // namespace
