// Fields 44 and 45: the work set of an open package.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_fixture.h"

using packagetest::marks;
using packagetest::readable;
using mv::Var;
namespace pkgfield = nuv::package::pkgfield;

namespace {

// Fixture: each test starts from an OPEN package of product CORE whose parameter record lists
// ABC.BP and DEF.BP as program files, while XYZ.BP exists and opens but is not listed.
class WorkSet : public packagetest::PackageTest {
 protected:
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    // Each of the three directory files gets a record PROG1, so listed and unlisted files alike
    // open and hold a program to find.
    for (const char* bp : {"ABC.BP", "DEF.BP", "XYZ.BP"}) {
      ASSERT_TRUE(mv::createDirectoryFile(bp).ok());
      mv::File f;
      ASSERT_TRUE(mv::openFile(bp, f).ok());
      ASSERT_TRUE(f.write(Var("PROG1"), Var("* a program")).ok());
    }
    // The CORE product record names the files that belong to the product; VERSION is held in a
    // sub-value of it, which the Files test expects to be accepted.
    write("F.BUILD.CONTROL.PRODUCT", "CORE", marks("CORE^^^^1]2^LOCAL.TABLE]X\\VERSION"));
    parameters("ABC.BP]DEF.BP");
    fresh("OPEN");
  }
  // Rebuilds the parameter record from empty on every call; an empty argument leaves the
  // program-file field unset, so no program file is listed at all.
  void parameters(const std::string& programFiles) {
    C().NUV_BCON_PARAM = Var("");
    if (!programFiles.empty()) C().NUV_BCON_PARAM.replace(nuv::package::bparam::kProgramBp, marks(programFiles));
  }
  // Starts a blank package record, so values set by earlier checks do not carry over into the next
  // action.
  void fresh(const char* action) {
    record("");
    set(pkgfield::kAction, action);
    set(pkgfield::kProduct, "CORE");
  }
};

TEST_F(WorkSet, Files) {
  const std::string notListed = " IS NOT A PROGRAM FILE OF BUILD.CONTROL.PARAMETER";
  // Names ending in BP, BP1 or BP2 are judged as program files and must be listed; BP3 and BPX
  // fall through to host-file validation, and any other name must belong to the product.
  const struct {
    const char *name, *file, *e;
  } rows[] = {
      {"a listed program file", "ABC.BP", ""},
      {"opens, not listed", "XYZ.BP", "XYZ.BP IS NOT A PROGRAM FILE OF BUILD.CONTROL.PARAMETER"},
      {"neither opens nor listed: only that text", "NOPE.BP", "NOPE.BP IS NOT A PROGRAM FILE OF BUILD.CONTROL.PARAMETER"},
      {"BP1 is a program file", "ABC.BP1", "ABC.BP1 IS NOT A PROGRAM FILE OF BUILD.CONTROL.PARAMETER"},
      {"BP2 is a program file", "ABC.BP2", "ABC.BP2 IS NOT A PROGRAM FILE OF BUILD.CONTROL.PARAMETER"},
      {"BP3 is a host file", "ABC.BP3", "EB-INVALID.FILE.NAME"},
      {"BPX is a host file", "BPX", "EB-INVALID.FILE.NAME"},
      {"a file of the product (a sub-value)", "VERSION", ""},
      {"a file outside the product", "LOCAL.REF.TABLE", "EB-BCON.FILE.NOT.DEF.IN.BCON.PROD"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(check(44, r.file, 1), r.e);
  }
  set(pkgfield::kProduct, "");
  // With no product, a file cannot be looked up against one, so even VERSION is refused.
  EXPECT_EQ(check(44, "VERSION", 1), "EB-BCON.MISSING.PROD");
  set(pkgfield::kProduct, "NOPROD");
  EXPECT_EQ(check(44, "VERSION", 1), "RECORD NOPROD MISSING FROM FILE F.BUILD.CONTROL.PRODUCT");
  parameters("");  // no parameter record: every program file is refused
  EXPECT_EQ(check(44, "ABC.BP", 1), "ABC.BP" + notListed);

  // An empty file takes the line above's; on line 1 it stays empty.
  set(44, "ABC.BP]VERSION");
  EXPECT_EQ(check(44, "", 3), "");
  EXPECT_EQ(comi(), "VERSION");
  set(44, "");
  EXPECT_EQ(check(44, "", 1), "");
  EXPECT_EQ(comi(), "");
  // Nothing of the work set is checked under other actions.
  for (const char* action : {"SAVE", "RELEASE"}) {
    // The record is reset under each action, so only the action decides that neither field 44 nor
    // field 45 is checked.
    fresh(action);
    EXPECT_EQ(check(44, "NOPE.BP", 1), "");
    EXPECT_EQ(check(45, "R1", 1), "");
  }
}

TEST_F(WorkSet, Records) {
  const struct {
    const char *name, *files, *records;
    long line;
    const char *record, *e;
  } rows[] = {
      {"a file without a record", "ABC.BP", "", 1, "", "EB-INPUT.MISSING"},
      {"a record without a file", "", "", 1, "PROG1", "EB-BCON.INP.FILE.NAME"},
      {"both empty", "", "", 1, "", ""},
      {"a program", "ABC.BP", "", 1, "PROG1", ""},
      {"a missing program", "ABC.BP", "", 1, "PROG9", "EB-PROGRAM.MISS"},
      {"a program file that does not open", "NOPE.BP", "", 1, "PROG1", "EB-INVALID.FILE.NAME"},
      {"a host record", "COMPANY", "", 1, "GB0010001", ""},
      {"a missing host record", "COMPANY", "", 1, "NOSUCH", "EB-REC.MISS"},
      {"the same record of another file", "ABC.BP]DEF.BP", "PROG1", 2, "PROG1", ""},
      {"the same record of the same file", "ABC.BP]ABC.BP", "PROG1", 2, "PROG1", "EB-DUP"},
      {"three lines, the duplicate last", "ABC.BP]DEF.BP]DEF.BP", "PROG1]PROG1", 3, "PROG1", "EB-DUP"},
      // The scan does not skip the line itself: its own record is a duplicate.
      {"its own line again", "ABC.BP]DEF.BP", "PROG1]PROG1", 1, "PROG1", "EB-DUP"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    set(44, r.files);
    set(45, r.records);
    // Fields 44 and 45 are set together before each check because the duplicate scan pairs each
    // file with the record at the same position.
    EXPECT_EQ(check(45, r.record, r.line), r.e);
  }
  // At commit a deleted record is still found missing, but duplicates are
  // not looked for.
  C().NUV_BCON_MESSAGE = Var("CROSSVAL");
  set(44, "ABC.BP]ABC.BP");
  set(45, "PROG1]PROG1");
  // Under CROSSVAL the same file and record twice pass, but the existence check still runs and
  // refuses PROG9.
  EXPECT_EQ(check(45, "PROG1", 2), "");
  EXPECT_EQ(check(45, "PROG9", 2), "EB-PROGRAM.MISS");
}

}  // namespace
