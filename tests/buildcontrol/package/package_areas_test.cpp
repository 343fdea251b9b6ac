// Where a package reads and writes is the installation's decision: the four
// areas of BUILD.CONTROL.PARAMETER, and in them only a package's own
// folders. Walked through `nuv ofs` as AUTHORISER (no command shell) and
// INPUTTER (the shell) send their requests: a package path or name that
// leads to a file of the account, or to the installation's programs, is
// refused at input, and a record written past the input check is refused
// by the engine before it writes, the named entry left byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "buildcontrol/package/package.h"
#include "host/account.h"
#include "host/data_library.h"
#include "host/fileio.h"
#include "host/session.h"
#include "init_root.h"
#include "mv/files.h"
#include "mv/process_state.h"
#include "mv/terminal.h"
#include "ofs_through_tool.h"
#include "../release/release_stamp.h"
#include "test_helpers.h"
#include "tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
namespace pkgfield = nuv::package::pkgfield;
using mv::Var;

constexpr char kCompany[] = "GB0010001";
constexpr long kSiteInitial = 10;

class PackageAreasThroughOfs : public testsupport::InitRootSuite<PackageAreasThroughOfs> {
 protected:
  static void SetUpTestSuite() {
    InitRootSuite::SetUpTestSuite();
    fs::create_symlink("acct", root_ + "/acctlink");
  }
  void TearDown() override { mv::resetProcessState(); }

  static std::string ofs(const std::string& request, const std::string& user) {
    return testsupport::ofsOutput(root_, passwordFile_, request + "\n", user);
  }
  // A reply shows each "/" of a text as "-".
  static bool has(const std::string& reply, std::string part) {
    for (char& c : part)
      if (c == '/') c = '-';
    return reply.find(part) != std::string::npos;
  }

  // This process at work in the root, for what a test puts in place by hand.
  void enter() {
    mv::resetProcessState();
    mv::setAccountDir(root_ + "/acct");
    terminal_ = mv::useHeadlessTerminal();
    host::setDefaultUser("INPUTTER");
    host::SignOnRequest request;
    request.terminal = Var("7");
    ASSERT_TRUE(host::signOn(request).ok());
  }
  static void write(const std::string& file, const std::string& id, const Var& rec) {
    mv::File f;
    ASSERT_TRUE(host::openHostFile(file, f).ok()) << file;
    ASSERT_TRUE(f.write(Var(id), rec).ok());
  }
  static void remove(const std::string& file, const std::string& id) {
    mv::File f;
    ASSERT_TRUE(host::openHostFile(file, f).ok()) << file;
    (void)f.remove(Var(id));
  }

  // Everything at `rel` (from the root), links as links.
  static std::map<std::string, std::string> snapshot(const std::string& rel) {
    return testsupport::treeSnapshot(fs::path(root_) / rel);
  }

  // The parameter record of the company: none, or one with the site initial.
  void parameter(const std::string& siteInitial) {
    enter();
    if (siteInitial.empty()) {
      remove("F.BUILD.CONTROL.PARAMETER", kCompany);
      return;
    }
    Var p;
    p.replace(kSiteInitial, Var(siteInitial));
    write("F.BUILD.CONTROL.PARAMETER", kCompany, p);
  }

  // A definition of one record of HOST.TEST, under the unit's name.
  void definition(const std::string& unit) {
    enter();
    write("F.HOST.TEST", "CUSTX", testsupport::marks("Plain^A"));
    write("F.DL.DEFINE", unit, testsupport::marks("A UNIT^X^^^S^^^^HOST.TEST^CUSTX"));
  }

  // A package record as a route past the input check leaves it: input by
  // `user`, so his verification runs it.
  void packageRecord(const std::string& id, const std::string& action, long pathField, const std::string& path,
                     const std::string& unit, const std::string& user) {
    enter();
    Var r;
    r.replace(pkgfield::kDesc, Var("AREAS"));
    r.replace(pkgfield::kMnemonic, Var("AREAS"));
    r.replace(pkgfield::kAction, Var(action));
    r.replace(pkgfield::kSavePath, Var(action == "SAVE" ? "../F.BCON.DATA/SAVE" : ""));
    if (action == "RELEASE") r.replace(pkgfield::kReleasePath, Var("../F.BCON.DATA/RELEASE"));
    r.replace(pkgfield::kDlSavePath, Var("../F.DL.DATA"));
    r.replace(pkgfield::kDlRestorePath, Var("../F.DL.DATA/DL.RESTORE"));
    r.replace(pathField, Var(path));
    if (!unit.empty()) r.replace(pkgfield::kDlDefine, Var(unit));
    r.replace(pkgfield::kOfsSourceId, Var("BCON"));
    r.replace(pkgfield::kFunctionality, Var("OLD"));
    r.replace(pkgfield::kDelOtherCompRecs, Var("NO"));
    r.replace(pkgfield::kClrProcessLog, Var("NO"));
    releasestamp::inputBy(r, user);
    write("F.BUILD.CONTROL", id, r);
  }

