// The one function that places a package's folder in the package areas:
// whatever a caller hands it, the place is a plain folder of its own in one
// of the four areas, or nothing.
#include "host/package_areas.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "fault_walk.h"
#include "re_point.h"
#include "tree_snapshot.h"
#include "mv/files.h"
#include "mv/io.h"
#include "mv/process_state.h"

namespace fs = std::filesystem;

namespace {

// An installation root with the seeded areas and no parameter record.
class PackageFolderPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nuv-areas-XXXXXX";
    root = fs::canonical(fs::path(::mkdtemp(tmpl))).string();
    for (const char* folder : {"acct", "F.BCON.DATA/SAVE", "F.BCON.DATA/RELEASE", "F.DL.DATA/DL.RESTORE", "bin"})
      fs::create_directories(root + "/" + folder);
    std::ofstream(root + "/acct/F.HOST.TEST") << "live\n";
    fs::create_directory(root + "/F.DL.DATA/DL.RESTORE/SAVED");
    fs::create_symlink("../../acct/F.HOST.TEST", root + "/F.DL.DATA/DL.RESTORE/UL");
    fs::create_directory_symlink("../../acct", root + "/F.DL.DATA/DL.RESTORE/UD");
    std::ofstream(root + "/F.DL.DATA/DL.RESTORE/PLAIN") << "a file\n";
    mv::setAccountDir(root + "/acct");
  }
  void TearDown() override {
    mv::setAccountDir("");
    mv::resetProcessState();
    fs::remove_all(root);
  }
  std::string root;
};

TEST_F(PackageFolderPlace, GivesOnlyAPackagesOwnFolderInAnArea) {
  const struct {
    const char* area;
    const char* name;
    const char* work;
    const char* expect;  // the place, or part of the refusal
    bool placed;
  } rows[] = {
      {"../F.DL.DATA", "UNIT1", "", "../F.DL.DATA/UNIT1", true},
      {"../F.BCON.DATA/SAVE", "NUVDEV1-PKG", "~SAVING", "../F.BCON.DATA/SAVE/NUVDEV1-PKG~SAVING", true},
      {"../F.BCON.DATA/SAVE", "NUVDEV1-PKG", "~OLD.123.4", "../F.BCON.DATA/SAVE/NUVDEV1-PKG~OLD.123.4", true},
      {"../F.DL.DATA", "UNIT1", "~NEW", "../F.DL.DATA/UNIT1~NEW", true},
      {"../F.DL.DATA/DL.RESTORE", "SAVED", "", "../F.DL.DATA/DL.RESTORE/SAVED", true},
      // Names: one plain name, never hidden, and only the known work names.
      {"../F.DL.DATA", ".nuv", "", ".nuv - NO PACKAGE FOLDER NAME: IT BEGINS WITH \".\"", false},
      {"../F.DL.DATA", "a/b", "", "a/b - NO PACKAGE FOLDER NAME: NOT ONE PLAIN NAME", false},
      {"../F.DL.DATA", "..", "", "NOT ONE PLAIN NAME", false},
      {"../F.DL.DATA", "UNIT1", "~OLD.x", "NO WORK NAME", false},
      {"../F.DL.DATA", "UNIT1", "/../..", "NO WORK NAME", false},
      // Areas: only the four in force.
      {"../acct", "F.HOST.TEST", "", "../acct - IS NO PACKAGE AREA", false},
      {"../bin", "kesh", "", "../bin - IS NO PACKAGE AREA", false},
      {"../F.DL.DATA/DL.RESTORE/SAVED", "X", "", "IS NO PACKAGE AREA", false},
      // A unit named as an area would be that area.
      {"../F.DL.DATA", "DL.RESTORE", "", "../F.DL.DATA/DL.RESTORE - WOULD BE OR HOLD THE DL.RESTORE.PATH AREA", false},
      // Anything there but a folder, a link above all, is never acted on.
      {"../F.DL.DATA/DL.RESTORE", "UL", "", "../F.DL.DATA/DL.RESTORE/UL - IS NO PLAIN FOLDER", false},
      {"../F.DL.DATA/DL.RESTORE", "UD", "", "../F.DL.DATA/DL.RESTORE/UD - IS NO PLAIN FOLDER", false},
      {"../F.DL.DATA/DL.RESTORE", "PLAIN", "", "../F.DL.DATA/DL.RESTORE/PLAIN - IS NO PLAIN FOLDER", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.area) + " " + row.name + row.work);
    std::string place = "before";
    const host::Status s = host::packageFolderPlace(row.area, row.name, place, row.work);
    EXPECT_EQ(s.ok(), row.placed) << s.error;
    if (row.placed) {
      EXPECT_EQ(place, row.expect);
    } else {
      EXPECT_EQ(place, "");
      EXPECT_NE(s.error.find(row.expect), std::string::npos) << s.error;
    }
  }
  EXPECT_EQ(fs::read_symlink(root + "/F.DL.DATA/DL.RESTORE/UL"), "../../acct/F.HOST.TEST");
}

