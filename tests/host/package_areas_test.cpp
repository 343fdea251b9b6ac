// The one function that places a package's folder in the package areas:
// whatever a caller hands it, the place is a plain folder of its own in one
// of the four areas, or nothing.
#include "host/package_areas.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mv/files.h"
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
    return host::packageAreasRefusal(host::packageAreasOf(p));
  };
  EXPECT_EQ(host::packageAreasRefusal(host::packageAreasOf(mv::Var(""))), "");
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
