// A package saved in one installation root and released in another through
// `nuv ofs`: files and packs alone (the later activities listed as run),
// ACTION DL.RESTORE after it, and a package folder damaged on the way, which
// the release refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "release_end_to_end_fixture.h"

namespace releasee2e {
namespace {

TEST_F(ReleaseEndToEnd, FilesAndPacksOfASavedPackageArriveInTheOtherRoot) {
  save();
  transport();
  packageRecord(true);
  const std::string reply = verify("INPUTTER");
  ASSERT_NE(reply.find(std::string(kId) + "/"), std::string::npos) << reply;
  EXPECT_EQ(Var(reply).field("/", 3).str().substr(0, 1), "1") << reply;

  const Var package = read("F.BUILD.CONTROL", kId);
  EXPECT_EQ(readable(package.extract(pkgfield::kActivity)), "REL.FILES.TO.CREATE]REL.DL.DEFINE");
  EXPECT_EQ(readable(package.extract(pkgfield::kRelStage)),
            std::string(kLaterActivities) + "]REL.FILES.TO.CREATE]REL.DL.DEFINE");
  EXPECT_EQ(readable(package.extract(pkgfield::kProcessErr)), "");
  const std::string info = readable(package.extract(pkgfield::kProcessInfo));
  EXPECT_NE(info.find(std::string("../F.BCON.DATA/RELEASE/") + kId + " - CHECKED AGAINST BCON_" + kId + ".DIGEST"), std::string::npos) << info;
  EXPECT_NE(info.find("UNIT PKG1.1 - 2 RECORDS RESTORED"), std::string::npos) << info;

  EXPECT_TRUE(fs::is_directory(fs::path(target_.root) / "data" / "NEW.FILE"));
  mv::File voc;
  Var pointer;
  ASSERT_TRUE(mv::openFile("VOC", voc).ok());
  ASSERT_TRUE(voc.read(Var("NEW.FILE"), pointer).ok());
  EXPECT_EQ(readable(pointer), std::string("F - Created by BUILD.CONTROL/") + kId + "^../data/NEW.FILE^BP]D");

  // The definition's records wait for their authorisation.
  EXPECT_TRUE(exists("F.DL.DEFINE", "PKG1.1"));
  EXPECT_TRUE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
  EXPECT_TRUE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));
  EXPECT_FALSE(exists("F.LOCAL.TABLE", "XX.LT9"));
}

// After a release, ACTION DL.RESTORE (which empties RELEASE.PATH) restores
// the packs the release left in the restore area, whoever verifies it, and
// again at each verification: each one's log is its own restore's. A pack
// with a local table and a background process running a routine the
// settings list for everyone is restored and authorised by an operator
// without the shell too.
TEST_F(ReleaseEndToEnd, ADlRestoreRestoresThePacksInPlaceAtEachVerification) {
  save();
  transport();
  addToPack(fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId, "EB.PHANTOM", "LISTEN.REL",
            marks("RELEASED LISTENER^^^^5^OFS.FOLDER.LISTENER^NUV.BATCH"));
  packageRecord();
  const std::string released = verify();
  ASSERT_EQ(Var(released).field("/", 3).str().substr(0, 1), "1") << released;
  const auto log = [&] { return readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessInfo)); };
  ASSERT_NE(log().find("REFRESHED BEFORE BEING RELEASED"), std::string::npos) << log();

  const std::string input = ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + kId + ",ACTION=DL.RESTORE,");
  ASSERT_EQ(Var(input).field("/", 3).str().substr(0, 1), "1") << input;
  ASSERT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kReleasePath)), "");
  for (const char* user : {"INPUTTER", "AUTHORISER"}) {
    SCOPED_TRACE(user);
    mv::File nau;
    ASSERT_TRUE(host::openHostFile("F.VERSION$NAU", nau).ok());
    ASSERT_TRUE(nau.remove(Var("CUSTOMER,NUV.TEST")).ok());
    const std::string reply = verify(user);
    EXPECT_EQ(Var(reply).field("/", 3).str().substr(0, 1), "1") << reply;
    const std::string info = log();
    EXPECT_NE(info.find("UNIT PKG1.1 - 3 RECORDS RESTORED"), std::string::npos) << info;
    EXPECT_EQ(info.find("REFRESHED"), std::string::npos) << info;
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr)), "");
    EXPECT_TRUE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
    EXPECT_TRUE(exists("F.EB.PHANTOM", "LISTEN.REL"));
  }
  const std::string auth = ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + kId + ",ACTION=DL.AUTH,");
  ASSERT_EQ(Var(auth).field("/", 3).str().substr(0, 1), "1") << auth;
  const std::string authorised = verify("AUTHORISER");
  EXPECT_EQ(Var(authorised).field("/", 3).str().substr(0, 1), "1") << authorised;
  EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr)), "") << log();
  EXPECT_TRUE(exists("F.VERSION", "CUSTOMER,NUV.TEST")) << log();
  EXPECT_TRUE(exists("F.LOCAL.TABLE", "XX.LT9")) << log();
}