// The four judged together: the seeded ones stand; one that is, holds or
// lies in a file of the account, the installation's programs or another
// area is refused, naming its field.
TEST_F(PackageFolderPlace, TheFourAreasAreJudgedTogether) {
  const auto areas = [](const char* s, const char* r, const char* d, const char* x) {
    mv::Var p;
    p.replace(6, mv::Var(s));
    p.replace(7, mv::Var(r));
    p.replace(8, mv::Var(d));
    p.replace(9, mv::Var(x));
    return host::packageAreasRefusal("", host::packageAreasOf(p));
  };
  EXPECT_EQ(host::packageAreasRefusal("", host::packageAreasOf(mv::Var(""))), "");
  EXPECT_EQ(areas("", "", "", ""), "");
  EXPECT_EQ(areas("../S2", "../R2", "../D2", "../D2/X"), "");
  EXPECT_EQ(areas("../acct", "", "", ""), "BCON.SAVE.PATH - ../acct IS OR HOLDS VOC");
  EXPECT_EQ(areas("", "..", "", ""), "BCON.RELEASE.PATH - .. IS OR HOLDS VOC");
  EXPECT_EQ(areas("", "", ".nuv/x", ""), "DL.SAVE.PATH - .nuv/x LIES IN .nuv");
  EXPECT_EQ(areas("../bin/x", "", "", ""), "BCON.SAVE.PATH - ../bin/x LIES IN THE INSTALLATION'S bin");
  EXPECT_EQ(areas("/", "", "", ""), "BCON.SAVE.PATH - / IS OUTSIDE THE INSTALLATION");
  EXPECT_EQ(areas("", "../R1\xFD../R2", "", ""), "BCON.RELEASE.PATH - ../R1\xFD../R2 IS NO ONE PATH");
  EXPECT_EQ(areas("../F.DL.DATA", "", "", ""), "BCON.SAVE.PATH - ../F.DL.DATA IS ALSO THE DL.SAVE.PATH");
  EXPECT_EQ(areas("", "", "../F.DL.DATA/DL.RESTORE/X", ""),
            "DL.SAVE.PATH - ../F.DL.DATA/DL.RESTORE/X LIES IN THE DL.RESTORE.PATH");
  EXPECT_EQ(areas("", "../F.BCON.DATA/SAVE/IN", "", ""),
            "BCON.SAVE.PATH - ../F.BCON.DATA/SAVE HOLDS THE BCON.RELEASE.PATH");
}

}  // namespace

// The release's refresh of a unit: a plain folder of plain items copied into
// a folder made afresh in an area, through folder descriptors only.
class CopyPlainFolderAfresh : public PackageFolderPlace {
 protected:
  void SetUp() override {
    PackageFolderPlace::SetUp();
    source = root + "/F.BCON.DATA/RELEASE/PKG/U1";
    fs::create_directories(source);
    std::ofstream(source + "/A") << "first\n";
    std::ofstream(source + "/B") << "second\n";
  }
  // The copy of the package's unit folder into the restore area's U1, its
  // items read first by the plain-item rule, as the release reads them.
  host::Status copy(bool& made, long& copied) {
    made = false;
    copied = 0;
    mv::io::Fd from;
    if (host::Status s = host::openAreaFolder("../F.BCON.DATA/RELEASE", {"PKG", "U1"}, "SOURCE", from); !s) return s;
    std::vector<mv::io::FolderEntry> entries;
    if (mv::io::calls().listFolder(from.get(), entries) != 0) return host::Status::failure("SOURCE - CANNOT BE READ");
    std::map<std::string, std::string> items;
    for (const mv::io::FolderEntry& e : entries) {
      bool found = false;
      if (host::Status s = host::readPlainItem(from.get(), "SOURCE", e.name, items[e.name], found); !s) return s;
      if (!found) items.erase(e.name);
    }
    return host::copyPlainFolderAfresh(items, "SOURCE", "../F.DL.DATA/DL.RESTORE", "U1", made, copied);
  }
  std::map<std::string, std::string> unit() const {
    std::map<std::string, std::string> out;
    const fs::path at = root + "/F.DL.DATA/DL.RESTORE/U1";
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(at, ec)))
      for (const auto& e : fs::directory_iterator(at)) {
        std::ifstream in(e.path());
        out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    return out;
  }
  const std::map<std::string, std::string> whole{{"A", "first\n"}, {"B", "second\n"}};
  std::string source;
};