  // A package folder in the release area holding the unit's pack, as a
  // save would have left it.
  static void releasedFolder(const std::string& id, const std::string& unit) {
    const fs::path pack = fs::path(root_) / "F.BCON.DATA" / "RELEASE" / id / unit;
    fs::create_directories(pack);
    std::ofstream(pack / host::kDlDefineItem) << "A UNIT\nX\n\n\nS\n\n\n\nHOST.TEST\nCUSTX\n";
    std::ofstream(pack / "HOST.TEST!CUSTX") << "Crafted\nZ\n";
  }

  std::shared_ptr<mv::HeadlessTerminal> terminal_;
};

const char* const kUsers[] = {"AUTHORISER", "INPUTTER"};
const char* const kAccountPaths[] = {"../acct", "../acctlink"};

// The data-library paths: a SAVE writes the unit's pack into DL.SAVE.PATH,
// a RELEASE empties and fills the unit's folder in DL.RESTORE.PATH. Named
// as a unit, every file or folder of the account is out of their reach.
TEST_F(PackageAreasThroughOfs, ADataLibraryPathNeverReachesTheAccount) {
  const struct {
    const char* action;
    long field;
    const char* name;
  } routes[] = {{"SAVE", pkgfield::kDlSavePath, "DL.SAVE.PATH"}, {"RELEASE", pkgfield::kDlRestorePath, "DL.RESTORE.PATH"}};
  const char* const units[] = {"NUV.OFS.IN", "F.USER", "F.HOST.TEST", "VOC", "DEMO.BP", ".nuv", "DL.RESTORE"};
  for (const auto& route : routes)
    for (const char* unit : units) {
      definition(unit);
      for (const char* path : kAccountPaths)
        for (const char* user : kUsers) {
          SCOPED_TRACE(std::string(route.action) + " " + unit + " " + path + " " + user);
          const std::string entry = "acct/" + std::string(unit);
          const auto before = snapshot(entry);
          std::string reply = ofs(std::string("BUILD.CONTROL/I/PROCESS,//,AREAPKG,LL.DESC=AREAS,MNEMONIC=AREAS,ACTION=") +
                                      route.action + ",CLR.PROCESS.LOG=Y," + route.name + "=" + path +
                                      ",DL.DEFINE:1:1=" + unit + ",",
                                  user);
          EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
          const std::string id = "NUVDEV1-AREAS";
          packageRecord(id, route.action, route.field, path, unit, user);
          if (std::string(route.action) == "RELEASE") releasedFolder(id, unit);
          reply = ofs("BUILD.CONTROL/V/PROCESS,//," + id + ",", user);
          EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
          EXPECT_TRUE(has(reply, std::string(route.name) + " - " + path + " IS NOT THE " + route.name + " AREA"))
              << reply;
          EXPECT_EQ(snapshot(entry), before);
        }
    }
}

// A unit named as the restore area is refused in the data-library save
// area, where its folder would be that area.
TEST_F(PackageAreasThroughOfs, AUnitIsNeverAnArea) {
  definition("DL.RESTORE");
  const auto before = snapshot("F.DL.DATA");
  for (const char* user : kUsers) {
    SCOPED_TRACE(user);
    std::string reply = ofs(
        "BUILD.CONTROL/I/PROCESS,//,AREAPKG,LL.DESC=AREAS,MNEMONIC=AREAS,ACTION=SAVE,CLR.PROCESS.LOG=Y,"
        "DL.DEFINE:1:1=DL.RESTORE,",
        user);
    EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
    EXPECT_TRUE(has(reply, "WOULD BE OR HOLD THE DL.RESTORE.PATH AREA")) << reply;
    packageRecord("NUVDEV1-AREAS", "SAVE", pkgfield::kDlSavePath, "../F.DL.DATA", "DL.RESTORE", user);
    reply = ofs("BUILD.CONTROL/V/PROCESS,//,NUVDEV1-AREAS,", user);
    EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
    EXPECT_TRUE(has(reply, "WOULD BE OR HOLD THE DL.RESTORE.PATH AREA")) << reply;
    EXPECT_EQ(snapshot("F.DL.DATA"), before);
  }
}