TEST_F(ReleaseEndToEnd, AFolderDamagedOnTheWayIsRefusedBeforeAnyWork) {
  save();
  transport();
  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  const struct {
    const char* name;
    fs::path file;
    const char* detail;
  } rows[] = {
      {"changed", folder / "PKG1.1" / "!MANIFEST", " - CHANGED"},
      {"missing", folder / "PKG1.1" / "!DL.DEFINE", " - MISSING"},
  };
  for (const auto& row : rows) {
    const std::string saved = testsupport::slurp(row.file.string());
    if (std::string(row.name) == "changed")
      std::ofstream(row.file, std::ios::app) << "LOCAL.TABLE>XX.LT8\n";
    else
      fs::remove(row.file);
    packageRecord();
    const std::string reply = verify();
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << row.name << ": " << reply;
    const Var package = read("F.BUILD.CONTROL", kId);
    const std::string errors = readable(package.extract(pkgfield::kProcessErr));
    const std::string named = fs::relative(row.file, folder).string() + row.detail;
    EXPECT_NE(errors.find(named), std::string::npos) << row.name << ": " << errors;
    EXPECT_EQ(readable(package.extract(pkgfield::kRelStage)), kLaterActivities) << row.name;
    EXPECT_FALSE(fs::exists(fs::path(target_.root) / "data" / "NEW.FILE")) << row.name;
    EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST")) << row.name;
    // Put back for the next row.
    if (std::string(row.name) == "changed") std::ofstream(row.file) << saved;
  }
}

// With its digest item gone, a pack item that is a link to a file outside
// would become a live record: the folder is refused before any work.
TEST_F(ReleaseEndToEnd, ALinkInThePackageFolderIsRefused) {
  save();
  transport();
  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  fs::remove(folder / ("BCON_" + std::string(kId) + ".DIGEST"));
  const fs::path item = folder / "PKG1.1" / "LOCAL.TABLE!XX.LT9";
  ASSERT_TRUE(fs::exists(item));
  const fs::path outside = fs::path(target_.base) / "outside";
  fs::copy_file(item, outside);
  fs::remove(item);
  fs::create_symlink(outside, item);
  packageRecord();
  const std::string reply = verify();
  EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
  const Var package = read("F.BUILD.CONTROL", kId);
  EXPECT_EQ(readable(package.extract(pkgfield::kProcessErr)),
            std::string("PACKAGE FOLDER ../F.BCON.DATA/RELEASE/") + kId +
                " REFUSED: PKG1.1/LOCAL.TABLE!XX.LT9 IS NEITHER A REGULAR FILE NOR A FOLDER");
  EXPECT_EQ(readable(package.extract(pkgfield::kRelStage)), kLaterActivities);
  EXPECT_FALSE(fs::exists(fs::path(target_.root) / "data" / "NEW.FILE"));
  EXPECT_FALSE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));
  EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
}

}  // namespace
}  // namespace releasee2e
