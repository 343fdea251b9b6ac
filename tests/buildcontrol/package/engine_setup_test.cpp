// BUILD.CONTROL.LOAD: the engine's slots for one package, the directories
// each ACTION needs, and the toolkit's OFS versions offered for creation
// (the version routine is stood in).
#include <gtest/gtest.h>

#include <filesystem>

#include <map>
#include <string>
#include <vector>

#include "package_fixture.h"
#include "routine_override.h"

using packagetest::marks;
using packagetest::readable;
using mv::Var;
namespace pkgfield = nuv::package::pkgfield;

namespace {

class EngineSetup : public packagetest::PackageTest {
 protected:
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    H().V_FUNCTION = Var("V");
    record("");
    set(pkgfield::kSavePath, "../F.BCON.DATA/SAVE");
    set(pkgfield::kReleasePath, "../F.BCON.DATA/RELEASE");
    set(pkgfield::kDlSavePath, "../F.DL.DATA");
    set(pkgfield::kDlRestorePath, "../F.DL.DATA/DL.RESTORE");
    set(pkgfield::kOfsSourceId, "BCON");
  }
  // BCON.CREATE.VERSION: versions exist when listed; creating one adds it,
  // or fails with a text when its name is in `failing`.
  std::map<std::string, bool> existing;
  std::vector<std::string> calls;
  std::string failing;
  testsupport::RoutineOverride create_{"BCON.CREATE.VERSION",
                                       [this](mv::Var** a, int) {
                                         const std::string name = a[0]->str(), flag = a[1]->str();
                                         calls.push_back(name + " " + flag);
                                         if (flag == "Y") {
                                           if (name == failing)
                                             C().NUV_BCON_ERR_MSG = Var("CANNOT CREATE " + name);
                                           else
                                             existing[name] = true;
                                         }
                                         *a[2] = Var(existing[name] ? "Y" : "N");
                                       },
                                       4};
  std::string load() {
    calls.clear();
    H().END_ERROR = Var("");
    H().T_ETEXT = Var("");
    C().NUV_BCON_ERR_MSG = Var("");
    call("BUILD.CONTROL.LOAD");
    return readable(H().T_ETEXT);
  }
};

TEST_F(EngineSetup, SlotsComeFromThePackage) {
  C().NUV_BCON_REL_PGM_LIST = Var("LEFT");
  C().NUV_BCON_DL_FILES_LIST = Var("LEFT");
  C().NUV_BCON_OFS_RET_MSG = Var("LEFT");
  set(pkgfield::kAction, "SAVE");
  set(pkgfield::kAuthSplInstr, "RETAIN");
  EXPECT_EQ(load(), "");
  EXPECT_EQ(C().NUV_BCON_REL_PGM_LIST.str() + C().NUV_BCON_DL_FILES_LIST.str() + C().NUV_BCON_OFS_RET_MSG.str(), "");
  EXPECT_EQ(C().NUV_BCON_OFSS_ID, Var("BCON"));
  EXPECT_EQ(C().NUV_BCON_RELEASE_ORDER, C().NUV_BCON_DEFAULT_RELEASE_ORDER);
  EXPECT_EQ(C().NUV_BCON_IF_LIVE_EXISTS, Var("RETAIN"));
  EXPECT_EQ(readable(C().NUV_BCON_COMPANY_LIST), "GB0010001^GB0010002");
  EXPECT_EQ(C().NUV_BCON_MULTI_COMPANY, Var(0));
  EXPECT_EQ(C().FN_BCON_SAVE, Var("../F.BCON.DATA/SAVE"));
  EXPECT_FALSE(C().F_BCON_SAVE.empty());
  EXPECT_TRUE(C().F_BCON_RELEASE.empty());
  EXPECT_FALSE(C().F_DL_DATA.empty());
  EXPECT_TRUE(calls.empty());  // SAVE checks no version
  set(pkgfield::kReleaseOrder, "VERSION]USER");
  load();
  EXPECT_EQ(readable(C().NUV_BCON_RELEASE_ORDER), "VERSION]USER");
}