// The package folder itself: SAVE.PATH leads only to the save area, and a
// package id kept whole through the site initial (or with no parameter at
// all) is still one plain name not beginning with ".".
TEST_F(PackageAreasThroughOfs, ASavePathNeverReachesTheAccountOrTheInstallation) {
  const struct {
    const char* id;
    const char* siteInitial;
    std::vector<std::string> paths;
    const char* entry;
    const char* expect;
  } cases[] = {
      {"NUV.OFS.IN", "NUV", {"../acct", "../acctlink"}, "acct/NUV.OFS.IN", "IS NOT THE BCON.SAVE.PATH AREA"},
      {"F.USER", "F", {"../acct", "../acctlink"}, "acct/F.USER", "IS NOT THE BCON.SAVE.PATH AREA"},
      {".nuv", "", {"../acct", "../acctlink"}, "acct/.nuv", ""},
      {"kesh", "kesh", {"../bin"}, "bin/kesh", "IS NOT THE BCON.SAVE.PATH AREA"},
  };
  for (const auto& c : cases)
    for (const std::string& path : c.paths)
      for (const char* user : kUsers) {
        SCOPED_TRACE(std::string(c.id) + " " + path + " " + user);
        parameter(c.siteInitial);
        const auto before = snapshot(c.entry);
        std::string reply = ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + c.id +
                                    ",LL.DESC=AREAS,MNEMONIC=AREAS,ACTION=SAVE,CLR.PROCESS.LOG=Y,SAVE.PATH=" + path + ",",
                                user);
        EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
        EXPECT_TRUE(has(reply, *c.expect ? "SAVE.PATH - " + path + " " + c.expect
                                         : std::string(".nuv - NO PACKAGE FOLDER NAME")))
            << reply;
        packageRecord(c.id, "SAVE", pkgfield::kSavePath, path, "", user);
        reply = ofs(std::string("BUILD.CONTROL/V/PROCESS,//,") + c.id + ",", user);
        EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
        if (*c.expect) {
          EXPECT_TRUE(has(reply, c.expect)) << reply;
        }
        EXPECT_EQ(snapshot(c.entry), before);
      }
  parameter("");
}

// Ids and units beginning with "." are refused at input, whatever the
// parameter says of the site initial.
TEST_F(PackageAreasThroughOfs, AHiddenNameIsNoPackageFolder) {
  parameter("");
  const std::string reply = ofs(
      "BUILD.CONTROL/I/PROCESS,//,.nuv,LL.DESC=AREAS,MNEMONIC=AREAS,ACTION=SAVE,CLR.PROCESS.LOG=Y,", "INPUTTER");
  EXPECT_TRUE(has(reply, ".nuv - NO PACKAGE FOLDER NAME: IT BEGINS WITH \".\"")) << reply;
}

// A save into a release area is refused: a release reads only what a save
// could not have put there.
TEST_F(PackageAreasThroughOfs, ASaveIntoAReleaseAreaIsRefused) {
  definition("UNIT1");
  const auto before = snapshot("F.BCON.DATA/RELEASE");
  for (const char* user : kUsers) {
    SCOPED_TRACE(user);
    std::string reply = ofs(
        "BUILD.CONTROL/I/PROCESS,//,AREAPKG,LL.DESC=AREAS,MNEMONIC=AREAS,ACTION=SAVE,CLR.PROCESS.LOG=Y,"
        "SAVE.PATH=../F.BCON.DATA/RELEASE,DL.DEFINE:1:1=UNIT1,",
        user);
    EXPECT_TRUE(has(reply, "SAVE.PATH - ../F.BCON.DATA/RELEASE IS NOT THE BCON.SAVE.PATH AREA")) << reply;
    reply = ofs(
        "BUILD.CONTROL/I/PROCESS,//,AREAPKG,LL.DESC=AREAS,MNEMONIC=AREAS,ACTION=SAVE,CLR.PROCESS.LOG=Y,"
        "DL.SAVE.PATH=../F.DL.DATA/DL.RESTORE,DL.DEFINE:1:1=UNIT1,",
        user);
    EXPECT_TRUE(has(reply, "DL.SAVE.PATH - ../F.DL.DATA/DL.RESTORE IS NOT THE DL.SAVE.PATH AREA")) << reply;
    packageRecord("NUVDEV1-AREAS", "SAVE", pkgfield::kSavePath, "../F.BCON.DATA/RELEASE", "UNIT1", user);
    reply = ofs("BUILD.CONTROL/V/PROCESS,//,NUVDEV1-AREAS,", user);
    EXPECT_TRUE(has(reply, "SAVE.PATH - ../F.BCON.DATA/RELEASE IS NOT THE BCON.SAVE.PATH AREA")) << reply;
    EXPECT_EQ(snapshot("F.BCON.DATA/RELEASE"), before);
  }
}

