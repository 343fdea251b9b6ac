// Where a release may point a name: release areas and files to create
// inside the installation only, and VOC pointers written by a shell user
// alone and never onto a file the account already has.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "release_end_to_end_fixture.h"

namespace releasee2e {
namespace {

// A release reads packages only from inside the installation and makes
// no folder outside it: a release area typed as an absolute path or through
// a link that leads out, the site's release area of a program-only release,
// and a package index whose FILES.TO.CREATE leads out (its digest made
// again) are refused at input or at verification, before anything is read,
// restored or pointed at.
TEST_F(ReleaseEndToEnd, AReleaseAreaOrAFileToCreateOutsideTheInstallationIsRefused) {
  save();
  transport();
  const fs::path area = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE";
  const fs::path outside = fs::path(target_.base) / "outside" / "RELEASE";
  fs::create_directories(outside);
  fs::copy(area / kId, outside / kId, fs::copy_options::recursive);
  fs::create_directory_symlink(outside, fs::path(target_.root) / "F.BCON.DATA" / "LINKED");
  const std::string refusedText = " IS OUTSIDE THE INSTALLATION";

  for (const std::string& path : {outside.string(), std::string("../F.BCON.DATA/LINKED")}) {
    const std::string reply = ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + kId +
                                      ",ACTION=RELEASE,RELEASE.PATH=" + path + ",OFS.SOURCE.ID=BCON,",
                                  "AUTHORISER");
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << path << ": " << reply;
    EXPECT_NE(reply.find(refusedText), std::string::npos) << path << ": " << reply;
    EXPECT_FALSE(exists("F.BUILD.CONTROL", kId)) << path;
  }

  // A record that holds such a path all the same is not verified.
  packageRecord();
  Var r = read("F.BUILD.CONTROL", kId);
  r.replace(pkgfield::kReleasePath, Var(outside.string()));
  write("F.BUILD.CONTROL", kId, r);
  std::string reply = verify();
  EXPECT_NE(reply.find(refusedText), std::string::npos) << reply;
  EXPECT_FALSE(fs::exists(fs::path(target_.root) / "data" / "NEW.FILE"));
  EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));

  // Nor is a program-only release whose site release area leads out.
  r.replace(pkgfield::kReleasePath, Var(""));
  r.replace(pkgfield::kAction, Var("PGM.RELEASE"));
  write("F.BUILD.CONTROL", kId, r);
  write("F.BUILD.CONTROL.PARAMETER", "GB0010001", marks("^^^^^^" + outside.string()));
  reply = verify("INPUTTER");
  EXPECT_NE(reply.find(refusedText), std::string::npos) << reply;
  EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kActivity)), "");
  write("F.BUILD.CONTROL.PARAMETER", "GB0010001", Var(""));

  // A package index that lists a folder outside, which is there: no VOC
  // pointer leads to it after the reload.
  {
    mv::File bcon;
    ASSERT_TRUE(host::openHostFile("F.BUILD.CONTROL", bcon).ok());
    ASSERT_TRUE(bcon.remove(Var(kId)).ok());
  }
  fs::create_directory(fs::path(target_.base) / "outside2");
  mv::File folder;
  Var index;
  const std::string indexId = std::string("BCON_") + kId;
  ASSERT_TRUE(mv::openPath((area / kId).string(), folder).ok());
  ASSERT_TRUE(folder.read(Var(indexId), index).ok());
  index.replace(pkgfield::kFilesToCreate, Var("../../outside2"));
  ASSERT_TRUE(folder.write(Var(indexId), index).ok());
  ASSERT_TRUE(pkgdigest::writePackageDigest((area / kId).string(), kId).ok());
  reply = ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + kId +
                  ",ACTION=RELEASE,RELEASE.PATH=../F.BCON.DATA/RELEASE,OFS.SOURCE.ID=BCON,",
              "AUTHORISER");
  EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
  // A reply writes "/" as "-".
  EXPECT_NE(reply.find("..-..-outside2" + refusedText), std::string::npos) << reply;
  mv::File voc;
  Var pointer;
  ASSERT_TRUE(mv::openFile("VOC", voc).ok());
  EXPECT_FALSE(voc.read(Var("outside2"), pointer).ok()) << readable(pointer);
}

