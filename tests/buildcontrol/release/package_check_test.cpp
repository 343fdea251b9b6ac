// The package folder against its digest item: checked once, before the
// first activity of a verification that reads the folder; a folder that
// does not match ends the run before any work.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "buildcontrol/package_digest.h"
#include "release_fixture.h"

namespace {

using mv::Var;
using releasetest::marks;
using releasetest::readable;
namespace fs = std::filesystem;
using releasetest::pkgfield::kAction;
using releasetest::pkgfield::kFilesToCreate;
using releasetest::pkgfield::kProcessErr;
using releasetest::pkgfield::kRelStage;

class PackageCheck : public releasetest::ReleaseTest {
 public:
  fs::path folder() const { return acct("../F.BCON.DATA/RELEASE/PKG1"); }

 protected:
  void SetUp() override {
    releasetest::ReleaseTest::SetUp();
    digestThePackage = false;
    fs::create_directories(folder() / "DL1");
    std::ofstream(folder() / "DL1" / "VERSION!A") << "A\n";
    std::ofstream(folder() / "BCON_PKG1") << "PACKAGE\n";
    ASSERT_TRUE(pkgdigest::writePackageDigest("../F.BCON.DATA/RELEASE/PKG1", "PKG1").ok());
    set(kFilesToCreate, "NEWDIR");
  }
  std::string first(const std::string& activity) {
    const std::vector<std::string> l = lines(activity);
    return l.empty() ? "" : l[0];
  }
};

TEST_F(PackageCheck, AMatchingFolderIsReleasedAndOneWithoutDigestIsRefused) {
  ASSERT_TRUE(release("REL.FILES.TO.CREATE"));
  EXPECT_EQ(first("REL.FILES.TO.CREATE"), "../F.BCON.DATA/RELEASE/PKG1 - CHECKED AGAINST BCON_PKG1.DIGEST");
  EXPECT_TRUE(fs::is_directory(acct("NEWDIR")));

  // Later activities go on with that check: what they read is compared
  // with the lines it accepted.
  fs::remove(folder() / "DL1" / "VERSION!A");
  set(releasetest::pkgfield::kDlDefine, "DL1");
  ASSERT_TRUE(release("REL.DL.DEFINE"));
  EXPECT_NE(storedField(kProcessErr).find("PKG1/DL1/VERSION!A - MISSING"), std::string::npos)
      << storedField(kProcessErr);

  // Every save writes a digest: a folder without one is no save.
  fs::remove(folder() / "BCON_PKG1.DIGEST");
  set(kRelStage, "");
  EXPECT_FALSE(release("REL.FILES.TO.CREATE"));
  EXPECT_EQ(H().TEXT.str(), "PACKAGE FOLDER ../F.BCON.DATA/RELEASE/PKG1 REFUSED: IT HAS NO BCON_PKG1.DIGEST");
}

TEST_F(PackageCheck, AFolderThatDoesNotMatchEndsTheRunBeforeAnyWork) {
  const struct {
    const char* name;
    std::function<void(PackageCheck&)> damage;
    const char* detail;
  } rows[] = {
      {"a file missing", [](PackageCheck& t) { fs::remove(t.folder() / "DL1" / "VERSION!A"); },
       "DL1/VERSION!A - MISSING"},
      {"a file changed", [](PackageCheck& t) { std::ofstream(t.folder() / "DL1" / "VERSION!A") << "B\n"; },
       "DL1/VERSION!A - CHANGED"},
      {"a file more", [](PackageCheck& t) { std::ofstream(t.folder() / "DL1" / "EXTRA") << "X\n"; },
       "DL1/EXTRA - NOT IN DIGEST"},
  };
  for (const auto& row : rows) {
    SetUp();
    record("");
    set(kAction, "RELEASE");
    set(kFilesToCreate, "NEWDIR");
    write("F.BUILD.CONTROL", "PKG1", Var(""));
    fs::remove_all(acct("NEWDIR"));
    row.damage(*this);
    EXPECT_FALSE(release("REL.FILES.TO.CREATE")) << row.name;
    const std::string text =
        std::string("PACKAGE FOLDER ../F.BCON.DATA/RELEASE/PKG1 DOES NOT MATCH BCON_PKG1.DIGEST: ") + row.detail;
    EXPECT_EQ(H().TEXT.str(), text) << row.name;
    EXPECT_EQ(storedField(kProcessErr), text) << row.name;
    EXPECT_EQ(storedField(kRelStage), "") << row.name;
    EXPECT_FALSE(fs::exists(acct("NEWDIR"))) << row.name;
  }
}

// A link would bring whatever it points at into the live files: the folder
// that is one, or holds one, is refused before any work, digest or not.
TEST_F(PackageCheck, LinksAreRefusedWithOrWithoutDigest) {
  const fs::path outside = acct("../OUTSIDE");
  const struct {
    const char* name;
    std::function<void(PackageCheck&)> link;
    std::string detail;
  } rows[] = {
      {"a program item",
       [&](PackageCheck& t) {
         fs::create_directories(t.folder() / "SITE.BP");
         fs::create_symlink(outside / "secret", t.folder() / "SITE.BP" / "V.ROUTINE");
       },
       "SITE.BP/V.ROUTINE IS NEITHER A REGULAR FILE NOR A FOLDER"},
      {"a pack item", [&](PackageCheck& t) { fs::create_symlink(outside / "secret", t.folder() / "DL1" / "LOCAL.TABLE!X"); },
       "DL1/LOCAL.TABLE!X IS NEITHER A REGULAR FILE NOR A FOLDER"},
      {"a link to a folder", [&](PackageCheck& t) { fs::create_directory_symlink(outside, t.folder() / "SAVEDLISTS"); },
       "SAVEDLISTS IS NEITHER A REGULAR FILE NOR A FOLDER"},
      {"the digest item",
       [&](PackageCheck& t) {
         fs::rename(t.folder() / "BCON_PKG1.DIGEST", outside / "digest");
         fs::create_symlink(outside / "digest", t.folder() / "BCON_PKG1.DIGEST");
       },
       "BCON_PKG1.DIGEST IS NEITHER A REGULAR FILE NOR A FOLDER"},
      // The folder moved away whole, its digest still matching, and linked to.
      {"the folder itself",
       [&](PackageCheck& t) {
         fs::rename(t.folder(), outside / "PKG1");
         fs::create_directory_symlink(outside / "PKG1", t.folder());
       },
       // The package's place in the release area is no plain folder.
       "../F.BCON.DATA/RELEASE/PKG1 - IS NO PLAIN FOLDER"},
  };
  for (const auto& row : rows) {
    for (bool digest : {true, false}) {
      if (!digest && std::string(row.name) == "the digest item") continue;
      SCOPED_TRACE(std::string(row.name) + (digest ? " with digest" : " without digest"));
      SetUp();
      fs::remove_all(outside);
      fs::create_directories(outside);
      std::ofstream(outside / "secret") << "NOT PART OF THE PACKAGE\n";
      record("");
      set(kAction, "RELEASE");
      set(kFilesToCreate, "NEWDIR");
      write("F.BUILD.CONTROL", "PKG1", Var(""));
      fs::remove_all(acct("NEWDIR"));
      if (!digest) fs::remove(folder() / "BCON_PKG1.DIGEST");
      row.link(*this);
      EXPECT_FALSE(release("REL.FILES.TO.CREATE"));
      const std::string text = "PACKAGE FOLDER ../F.BCON.DATA/RELEASE/PKG1 REFUSED: " + row.detail;
      EXPECT_EQ(H().TEXT.str(), text);
      EXPECT_EQ(storedField(kProcessErr), text);
      EXPECT_EQ(storedField(kRelStage), "");
      EXPECT_FALSE(fs::exists(acct("NEWDIR")));
      fs::remove_all(folder());  // a link goes, not what it points at
    }
  }
  fs::remove_all(outside);
}

TEST_F(PackageCheck, OnlyActionsThatReadTheFolderAreChecked) {
  std::ofstream(folder() / "DL1" / "VERSION!A") << "B\n";
  set(kAction, "PGM.RELEASE");
  EXPECT_FALSE(release("REL.DL.DEFINE"));
  // DL.RESTORE and DL.AUTH read no package folder.
  set(kAction, "DL.RESTORE");
  EXPECT_TRUE(release("REL.DL.DEFINE"));
  set(kAction, "DL.AUTH");
  EXPECT_TRUE(release("AUTH.DL.RESTORE"));

  // A release resumed after the sign-off is checked at its first activity,
  // the first one the record did not list when the verification began.
  set(kAction, "RELEASE");
  H().R_OLD(kRelStage) = marks("REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM");
  EXPECT_FALSE(release("BUILD.NEW.DICT"));
  // A later call that holds no accepted check of the folder checks afresh.
  EXPECT_FALSE(release("REL.DICT"));
}

// DL.RESTORE reads the packs in place in the restore area, where no digest
// vouches for them: a pack that is a link, or holds one, is refused before
// anything is restored.
TEST_F(PackageCheck, DlRestoreRefusesLinksAmongThePacksItReads) {
  const fs::path restore = acct("../F.DL.DATA/DL.RESTORE");
  const fs::path outside = acct("../OUTSIDE");
  fs::create_directories(outside / "DL1");
  std::ofstream(outside / "secret") << "NOT PART OF THE PACK\n";
  const struct {
    const char* name;
    std::function<void()> make;
    std::string detail;
  } rows[] = {
      {"a link among the items", [&] {
         fs::create_directories(restore / "DL1");
         fs::create_symlink(outside / "secret", restore / "DL1" / "USER!X");
       }, "USER!X IS NEITHER A REGULAR FILE NOR A FOLDER"},
      {"the pack itself", [&] { fs::create_directory_symlink(outside / "DL1", restore / "DL1"); }, "../F.DL.DATA/DL.RESTORE/DL1 - IS NO PLAIN FOLDER"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(restore / "DL1");
    row.make();
    set(kAction, "DL.RESTORE");
    set(releasetest::pkgfield::kDlDefine, "DL1");
    set(kRelStage, "");
    EXPECT_FALSE(release("REL.DL.DEFINE"));
    const std::string text = "PACK FOLDER ../F.DL.DATA/DL.RESTORE/DL1 REFUSED: " + row.detail;
    EXPECT_EQ(H().TEXT.str(), text);
    EXPECT_EQ(storedField(kRelStage), "");
  }
  fs::remove_all(restore / "DL1");
  fs::remove_all(outside);
}

}  // namespace