// Whatever stood at the unit's place goes (a link by itself, never what it
// leads to); the folder made afresh holds the items as they were.
TEST_F(CopyPlainFolderAfresh, ReplacesWhateverStoodAtThePlaceAndNeverFollowsALinkThere) {
  const std::string restore = root + "/F.DL.DATA/DL.RESTORE/U1";
  for (const char* before : {"nothing", "a folder", "a link to a live file", "a link to a folder of the account"}) {
    SCOPED_TRACE(before);
    fs::remove_all(restore);
    const std::string what = before;
    if (what == "a folder") {
      fs::create_directories(restore + "/OLD");
      std::ofstream(restore + "/STALE") << "x\n";
    } else if (what == "a link to a live file") {
      fs::create_symlink("../../acct/F.HOST.TEST", restore);
    } else if (what == "a link to a folder of the account") {
      fs::create_directory_symlink("../../acct", restore);
    }
    bool made = false;
    long copied = 0;
    const host::Status s = copy(made, copied);
    ASSERT_TRUE(s) << s.error;
    EXPECT_TRUE(made);
    EXPECT_EQ(copied, 2);
    EXPECT_EQ(unit(), whole);
    std::ifstream live(root + "/acct/F.HOST.TEST");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(live), {}), "live\n");
    EXPECT_TRUE(fs::exists(root + "/acct/F.HOST.TEST"));
  }
}

// One contract for a plain item: one not there is no failure (found
// false, nothing read), one that is there but no plain file is refused.
TEST_F(CopyPlainFolderAfresh, AMissingItemIsNotFoundAndALinkIsRefused) {
  fs::create_symlink(source + "/A", source + "/L");
  mv::io::Fd from;
  ASSERT_TRUE(host::openAreaFolder("../F.BCON.DATA/RELEASE", {"PKG", "U1"}, "SOURCE", from).ok());
  const struct {
    const char* item;
    bool ok, found;
    std::string bytes;
  } rows[] = {{"A", true, true, "first\n"}, {"NONE", true, false, ""}, {"L", false, false, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.item);
    std::string bytes = "before";
    bool found = true;
    const host::Status s = host::readPlainItem(from.get(), "SOURCE", row.item, bytes, found);
    EXPECT_EQ(s.ok(), row.ok) << s.error;
    EXPECT_EQ(found, row.found);
    EXPECT_EQ(bytes, row.bytes);
    if (!row.ok) {
      EXPECT_EQ(s.error, "SOURCE/L - IS NO PLAIN FILE");
    }
  }
}

