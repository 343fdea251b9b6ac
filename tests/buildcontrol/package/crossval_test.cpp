// BCON.CROSSVAL: every stored value of every checked field is judged again;
// errors stay at their own positions, normalised values are stored, and the
// host's empty-value and duplicate checks follow on five fields.
#include <gtest/gtest.h>

#include <string>

#include "package_fixture.h"

using packagetest::marks;
using packagetest::readable;
using mv::Var;
namespace pkgfield = nuv::package::pkgfield;

namespace {

class Crossval : public packagetest::PackageTest {
 protected:
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    C().NUV_BCON_MESSAGE = Var("CROSSVAL");
    record("");
    set(pkgfield::kDesc, "PACKAGE");
    set(pkgfield::kAction, "SAVE");
    set(pkgfield::kSavePath, "../F.BCON.DATA/SAVE");
  }
  std::string crossval() {
    H().END_ERROR = Var("");
    H().T_ETEXT = Var("");
    call("BCON.CROSSVAL");
    return readable(H().T_ETEXT);
  }
  std::string errorAt(long f) { return readable(H().T_ETEXT.extract(f)); }
};

TEST_F(Crossval, ErrorsStayAtTheirPositionsAndNormalisedValuesAreStored) {
  toolkittest::EnvVar os("NUV_HOST_OS", "UNIX");
  set(pkgfield::kProgramBp, "A.BP]");     // line 2 empty: refused at 7.2
  set(pkgfield::kSelectCmd, "]SL-NONE");  // line 2 names no program file: refused at 8.2.1
  H().R_NEW(pkgfield::kVrkdevLib) = Var("x\\lib");  // normalised on UNIX
  crossval();
  EXPECT_EQ(H().END_ERROR, Var("Y"));
  EXPECT_EQ(readable(H().T_ETEXT.extract(pkgfield::kProgramBp)), "]INPUT MISSING");
  EXPECT_EQ(readable(H().T_ETEXT.extract(pkgfield::kSelectCmd)), "INPUT MISSING]INPUT THE PROGRAM FILE FIRST");
  EXPECT_EQ(field(pkgfield::kVrkdevLib), "x/lib");
  EXPECT_EQ(field(pkgfield::kProgramBp), "A.BP]");  // a refused position keeps its value
}

// An empty checked multi-valued field is judged once, with an empty value.
TEST_F(Crossval, AnEmptyFieldIsJudgedOnce) {
  set(pkgfield::kAction, "PGM.RELEASE");
  crossval();
  EXPECT_EQ(errorAt(pkgfield::kDlDefine), "INPUT MISSING");
  EXPECT_EQ(errorAt(pkgfield::kReleaseBp), "INPUT MISSING");
}

TEST_F(Crossval, EmptyAndRepeatedValuesOfTheListFields) {
  // Under RELEASE field 19 is not judged by the field check, so only the
  // checks after the loop speak for it.
  const struct {
    const char* action;
    long field;
    const char* values;
    bool reported;
  } rows[] = {
      {"DL.AUTH", pkgfield::kVrkdevLib, "/a]/a", true},  {"DL.AUTH", pkgfield::kVrkdevLib, "/a]]/b", true},
      {"DL.AUTH", pkgfield::kVrkdevBin, "/a]/a", true},  {"DL.AUTH", pkgfield::kVrkdevBin, "/a]]/b", true},
      {"RELEASE", pkgfield::kDlDefine, "D1]D1", true}, {"RELEASE", pkgfield::kDlDefine, "D1]]D2", false},
  };
  write("F.DL.DEFINE", "D1", Var("ONE"));
  write("F.DL.DEFINE", "D2", Var("TWO"));
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.field) + " " + r.values);
    set(pkgfield::kAction, r.action);
    set(pkgfield::kVrkdevLib, "");
    set(pkgfield::kVrkdevBin, "");
    set(pkgfield::kDlDefine, "");
    set(r.field, r.values);
    crossval();
    EXPECT_EQ(!errorAt(r.field).empty(), r.reported) << errorAt(r.field);
  }
}

}  // namespace
