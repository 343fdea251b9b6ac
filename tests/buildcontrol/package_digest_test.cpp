// The package folder's digest: written in sha256sum's line form, and every
// way a folder can differ from it named.
#include "buildcontrol/package_digest.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fault_walk.h"
#include "mv/io.h"
#include "run_command.h"
#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;

class PackageDigest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "nuvdigest.XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    put("BCON_PK1", "index\n");
    put("DL1/!DL.DEFINE", "def\n");
    put("DL1/CUSTOMER!1", "a\nb\n");
    put("PKG.BP/PROG", "");
    put("SAVEDLISTS/A-B", "x\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void put(const std::string& rel, const std::string& bytes) {
    fs::create_directories((fs::path(dir_) / rel).parent_path());
    std::ofstream(fs::path(dir_) / rel, std::ios::binary) << bytes;
  }
  std::string digest() const { return testsupport::slurp(dir_ + "/BCON_PK1.DIGEST"); }

  std::string dir_;
};

TEST_F(PackageDigest, ListsEveryFileSortedInTheLineFormOfSha256sum) {
  ASSERT_TRUE(pkgdigest::writePackageDigest(dir_, "PK1").ok());
  const std::string text = digest();
  // The empty file's hash is the well-known one; paths sort bytewise ("!" < "C").
  EXPECT_NE(text.find("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  PKG.BP/PROG\n"),
            std::string::npos);
  EXPECT_LT(text.find("  BCON_PK1\n"), text.find("  DL1/!DL.DEFINE\n"));
  EXPECT_LT(text.find("  DL1/!DL.DEFINE\n"), text.find("  DL1/CUSTOMER!1\n"));
  EXPECT_EQ(text.find("DIGEST"), std::string::npos);
  const testsupport::CommandResult check = testsupport::runTool({"/usr/bin/sha256sum", "--check", "--strict",
                                                                "BCON_PK1.DIGEST"}, "", dir_);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(pkgdigest::checkPackageDigest(dir_, "PK1").kind, pkgdigest::DigestCheck::Ok);
}

TEST_F(PackageDigest, NamesTheFirstDifference) {
  struct Case {
    const char* what;
    void (*change)(PackageDigest&);
    pkgdigest::DigestCheck::Kind kind;
    const char* detail;
  } cases[] = {
      {"a lost file", [](PackageDigest& t) { fs::remove(t.dir_ + "/DL1/CUSTOMER!1"); }, pkgdigest::DigestCheck::Mismatch,
       "DL1/CUSTOMER!1 - MISSING"},
      {"a truncated file", [](PackageDigest& t) { t.put("DL1/CUSTOMER!1", "a\n"); }, pkgdigest::DigestCheck::Mismatch,
       "DL1/CUSTOMER!1 - CHANGED"},
      {"an added file", [](PackageDigest& t) { t.put("PKG.BP/NEW", "n"); }, pkgdigest::DigestCheck::Mismatch,
       "PKG.BP/NEW - NOT IN DIGEST"},
      {"two changes: the first by path", [](PackageDigest& t) {
         t.put("SAVEDLISTS/A-B", "y\n");
         fs::remove(t.dir_ + "/DL1/!DL.DEFINE");
       }, pkgdigest::DigestCheck::Mismatch, "DL1/!DL.DEFINE - MISSING"},
      {"a link in place of a file", [](PackageDigest& t) {
         fs::remove(t.dir_ + "/PKG.BP/PROG");
         fs::create_symlink("/etc/passwd", t.dir_ + "/PKG.BP/PROG");
       }, pkgdigest::DigestCheck::NotPlain, "PKG.BP/PROG IS NEITHER A REGULAR FILE NOR A FOLDER"},
      // Whatever is not a plain entry is refused before the digest is looked for.
      {"a link, no digest", [](PackageDigest& t) {
         fs::remove(t.dir_ + "/BCON_PK1.DIGEST");
         fs::create_symlink("/etc/passwd", t.dir_ + "/DL1/CUSTOMER!2");
       }, pkgdigest::DigestCheck::NotPlain, "DL1/CUSTOMER!2 IS NEITHER A REGULAR FILE NOR A FOLDER"},
      {"a pipe, no digest", [](PackageDigest& t) {
         fs::remove(t.dir_ + "/BCON_PK1.DIGEST");
         ASSERT_EQ(::mkfifo((t.dir_ + "/PKG.BP/PIPE").c_str(), 0600), 0);
       }, pkgdigest::DigestCheck::NotPlain, "PKG.BP/PIPE IS NEITHER A REGULAR FILE NOR A FOLDER"},
      {"a digest line damaged", [](PackageDigest& t) { t.put("BCON_PK1.DIGEST", "abc  BCON_PK1\n"); },
       pkgdigest::DigestCheck::Mismatch, "DIGEST LINE 1 MALFORMED"},
      {"no digest", [](PackageDigest& t) { fs::remove(t.dir_ + "/BCON_PK1.DIGEST"); }, pkgdigest::DigestCheck::NoDigest,
       ""},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    ASSERT_TRUE(pkgdigest::writePackageDigest(dir_, "PK1").ok());
    c.change(*this);
    const pkgdigest::DigestCheck r = pkgdigest::checkPackageDigest(dir_, "PK1");
    EXPECT_EQ(r.kind, c.kind) << c.what;
    if (*c.detail) {
      EXPECT_EQ(r.detail, c.detail) << c.what;
    }
  }
}

