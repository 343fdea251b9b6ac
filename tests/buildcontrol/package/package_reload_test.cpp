// Field 6 under ACTION "RELEASE": the reload of a saved package from the
// index record BCON_<id> in its folder of the release area.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "buildcontrol/package_digest.h"
#include "package_fixture.h"

using packagetest::marks;
using packagetest::readable;
using mv::Var;
namespace pkgfield = nuv::package::pkgfield;

namespace {

constexpr char kArea[] = "../F.BCON.DATA/RELEASE";

class PackageReload : public packagetest::PackageTest {
 protected:
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    H().ID_NEW = Var("XYZ1234-PKG");
    Var saved;
    saved.replace(pkgfield::kDesc, Var("SAVED PACKAGE"));
    saved.replace(pkgfield::kAction, Var("SAVE"));
    saved.replace(pkgfield::kProgramBp, Var("A.BP"));
    saved.replace(pkgfield::kReleasePath, Var("../ELSEWHERE"));
    saved.replace(107, Var("AUDIT"));
    folder("XYZ1234-PKG", &saved);
    folder("XYZ1234-EMPTY", nullptr);
    C().NUV_BCON_PARAM = Var("");
    C().NUV_BCON_PARAM.replace(nuv::package::bparam::kFunctionality, Var("NEW"));
    C().NUV_BCON_PARAM.replace(nuv::package::bparam::kDelOtherCompRecs, Var("YES"));
    fresh();
  }
  void folder(const std::string& id, const Var* index) {
    const std::string path = std::string(kArea) + "/" + id;
    ASSERT_TRUE(mv::createDirectoryFile(path).ok());
    if (!index) return;
    mv::File f;
    ASSERT_TRUE(mv::openFile(path, f).ok());
    ASSERT_TRUE(f.write(Var("BCON_" + id), *index).ok());
    ASSERT_TRUE(pkgdigest::writePackageDigest(path, id).ok());  // as every save writes it
  }
  void fresh() {
    record("");
    call("BCON.FIELD.DEFINITIONS");
    set(pkgfield::kAction, "RELEASE");
  }
};

TEST_F(PackageReload, ANewRecordLoadsWithoutAQuestion) {
  EXPECT_EQ(check(pkgfield::kReleasePath, kArea), "");
  EXPECT_EQ(field(pkgfield::kDesc), "SAVED PACKAGE");
  EXPECT_EQ(field(pkgfield::kAction), "RELEASE");
  EXPECT_EQ(field(pkgfield::kProgramBp), "A.BP");
  EXPECT_EQ(field(107), "AUDIT");  // the whole record, audit fields included
  EXPECT_EQ(comi(), kArea);        // the caller stores the typed path over the saved one
  EXPECT_TRUE(noInput(pkgfield::kProgramBp));
  EXPECT_FALSE(noInput(pkgfield::kReleasePath));
  EXPECT_EQ(H().N(pkgfield::kReleasePath), Var("50.1.C"));
  EXPECT_EQ(C().FN_BCON_RELEASE, Var(std::string(kArea) + "/XYZ1234-PKG"));
  EXPECT_FALSE(C().F_BCON_RELEASE.empty());
  EXPECT_EQ(field(102) + field(103), "NEWYES");
}

TEST_F(PackageReload, ADescribedRecordIsReloadedOnlyWhenAskedAgain) {
  set(pkgfield::kDesc, "MINE");
  terminal_->answer("N");
  EXPECT_EQ(check(pkgfield::kReleasePath, kArea), "");
  EXPECT_EQ(field(pkgfield::kDesc), "MINE");
  terminal_->answer("Y");
  EXPECT_EQ(check(pkgfield::kReleasePath, kArea), "");
  EXPECT_EQ(field(pkgfield::kDesc), "SAVED PACKAGE");
  // At commit: no question, no reload.
  set(pkgfield::kDesc, "MINE");
  C().NUV_BCON_MESSAGE = Var("CROSSVAL");
  EXPECT_EQ(check(pkgfield::kReleasePath, kArea), "");
  EXPECT_EQ(field(pkgfield::kDesc), "MINE");
  EXPECT_EQ(terminal_->pendingAnswers(), 0u);
}

TEST_F(PackageReload, RefusalsStillTakeTheCompanyDefaults) {
  H().ID_NEW = Var("XYZ1234-NONE");
  // The area is there: what is missing is the package's folder.
  EXPECT_EQ(check(pkgfield::kReleasePath, kArea), std::string("EB-BCON.DATA.FILE.MISSING^") + kArea + "/XYZ1234-NONE");
  EXPECT_EQ(field(102) + field(103), "NEWYES");
  fresh();
  set(102, "OLD");
  H().ID_NEW = Var("XYZ1234-EMPTY");
  EXPECT_EQ(check(pkgfield::kReleasePath, kArea), "EB-BCON.RELEASE.DATA.NOT.FOUND^BCON_XYZ1234-EMPTY");
  EXPECT_EQ(field(102) + field(103), "OLD");
  // Not under other actions, and a path with a quote is refused first.
  fresh();
  set(pkgfield::kAction, "DL.AUTH");
  EXPECT_EQ(check(pkgfield::kReleasePath, kArea), "");
  EXPECT_EQ(field(pkgfield::kDesc), "");
  EXPECT_EQ(check(pkgfield::kReleasePath, "../x'y"), "EB-BCON.PATH.CHARACTER^RELEASE.PATH]'");
}

}  // namespace
