// Field 6 under ACTION "RELEASE": the reload of a saved package from the
// index record BCON_<id> in its folder of the release area.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "buildcontrol/package_digest.h"
#include "mv/io.h"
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

// The reload loads the index only from bytes it compared with the digest it
// checked: a folder without a digest, one exchanged for another save after
// the check, or an index rewritten after it, loads nothing of them. The
// change is made by the I/O seam right before the index is read.
class ChangeBeforeTheIndexRead : public mv::io::Calls {
 public:
  explicit ChangeBeforeTheIndexRead(std::function<void()> change) : change_(std::move(change)) {}
  int openat(int dir, const char* path, int flags, mode_t mode) override {
    if (change_ && std::string(path) == ".") std::exchange(change_, nullptr)();
    return Calls::openat(dir, path, flags, mode);
  }

 private:
  std::function<void()> change_;
};

TEST_F(PackageReload, OnlyTheIndexTheCheckAcceptedIsLoaded) {
  const std::filesystem::path root = std::filesystem::path(root_.acct()) / kArea;
  const std::filesystem::path x = root / "XYZ1234-PKG", y = root / "XYZ1234-PKG.Y";
  Var other;
  other.replace(pkgfield::kDesc, Var("ANOTHER SAVE"));
  folder("XYZ1234-PKG.Y", &other);
  // Y's index under X's name, and its digest made again.
  std::filesystem::rename(y / "BCON_XYZ1234-PKG.Y", y / "BCON_XYZ1234-PKG");
  std::filesystem::remove(y / "BCON_XYZ1234-PKG.Y.DIGEST");
  ASSERT_TRUE(pkgdigest::writePackageDigest(y.string(), "XYZ1234-PKG").ok());
  const std::string refused = std::string("PACKAGE FOLDER ") + kArea + "/XYZ1234-PKG ";
  const struct {
    const char* name;
    std::function<void()> change;
    std::string error;  // "" when it loads X's index
  } rows[] = {
      {"the whole folder exchanged",
       [&] { ASSERT_EQ(::renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, y.c_str(), RENAME_EXCHANGE), 0); }, ""},
      {"the index rewritten", [&] { std::ofstream(x / "BCON_XYZ1234-PKG") << "REWRITTEN\n"; },
       refused + "DOES NOT MATCH BCON_XYZ1234-PKG.DIGEST: " + kArea + "/XYZ1234-PKG/BCON_XYZ1234-PKG - CHANGED SINCE THE DIGEST CHECK"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    ChangeBeforeTheIndexRead changing(row.change);
    std::string error;
    {
      const mv::io::ScopedCalls scoped(changing);
      error = check(pkgfield::kReleasePath, kArea);
    }
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(field(pkgfield::kDesc), row.error.empty() ? "SAVED PACKAGE" : "");
    EXPECT_NE(field(pkgfield::kDesc), "ANOTHER SAVE");
    if (row.error.empty()) {
      ASSERT_EQ(::renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, y.c_str(), RENAME_EXCHANGE), 0);  // back again
    }
  }
  // A folder without a digest is no save.
  fresh();
  std::filesystem::remove(x / "BCON_XYZ1234-PKG.DIGEST");
  EXPECT_EQ(check(pkgfield::kReleasePath, kArea), refused + "REFUSED: IT HAS NO BCON_XYZ1234-PKG.DIGEST");
  EXPECT_EQ(field(pkgfield::kDesc), "");
}

// A loaded index whose FILES.TO.CREATE names a package area is refused at
// the reload, naming the path, and nothing of it is loaded.
TEST_F(PackageReload, AFileToCreateInAPackageAreaRefusesTheLoad) {
  Var saved;
  saved.replace(pkgfield::kDesc, Var("SAVED PACKAGE"));
  saved.replace(pkgfield::kFilesToCreate, cat(Var("../data/OK"), mv::VM, Var("../F.BCON.DATA/RELEASE/X")));
  folder("XYZ1234-FTC", &saved);
  H().ID_NEW = Var("XYZ1234-FTC");
  EXPECT_EQ(check(pkgfield::kReleasePath, kArea).rfind(
                "FILES.TO.CREATE - ../F.BCON.DATA/RELEASE/X IS, HOLDS OR LIES IN THE BCON.RELEASE.PATH AREA OF ", 0),
            0u);
  EXPECT_EQ(field(pkgfield::kDesc), "");
}

}  // namespace