TEST_F(PackageDigest, ADigestWrittenAgainFollowsTheFolder) {
  ASSERT_TRUE(pkgdigest::writePackageDigest(dir_, "PK1").ok());
  put("PKG.BP/PROG", "changed");
  ASSERT_TRUE(pkgdigest::writePackageDigest(dir_, "PK1").ok());
  EXPECT_EQ(pkgdigest::checkPackageDigest(dir_, "PK1").kind, pkgdigest::DigestCheck::Ok);
  EXPECT_FALSE(pkgdigest::writePackageDigest(dir_ + "/NONE", "PK1").ok());
}

// Each open, read and folder listing of a check or a write made to fail in
// turn: a check never passes on what it could not read (a digest that is
// there but unreadable included), and a write fails and leaves the digest
// that was there.
TEST_F(PackageDigest, WhatCannotBeReadIsNeverCheckedNorListed) {
  using mv::io::Call;
  ASSERT_TRUE(pkgdigest::writePackageDigest(dir_, "PK1").ok());
  const std::string written = digest();
  for (const auto& [kind, name] : std::vector<std::pair<Call, const char*>>{
           {Call::Open, "open"}, {Call::Read, "read"}, {Call::ListFolder, "folder listing"}}) {
    for (const bool checking : {true, false}) {
      pkgdigest::DigestCheck::Kind checked = pkgdigest::DigestCheck::Ok;
      const auto run = [&] {
        if (!checking) return pkgdigest::writePackageDigest(dir_, "PK1").ok();
        checked = pkgdigest::checkPackageDigest(dir_, "PK1").kind;
        return checked == pkgdigest::DigestCheck::Ok;
      };
      SCOPED_TRACE(checking ? "check" : "write");
      bool passed = false;
      testsupport::FaultWalk walk;
      walk.run = [&] { passed = run(); };
      walk.counted = [&](long calls) {
        ASSERT_TRUE(passed);
        EXPECT_GT(calls, 0);
      };
      walk.check = [&](long) {
        EXPECT_FALSE(passed);
        EXPECT_EQ(digest(), written);
        if (checking) {
          EXPECT_NE(checked, pkgdigest::DigestCheck::NoDigest) << "an unreadable digest taken for none";
        }
      };
      testsupport::walkFaults(kind, name, walk);
    }
  }
}

// A file noted as written lends the digest its hash only while it is that
// file unchanged: a file changed since, or another file under the noted
// name, is read, so the digest describes what is on disk.
TEST_F(PackageDigest, NotedBytesStandOnlyForTheFileAsTheyLeftIt) {
  const auto note = [&](const std::string& rel, const std::string& bytes) {
    struct stat st {};
    ASSERT_EQ(::stat((fs::path(dir_) / rel).c_str(), &st), 0);
    pkgdigest::noteWrittenFile(dir_ + "/" + rel, bytes, st);
  };
  // Bytes the file does not hold, noted with its status: they are taken.
  note("DL1/CUSTOMER!1", "A\nB\n");
  ASSERT_TRUE(pkgdigest::writePackageDigest(dir_, "PK1").ok());
  EXPECT_EQ(pkgdigest::checkPackageDigest(dir_, "PK1").kind, pkgdigest::DigestCheck::Mismatch);
  // Noted, then changed, replaced or renamed before the digest: read again.
  const struct {
    const char* what;
    void (*change)(PackageDigest&);
  } cases[] = {
      {"rewritten", [](PackageDigest& t) { t.put("DL1/CUSTOMER!1", "c\nd\n"); }},
      {"replaced", [](PackageDigest& t) {
         t.put("DL1/NEW", "c\nd\n");
         fs::rename(fs::path(t.dir_) / "DL1/NEW", fs::path(t.dir_) / "DL1/CUSTOMER!1");
       }},
      {"renamed", [](PackageDigest& t) { fs::rename(fs::path(t.dir_) / "DL1/CUSTOMER!1", fs::path(t.dir_) / "DL1/OTHER"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("DL1/CUSTOMER!1", "a\nb\n");
    note("DL1/CUSTOMER!1", "X\nY\n");
    c.change(*this);
    ASSERT_TRUE(pkgdigest::writePackageDigest(dir_, "PK1").ok());
    EXPECT_EQ(pkgdigest::checkPackageDigest(dir_, "PK1").kind, pkgdigest::DigestCheck::Ok);
    fs::remove(fs::path(dir_) / "DL1/OTHER");
  }
  // The notes went with the digest they served.
  put("DL1/CUSTOMER!1", "a\nb\n");
  note("DL1/CUSTOMER!1", "X\nY\n");
  ASSERT_TRUE(pkgdigest::writePackageDigest(dir_, "PK1").ok());
  ASSERT_TRUE(pkgdigest::writePackageDigest(dir_, "PK1").ok());
  EXPECT_EQ(pkgdigest::checkPackageDigest(dir_, "PK1").kind, pkgdigest::DigestCheck::Ok);
}

}  // namespace
