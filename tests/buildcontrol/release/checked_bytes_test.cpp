// What a release takes from the package folder is what its check accepted:
// a folder, unit folder or item exchanged, rewritten or added after the
// check brings in nothing the check did not accept. The change is made by a
// hook of the I/O seam at the first read after the check, inside the very
// call that reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "buildcontrol/package_digest.h"
#include "host/package_areas.h"
#include "mv/io.h"
#include "release_fixture.h"
#include "re_point.h"
#include "routine_override.h"

namespace {

using mv::Var;
using namespace releasetest;
namespace fs = std::filesystem;

// Calls `change` once, right before the (skip + 1)-th open of "." below a
// folder: the start of each read the checked package makes (the check
// itself opens none).
class AfterTheCheck : public mv::io::Calls {
 public:
  AfterTheCheck(int skip, std::function<void()> change) : skip_(skip), change_(std::move(change)) {}
  int openat(int dir, const char* path, int flags, mode_t mode) override {
    if (!done_ && std::string(path) == "." && skip_-- == 0) {
      done_ = true;
      change_();
    }
    return Calls::openat(dir, path, flags, mode);
  }
  bool done() const { return done_; }

 private:
  int skip_;
  std::function<void()> change_;
  bool done_ = false;
};

void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string content(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CheckedBytes : public ReleaseTest {
 protected:
  void SetUp() override {
    ReleaseTest::SetUp();
    digestThePackage = false;
    for (const fs::path& p : {x, y, restored}) fs::remove_all(p);
    // X, the save loaded, and Y beside it: another save of the same package,
    // each item changed and its digest made again.
    for (const auto& [folder, mark] : {std::pair{x, std::string("X")}, std::pair{y, std::string("Y")}}) {
      put(folder / "BCON_PKG1", "PACKAGE " + mark + "\n");
      put(folder / "DL1" / "!DL.DEFINE", "UNIT\n");
      put(folder / "DL1" / "VERSION!A", "RECORD " + mark + "\n");
      put(folder / "DEV.BP" / "A", "SOURCE " + mark + "\n");
      put(folder / "SAVEDLISTS" / "L", "A\n");
      put(folder / "SAVEDLISTS" / "L", "A " + mark + "\n");
      ASSERT_TRUE(pkgdigest::writePackageDigest(folder.string(), "PKG1").ok());
    }
    loaded = pkgdigest::checkPackageDigest(x.string(), "PKG1").itemHash;
    ASSERT_FALSE(loaded.empty());
    set(pkgfield::kLoadedDigest, loaded);
    set(pkgfield::kDlDefine, "DL1");
    set(pkgfield::kProgramBp, "DEV.BP");
    set(pkgfield::kReleaseBp, "REL.BP");
    set(pkgfield::kSelectCmd, "SL-L");
    mv::File file;
    if (!mv::openFile("REL.BP", file).ok()) {
      ASSERT_TRUE(mv::createDirectoryFile("REL.BP").ok());
    }
    ASSERT_TRUE(mv::openFile("REL.BP", file).ok());
    (void)file.remove(Var("A"));
    if (mv::openFile("&SAVEDLISTS&", file).ok()) (void)file.remove(Var("L"));
  }

  const fs::path x = acct("../F.BCON.DATA/RELEASE/PKG1");
  const fs::path y = acct("../F.BCON.DATA/RELEASE/PKG1.Y");
  const fs::path restored = acct("../F.DL.DATA/DL.RESTORE/DL1");
  std::string loaded;

  std::vector<std::string> calls;
  testsupport::RoutineOverride unit_{"DL.PARAMETER.RUN", [this](Var**, int) { calls.push_back("RESTORED"); }, 4};
  testsupport::RoutineOverride define_{"DL.DEFINE.RUN", [this](Var**, int) { calls.push_back("DEFINED"); }, 0};
  testsupport::RoutineOverride pgm_{"BCON.PGM.RELEASE",
                                    [this](Var**, int) {
                                      calls.push_back("COMPILED");
                                      nuv::release::RoutineAnswer::give({});
                                    },
                                    3};
  testsupport::RoutineOverride ove_{"OVE", [this](Var**, int) { H().TEXT = Var("N"); }, 0};
  testsupport::RoutineOverride signOff_{"SIGN.OFF", [](Var**, int) {}, 0};

  static void exchange(const fs::path& a, const fs::path& b) {
    ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << a;
  }

  // Everything Y holds that the release could have carried anywhere.
  std::string whatOfYLanded() {
    std::string found;
    if (content(restored / "VERSION!A").find('Y') != std::string::npos) found += " restore area;";
    mv::File bp;
    Var rec;
    if (mv::openFile("REL.BP", bp).ok() && bp.read(Var("A"), rec).ok() && rec.str().find('Y') != std::string::npos)
      found += " REL.BP;";
    mv::File lists;
    if (mv::openFile("&SAVEDLISTS&", lists).ok() && lists.read(Var("L"), rec).ok() &&
        rec.str().find('Y') != std::string::npos)
      found += " &SAVEDLISTS&;";
    return found;
  }
};

TEST_F(CheckedBytes, AChangeAfterTheCheckBringsInNothingItDidNotAccept) {
  enum Change { WholeFolder, UnitFolder, ItemRewritten, ItemAdded };
  struct Stage {
    const char* name;
    const char* action;
    const char* before;    // an activity run first, whose call checks the folder
    const char* activity;  // the call the change is made in
    int skip;              // reads of that call before the one changed under
    const char* unit;      // the folder below the package folder it reads
    const char* item;      // the item of it changed
  } stages[] = {
      {"pack judgement", "RELEASE", nullptr, "REL.FILES.TO.CREATE", 0, "DL1", "VERSION!A"},
      {"refresh of a unit", "RELEASE", "REL.FILES.TO.CREATE", "REL.DL.DEFINE", 1, "DL1", "VERSION!A"},
      {"program copy", "RELEASE", "REL.FILES.TO.CREATE", "REL.PROGRAM", 2, "DEV.BP", "A"},
      {"saved list", "RELEASE", "REL.FILES.TO.CREATE", "REL.PROGRAM", 1, "SAVEDLISTS", "L"},
      {"PGM.RELEASE program copy", "PGM.RELEASE", nullptr, "REL.PROGRAM", 1, "DEV.BP", "A"},
      {"PGM.RELEASE saved list", "PGM.RELEASE", nullptr, "REL.PROGRAM", 0, "SAVEDLISTS", "L"},
  };
  for (const Stage& s : stages) {
    for (const Change change : {WholeFolder, UnitFolder, ItemRewritten, ItemAdded}) {
      SCOPED_TRACE(std::string(s.name) + " / change " + std::to_string(change));
      SetUp();
      set(pkgfield::kAction, s.action);
      if (s.before) {
        ASSERT_TRUE(release(s.before));
      }
      calls.clear();
      const std::string item = std::string(s.unit) + "/" + s.item;
      AfterTheCheck hook(s.skip, [&] {
        switch (change) {
          case WholeFolder: exchange(x, y); break;
          case UnitFolder: exchange(x / s.unit, y / s.unit); break;
          case ItemRewritten: put(x / item, "REWRITTEN Y\n"); break;
          case ItemAdded: put(x / s.unit / "EXTRA", "ADDED Y\n"); break;
        }
      });
      bool ended = false;
      {
        const mv::io::ScopedCalls scoped(hook);
        ended = !release(s.activity);
      }
      ASSERT_TRUE(hook.done()) << "the change was made";
      EXPECT_EQ(whatOfYLanded(), "");
      EXPECT_EQ(H().R_NEW(pkgfield::kLoadedDigest).str(), loaded);
      if (change == WholeFolder) {
        // Read through the folder it checked, the release goes on with X.
        EXPECT_FALSE(ended) << H().TEXT.str();
        continue;
      }
      if (change == ItemAdded && std::string(s.unit) == "SAVEDLISTS") {
        // The saved list is one item read by its name: an item added beside
        // it is never read, and nothing of it lands.
        mv::File lists;
        Var rec;
        EXPECT_FALSE(mv::openFile("&SAVEDLISTS&", lists).ok() && lists.read(Var("EXTRA"), rec).ok());
        continue;
      }
      const std::string named = change == ItemAdded ? std::string(s.unit) + "/EXTRA - NOT IN THE DIGEST"
                                                    : item + " - CHANGED SINCE THE DIGEST CHECK";
      const std::string said = H().TEXT.str() + "|" + storedField(pkgfield::kProcessErr);
      EXPECT_NE(said.find(named), std::string::npos) << said;
      EXPECT_EQ(calls, std::vector<std::string>{}) << "restored or compiled";
      EXPECT_FALSE(fs::exists(restored / s.item)) << "written to the restore area";
      EXPECT_EQ(storedField(pkgfield::kRelStage).find(s.activity), std::string::npos);
    }
  }
}

// A release area reached through a link to a folder outside every area (a
// site may keep its areas so), re-pointed at another folder holding another
// save with its digest made again, between the areas' judgement and the
// check's opening of the package folder: the check opens the folder below
// the area as judged, so the release reads the save it judged, never the
// other one.
TEST_F(CheckedBytes, TheCheckOpensThePackageFolderInTheAreaAsJudged) {
  const struct {
    const char* action;
    const char* activity;
  } rows[] = {{"RELEASE", "REL.PROGRAM"}, {"PGM.RELEASE", "REL.PROGRAM"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.action);
    SetUp();
    const fs::path root = acct("..");
    fs::remove_all(root / "site");
    fs::remove_all(root / "decoy");
    fs::create_directories(root / "site");
    fs::rename(root / "F.BCON.DATA", root / "site" / "F.BCON.DATA");
    fs::create_directory_symlink("site/F.BCON.DATA", root / "F.BCON.DATA");
    fs::create_directories(root / "decoy" / "F.BCON.DATA" / "RELEASE");
    fs::copy(y, root / "decoy" / "F.BCON.DATA" / "RELEASE" / "PKG1", fs::copy_options::recursive);
    set(pkgfield::kAction, row.action);
    host::judgePackageAreasAfresh();
    host::PackageAreas areas;
    ASSERT_TRUE(host::packageAreasJudgedInForce(areas));
    calls.clear();
    testsupport::RePointAt rePoint(mv::io::Call::Open, "PKG1", root / "F.BCON.DATA", root / "decoy" / "F.BCON.DATA");
    bool ended = false;
    {
      const mv::io::ScopedCalls hooked(rePoint);
      ended = !release(row.activity);
    }
    EXPECT_TRUE(rePoint.fired());
    EXPECT_EQ(whatOfYLanded(), "");
    EXPECT_FALSE(ended) << H().TEXT.str() << "|" << storedField(pkgfield::kProcessErr);
    EXPECT_EQ(calls, std::vector<std::string>{"COMPILED"});
    // The site's folders back in place for the next row's set-up.
    fs::remove(root / "F.BCON.DATA");
    fs::rename(root / "site" / "F.BCON.DATA", root / "F.BCON.DATA");
  }
}

}  // namespace