TEST_F(EngineSetup, MissingDirectoriesAreCommitErrors) {
  set(pkgfield::kDlSavePath, "../NO.DL");
  set(pkgfield::kDlRestorePath, "../NO.RESTORE");
  set(pkgfield::kAction, "DL.RESTORE");
  set(pkgfield::kSavePath, "../NO.SAVE");  // not opened under DL.RESTORE
  const std::string e = load();
  EXPECT_NE(readable(H().T_ETEXT.extract(pkgfield::kDlSavePath)).find("../NO.DL"), std::string::npos) << e;
  EXPECT_NE(readable(H().T_ETEXT.extract(pkgfield::kDlRestorePath)).find("../NO.RESTORE"), std::string::npos) << e;
  EXPECT_EQ(readable(H().T_ETEXT.extract(pkgfield::kSavePath)), "");
  // A path the action uses that is not its package area is refused before
  // any engine runs: not even the versions are checked.
  set(pkgfield::kDlSavePath, "../F.DL.DATA");
  set(pkgfield::kDlRestorePath, "../F.DL.DATA/DL.RESTORE");
  set(pkgfield::kAction, "RELEASE");
  set(pkgfield::kReleasePath, "../NO.RELEASE");
  for (const char* v : {"VERSION,NUV", "STANDARD.SELECTION,NUV", "LOCAL.REF.TABLE,NUV", "BATCH,NUV", "PGM.FILE,NUV"})
    existing[v] = true;
  load();
  EXPECT_EQ(readable(H().T_ETEXT.extract(pkgfield::kReleasePath)),
            "RELEASE.PATH - ../NO.RELEASE IS NOT THE BCON.RELEASE.PATH AREA ../F.BCON.DATA/RELEASE");
  EXPECT_EQ(C().FN_BCON_RELEASE, Var(""));
  EXPECT_EQ(C().FN_DL_RESTORE, Var(""));
  EXPECT_EQ(calls.size(), 0u);
  // Its own area, missing, is a commit error and the versions are checked.
  std::filesystem::remove_all(std::filesystem::path(mv::accountDir()) / ".." / "F.BCON.DATA" / "RELEASE");
  set(pkgfield::kReleasePath, "../F.BCON.DATA/RELEASE");
  const std::string missing = load();
  EXPECT_NE(readable(H().T_ETEXT.extract(pkgfield::kReleasePath)).find("../F.BCON.DATA/RELEASE"), std::string::npos)
      << missing;
  EXPECT_EQ(calls.size(), 5u);
}

// A package path that reaches its area through a link of the area (which
// whoever may write the area can turn elsewhere once the path is judged)
// is handed to the engines as the area's own path: what the engines act on
// no longer goes through the link.
TEST_F(EngineSetup, APathThatReachesItsAreaThroughALinkIsUsedAsTheArea) {
  const std::filesystem::path area = std::filesystem::path(mv::accountDir()) / ".." / "F.DL.DATA" / "DL.RESTORE";
  std::filesystem::create_directories(area / "sub");
  std::filesystem::create_symlink("sub", area / "lnk");
  for (const char* action : {"DL.RESTORE", "RELEASE"}) {
    SCOPED_TRACE(action);
    set(pkgfield::kAction, action);
    set(pkgfield::kDlRestorePath, "../F.DL.DATA/DL.RESTORE/lnk/..");
    for (const char* v : {"VERSION,NUV", "STANDARD.SELECTION,NUV", "LOCAL.REF.TABLE,NUV", "BATCH,NUV", "PGM.FILE,NUV"})
      existing[v] = true;
    EXPECT_EQ(load(), "");
    EXPECT_EQ(C().FN_DL_RESTORE, Var("../F.DL.DATA/DL.RESTORE"));
    EXPECT_FALSE(C().F_DL_RESTORE.empty());
  }
  // A path the action does not use is left as typed.
  set(pkgfield::kAction, "SAVE");
  EXPECT_EQ(load(), "");
  EXPECT_EQ(C().FN_DL_RESTORE, Var("../F.DL.DATA/DL.RESTORE/lnk/.."));
}

TEST_F(EngineSetup, MissingVersionsAreOfferedForCreation) {
  set(pkgfield::kAction, "DL.AUTH");
  for (const char* v : {"VERSION,NUV", "BATCH,NUV", "PGM.FILE,NUV"}) existing[v] = true;
  // STANDARD.SELECTION,NUV accepted ("YES": the first character decides),
  // LOCAL.REF.TABLE,NUV declined without an error.
  terminal_->answers({"YES", "N"});
  EXPECT_EQ(load(), "");
  EXPECT_EQ(calls, (std::vector<std::string>{"VERSION,NUV N", "STANDARD.SELECTION,NUV N", "STANDARD.SELECTION,NUV Y",
                                             "LOCAL.REF.TABLE,NUV N", "BATCH,NUV N", "PGM.FILE,NUV N"}));
  EXPECT_EQ(C().NUV_BCON_ERR_MSG, Var(""));
  // A creation that fails stops the check; its text is left for the caller.
  failing = "LOCAL.REF.TABLE,NUV";
  terminal_->answer("Y");
  load();
  EXPECT_EQ(calls, (std::vector<std::string>{"VERSION,NUV N", "STANDARD.SELECTION,NUV N", "LOCAL.REF.TABLE,NUV N",
                                             "LOCAL.REF.TABLE,NUV Y"}));
  EXPECT_EQ(C().NUV_BCON_ERR_MSG, Var("CANNOT CREATE LOCAL.REF.TABLE,NUV"));
  // A reversal checks none.
  H().V_FUNCTION = Var("R");
  load();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(terminal_->pendingAnswers(), 0u);
}

}  // namespace