// A VOC pointer decides which file a name opens: a release that would
// write one is refused to an operator without the shell before anything is
// touched, and no release writes one onto a file the account already has
// (here F.USER, under the name of a pack's file).
TEST_F(ReleaseEndToEnd, AVocPointerIsReleasedOnlyByAShellUserAndNeverOntoAFileOfTheAccount) {
  save();
  transport();
  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  addToPack(folder, "XYZ", "NORIGHTS", marks("NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL"));
  const auto pointTo = [&](const char* path) {
    packageRecord(true);
    Var r = read("F.BUILD.CONTROL", kId);
    r.replace(pkgfield::kFileVocId, Var("F.XYZ"));
    r.replace(pkgfield::kFilesToCreate, Var(path));
    write("F.BUILD.CONTROL", kId, r);
  };
  const auto log = [&] { return readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessInfo)); };
  const std::string before = readable(read("F.USER", "NORIGHTS"));

  pointTo("F.USER");
  const std::string refused = verify("AUTHORISER");
  EXPECT_NE(refused.find("/-1/"), std::string::npos) << refused;
  EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr)),
            std::string("PACKAGE ") + kId +
                " REFUSED: FILES.TO.CREATE WRITES VOC POINTERS, WHICH ONLY A USER WITH COMMAND.SHELL MAY RELEASE");
  EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kRelStage)), kLaterActivities);
  EXPECT_FALSE(exists("VOC", "F.XYZ"));
  EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));

  for (const char* held : {"F.USER", "F.USER$NAU", "../bin", "../lib", "."}) {
    SCOPED_TRACE(held);
    pointTo(held);
    (void)verify("INPUTTER");
    EXPECT_NE(log().find(std::string(held) + " - HELD BY "), std::string::npos) << log();
    EXPECT_FALSE(exists("VOC", "F.XYZ"));
  }
  EXPECT_EQ(readable(read("F.USER", "NORIGHTS")), before);
  EXPECT_FALSE(exists("F.USER$NAU", "NORIGHTS"));

  // A pointer to a new folder of its own is written, and the pack's file
  // judged on it as the restore finds it.
  pointTo("XYZ.DIR");
  (void)verify("INPUTTER");
  EXPECT_NE(log().find("VOC F.XYZ FOR XYZ.DIR - CREATED"), std::string::npos) << log();
  EXPECT_EQ(readable(read("F.XYZ", "NORIGHTS")), "NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL") << log();
  EXPECT_EQ(readable(read("F.USER", "NORIGHTS")), before);
}

// A package made again on the way (its digest too) whose index names the
// VOC as its program file: the reload takes PROGRAM.BP from the index
// without the parameter's list, the pack check reads the VOC as a program
// file, and a shell operator's release writes a VOC pointer onto the users'
// file through the pack, which names the VOC, a file no pack writes.
TEST_F(ReleaseEndToEnd, APackageWhoseProgramFileIsTheVocWritesNothingThroughItsPack) {
  save();
  transport();
  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  enter(target_);
  mv::FileLocation users;
  ASSERT_TRUE(mv::locateFile("F.USER", users).ok());
  addToPack(folder, "VOC", "F.XYZ", marks("F^" + users.dataPath + "^"));
  {
    mv::File index;
    Var r;
    ASSERT_TRUE(mv::openPath(folder.string(), index).ok());
    ASSERT_TRUE(index.read(Var(std::string("BCON_") + kId), r).ok());
    r.replace(pkgfield::kProgramBp, Var("VOC"));
    ASSERT_TRUE(index.write(Var(std::string("BCON_") + kId), r).ok());
    ASSERT_TRUE(pkgdigest::writePackageDigest(folder.string(), kId).ok());
  }
  packageRecord();
  ASSERT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProgramBp)), "VOC");
  const std::string reply = verify("INPUTTER");
  const Var package = read("F.BUILD.CONTROL", kId);
  EXPECT_FALSE(exists("VOC", "F.XYZ")) << reply << "\n"
                                       << readable(package.extract(pkgfield::kProcessInfo)) << "\n"
                                       << readable(package.extract(pkgfield::kProcessErr));
}

}  // namespace
}  // namespace releasee2e