// Only a plain file of one name is copied; anything else refuses the copy,
// named, and nothing of what it leads to or shares is read.
TEST_F(CopyPlainFolderAfresh, AnEntryThatIsNoPlainFileRefusesTheCopy) {
  const struct {
    const char* entry;
    std::function<void(const std::string&)> make;
  } rows[] = {
      {"a link", [&](const std::string& at) { fs::create_symlink("../../../../acct/F.HOST.TEST", at); }},
      {"a hard link", [&](const std::string& at) { fs::create_hard_link(root + "/acct/F.HOST.TEST", at); }},
      {"a folder", [](const std::string& at) { fs::create_directory(at); }},
      {"a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entry);
    fs::remove_all(source + "/C");
    row.make(source + "/C");
    bool made = false;
    long copied = 0;
    const host::Status s = copy(made, copied);
    EXPECT_FALSE(s);
    EXPECT_NE(s.error.find("SOURCE/C - IS NO PLAIN FILE"), std::string::npos) << s.error;
    EXPECT_EQ(unit().count("C"), 0u);
    fs::remove_all(source + "/C");
  }
}

// The package's folders below the release area are never opened through a
// link, whoever put it there.
TEST_F(CopyPlainFolderAfresh, AFolderOnTheWayThatIsALinkIsNoPlainFolder) {
  for (const std::string& swapped : {root + "/F.BCON.DATA/RELEASE/PKG/U1", root + "/F.BCON.DATA/RELEASE/PKG"}) {
    SCOPED_TRACE(swapped);
    fs::rename(swapped, swapped + ".away");
    fs::create_directory_symlink(root + "/acct", swapped);
    mv::io::Fd from;
    const host::Status s = host::openAreaFolder("../F.BCON.DATA/RELEASE", {"PKG", "U1"}, "SOURCE", from);
    EXPECT_FALSE(s);
    EXPECT_EQ(s.error, "SOURCE - IS NO PLAIN FOLDER");
    fs::remove(swapped);
    fs::rename(swapped + ".away", swapped);
  }
}

// Every call of the copy failing in turn: it is refused, or it holds every
// item whole; never a copy short of an item that reports success.
TEST_F(CopyPlainFolderAfresh, EachFailedCallRefusesTheCopyOrLeavesItWhole) {
  for (const testsupport::CallKind& k : testsupport::allCallKinds()) {
    bool made = false;
    long copied = 0;
    host::Status result;
    testsupport::FaultWalk walk;
    walk.prepare = [&] {
      fs::remove_all(root + "/F.DL.DATA/DL.RESTORE/U1");
      fs::create_directories(root + "/F.DL.DATA/DL.RESTORE/U1/OLD");
    };
    walk.run = [&] { result = copy(made, copied); };
    walk.counted = [&](long) {
      EXPECT_TRUE(result) << result.error;
      EXPECT_EQ(unit(), whole);
    };
    walk.check = [&](long) {
      if (result) {
        EXPECT_EQ(unit(), whole);
      } else {
        EXPECT_FALSE(result.error.empty());
      }
    };
    testsupport::walkFaults(k.kind, k.name, walk);
  }
}

// An area whose path runs through a link to a folder outside every area
// (allowed), re-pointed at a decoy by whoever may write there between the
// area's judgement and an engine's act in it: the engine acts in the folder
// judged, and nothing of the decoy is written, read or removed.
class AreaThroughALink : public CopyPlainFolderAfresh {
 protected:
  void SetUp() override {
    CopyPlainFolderAfresh::SetUp();
    fs::create_directories(root + "/site");
    for (const char* top : {"F.BCON.DATA", "F.DL.DATA"}) {
      fs::rename(root + "/" + top, root + "/site/" + top);
      fs::create_directory_symlink(std::string("site/") + top, root + "/" + top);
    }
    // The decoy: the same folders, other bytes.
    fs::create_directories(root + "/decoy/F.BCON.DATA/RELEASE/PKG/U1");
    std::ofstream(root + "/decoy/F.BCON.DATA/RELEASE/PKG/U1/A") << "swapped\n";
    fs::create_directories(root + "/decoy/F.DL.DATA/DL.RESTORE/U1");
    std::ofstream(root + "/decoy/F.DL.DATA/DL.RESTORE/U1/KEEP") << "decoy\n";
  }
  std::map<std::string, std::string> siteUnit() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(root + "/site/F.DL.DATA/DL.RESTORE/U1")) {
      std::ifstream in(e.path());
      out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
  }
};

TEST_F(AreaThroughALink, AnEngineActsOnlyInTheFolderJudged) {
  std::string read;
  const struct {
    const char* act;
    mv::io::Call kind;
    const char* name;  // the call's name the link is re-pointed at
    const char* link;
    std::function<host::Status()> run;
    std::function<void()> check;
  } rows[] = {
      {"the refresh of a unit", mv::io::Call::MakeFolder, "U1", "F.DL.DATA",
       [&] {
         bool made = false;
         long copied = 0;
         return copy(made, copied);
       },
       [&] { EXPECT_EQ(siteUnit(), whole); }},
      {"the release area as the program copy reads it", mv::io::Call::Open, "PKG", "F.BCON.DATA",
       [&] {
         mv::io::Fd from;
         if (host::Status s = host::openAreaFolder("../F.BCON.DATA/RELEASE", {"PKG", "U1"}, "SOURCE", from); !s)
           return s;
         bool missing = false;
         return host::readPlainItem(from.get(), "SOURCE", "A", read, missing);
       },
       [&] { EXPECT_EQ(read, "first\n"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.act);
    const std::string link = root + "/" + row.link;
    fs::remove(link);
    fs::create_directory_symlink(std::string("site/") + row.link, link);
    const auto decoy = testsupport::treeSnapshot(root + "/decoy");
    host::judgePackageAreasAfresh();
    host::PackageAreas areas;
    ASSERT_TRUE(host::packageAreasJudgedInForce(areas));
    testsupport::RePointAt rePoint(row.kind, row.name, link, root + "/decoy/" + row.link);
    host::Status s;
    {
      const mv::io::ScopedCalls hooked(rePoint);
      s = row.run();
    }
    EXPECT_TRUE(rePoint.fired());
    EXPECT_TRUE(s) << s.error;
    row.check();
    EXPECT_EQ(testsupport::treeSnapshot(root + "/decoy"), decoy);
  }
}