// The parameter's areas: none may be the account, an OFS folder, the
// installation's programs or another area (of this company or, as the
// seeded ones are, of another); refused for every user.
TEST_F(PackageAreasThroughOfs, AParameterNamingTheAccountOrAnOfsFolderIsRefused) {
  parameter("");
  fs::create_directories(root_ + "/acct/NUV.OFS.IN/x");
  fs::create_directories(root_ + "/F.BCON.DATA/OWN");
  const struct {
    const char* tokens;
    const char* expect;
  } cases[] = {
      {"DL.SAVE.PATH=../acct,", "DL.SAVE.PATH - ../acct IS OR HOLDS"},
      {"BCON.SAVE.PATH=../acctlink,", "BCON.SAVE.PATH - ../acctlink IS OR HOLDS"},
      {"BCON.RELEASE.PATH=NUV.OFS.IN,", "BCON.RELEASE.PATH - NUV.OFS.IN IS OR HOLDS NUV.OFS.IN"},
      {"DL.RESTORE.PATH=NUV.OFS.IN/x,", "DL.RESTORE.PATH - NUV.OFS.IN/x LIES IN NUV.OFS.IN"},
      {"BCON.SAVE.PATH=../bin,", "BCON.SAVE.PATH - ../bin IS OR HOLDS THE INSTALLATION'S bin"},
      {"BCON.RELEASE.PATH=../interfaces,", "BCON.RELEASE.PATH - ../interfaces IS OR HOLDS THE INSTALLATION'S interfaces"},
      {"BCON.SAVE.PATH=../F.BCON.DATA/RELEASE,",
       "BCON.SAVE.PATH - ../F.BCON.DATA/RELEASE IS THE BCON.RELEASE.PATH OF GB0010002"},
      {"DL.SAVE.PATH=../F.BCON.DATA,", "DL.SAVE.PATH - ../F.BCON.DATA HOLDS THE BCON.SAVE.PATH OF GB0010002"},
      // Two of the company's own, judged together at the commit.
      {"BCON.SAVE.PATH=../F.BCON.DATA/OWN,BCON.RELEASE.PATH=../F.BCON.DATA/OWN,",
       "BCON.SAVE.PATH - ../F.BCON.DATA/OWN IS ALSO THE BCON.RELEASE.PATH"},
  };
  for (const auto& c : cases)
    for (const char* user : kUsers) {
      SCOPED_TRACE(std::string(c.tokens) + " " + user);
      const std::string reply =
          ofs(std::string("BUILD.CONTROL.PARAMETER/I/PROCESS,//,") + kCompany + "," + c.tokens, user);
      EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
      EXPECT_TRUE(has(reply, c.expect)) << reply;
    }
}

// The control: a package with the default paths is saved and released by
// each user, the release reading the folder copied by hand into the
// release area.
TEST_F(PackageAreasThroughOfs, APackageWithTheDefaultPathsIsSavedAndReleasedByEachUser) {
  parameter("");
  definition("UNIT1");
  for (const char* user : kUsers) {
    SCOPED_TRACE(user);
    const std::string name = std::string("DEF") + user[0], id = "NUVDEV1-" + name;
    std::string reply = ofs("BUILD.CONTROL/I/PROCESS,//," + name + ",LL.DESC=" + name + ",MNEMONIC=" + name +
                                ",ACTION=SAVE,CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=UNIT1,",
                            user);
    ASSERT_FALSE(testsupport::ofsRefusal(reply)) << reply;
    reply = ofs("BUILD.CONTROL/V/PROCESS,//," + id + ",", user);
    ASSERT_FALSE(testsupport::ofsRefusal(reply)) << reply;
    const fs::path saved = fs::path(root_) / "F.BCON.DATA" / "SAVE" / id;
    ASSERT_TRUE(fs::exists(saved / "UNIT1" / "HOST.TEST!CUSTX"));
    fs::copy(saved, fs::path(root_) / "F.BCON.DATA" / "RELEASE" / id, fs::copy_options::recursive);
    reply = ofs("BUILD.CONTROL/I/PROCESS,//," + id +
                    ",ACTION=RELEASE,RELEASE.PATH=../F.BCON.DATA/RELEASE,OFS.SOURCE.ID=BCON,CLR.PROCESS.LOG=Y,",
                user);
    ASSERT_FALSE(testsupport::ofsRefusal(reply)) << reply;
    reply = ofs("BUILD.CONTROL/V/PROCESS,//," + id + ",", user);
    EXPECT_FALSE(testsupport::ofsRefusal(reply)) << reply;
    const std::string shown = ofs("BUILD.CONTROL/S/PROCESS,//," + id + ",", user);
    EXPECT_TRUE(has(shown, "UNIT RELEASED - UNIT1")) << shown;
    EXPECT_FALSE(has(shown, "PROCESS.ERR")) << shown;
    EXPECT_TRUE(fs::exists(fs::path(root_) / "F.DL.DATA" / "DL.RESTORE" / "UNIT1" / "HOST.TEST!CUSTX"));
  }
}

// The areas are those of the company the package is verified in: a second
// company with areas of its own saves and releases there, and its areas
// are no package area of the first.
TEST_F(PackageAreasThroughOfs, ASecondCompanySavesAndReleasesInItsOwnAreas) {
  parameter("");
  definition("UNIT1");
  for (const char* folder : {"BR2/SAVE", "BR2/RELEASE", "BR2/DL/RESTORE"}) fs::create_directories(fs::path(root_) / folder);
  Var areas;
  areas.replace(6, Var("../BR2/SAVE"));
  areas.replace(7, Var("../BR2/RELEASE"));
  areas.replace(8, Var("../BR2/DL"));
  areas.replace(9, Var("../BR2/DL/RESTORE"));
  enter();
  write("F.BUILD.CONTROL.PARAMETER", "GB0010002", areas);
  const std::string paths = "SAVE.PATH=../BR2/SAVE,DL.SAVE.PATH=../BR2/DL,";
  std::string reply = ofs("BUILD.CONTROL/I/PROCESS,//GB0010001,BR2PKG,LL.DESC=BR2,MNEMONIC=BR2,ACTION=SAVE,"
                          "CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=UNIT1," + paths,
                          "INPUTTER");
  EXPECT_TRUE(has(reply, "SAVE.PATH - ../BR2/SAVE IS NOT THE BCON.SAVE.PATH AREA ../F.BCON.DATA/SAVE")) << reply;
  reply = ofs("BUILD.CONTROL/I/PROCESS,//GB0010002,BR2PKG,LL.DESC=BR2,MNEMONIC=BR2,ACTION=SAVE,"
              "CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=UNIT1," + paths,
              "INPUTTER");
  ASSERT_FALSE(testsupport::ofsRefusal(reply)) << reply;
  const std::string id = Var(reply).field("/", 1).str();
  reply = ofs("BUILD.CONTROL/V/PROCESS,//GB0010002," + id + ",", "INPUTTER");
  ASSERT_FALSE(testsupport::ofsRefusal(reply)) << reply;
  const fs::path saved = fs::path(root_) / "BR2" / "SAVE" / id;
  ASSERT_TRUE(fs::exists(saved / "UNIT1" / "!DL.DEFINE")) << reply;
  EXPECT_FALSE(fs::exists(fs::path(root_) / "F.BCON.DATA" / "SAVE" / id));
  fs::copy(saved, fs::path(root_) / "BR2" / "RELEASE" / id, fs::copy_options::recursive);
  reply = ofs("BUILD.CONTROL/I/PROCESS,//GB0010002," + id +
                  ",ACTION=RELEASE,RELEASE.PATH=../BR2/RELEASE,OFS.SOURCE.ID=BCON,CLR.PROCESS.LOG=Y,"
                  "DL.RESTORE.PATH=../BR2/DL/RESTORE,",
              "INPUTTER");
  ASSERT_FALSE(testsupport::ofsRefusal(reply)) << reply;
  reply = ofs("BUILD.CONTROL/V/PROCESS,//GB0010002," + id + ",", "INPUTTER");
  EXPECT_FALSE(testsupport::ofsRefusal(reply)) << reply;
  EXPECT_TRUE(fs::exists(fs::path(root_) / "BR2" / "DL" / "RESTORE" / "UNIT1" / "!DL.DEFINE"));
  enter();
  remove("F.BUILD.CONTROL.PARAMETER", "GB0010002");
}

}  // namespace
