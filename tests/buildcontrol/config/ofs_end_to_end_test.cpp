// The configuration applications through `nuv ofs`, as a new user tries
// them on a root made by `nuv init`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "init_root.h"
#include "ofs_through_tool.h"

namespace {

// Each test gets its own root made by initRoot("nuvcfg") and sends its requests through the tool;
// TearDown deletes the whole base directory.
class ConfigThroughOfs : public ::testing::Test {
 protected:
  void SetUp() override {
    const testsupport::InitRoot made = testsupport::initRoot("nuvcfg");
    base_ = made.base;
    root_ = made.root;
    passwordFile_ = made.passwordFile;
    // The paths are copied before this ASSERT, so TearDown still removes base_ when the init
    // failed.
    ASSERT_EQ(made.init.exitCode, 0) << made.init.err;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(base_, ec);
  }

  // Sends the requests (one per line) and returns the replies, one per
  // request, with their message ids written "M".
  std::vector<std::string> ofs(const std::vector<std::string>& requests, const std::string& user = "") {
    return testsupport::ofsReplies(root_, passwordFile_, requests, user);
  }
  static bool has(const std::string& reply, const std::string& part) {
    return reply.find(part) != std::string::npos;
  }

  // The parameter record of GB0010001, entered and authorised.
  void parameters() {
    // The ASSERTs in this helper return only from the helper; a test that calls it carries on
    // after a failure.
    const auto in = ofs({"BUILD.CONTROL.PARAMETER/I/PROCESS,//,GB0010001,PROGRAM.BP=WQ.BP,RELEASE.BP=DL.BP,"
                         "RELEASE.LIB=$HOME/lib,RELEASE.BIN=$HOME/bin,"});
    ASSERT_TRUE(has(in[0], "GB0010001/M/1,")) << in[0];
    const auto auth = ofs({"BUILD.CONTROL.PARAMETER/A/PROCESS,//,GB0010001,"}, "AUTHORISER");
    ASSERT_TRUE(has(auth[0], "GB0010001/M/1,")) << auth[0];
  }

  std::string base_, root_, passwordFile_;
};

TEST_F(ConfigThroughOfs, ParameterInputRefusalAndAuthorisation) {
  // One call, four replies in order: input of GB0010001, input of GB0010002 with a library path
  // off the list, a look at GB0010002, and a verify of GB0010001.
  const auto r = ofs({
      "BUILD.CONTROL.PARAMETER/I/PROCESS,//,GB0010001,PROGRAM.BP=WQ.BP,RELEASE.BP=DL.BP,"
      "RELEASE.LIB=$HOME/lib,RELEASE.BIN=$HOME/bin,",
      "BUILD.CONTROL.PARAMETER/I/PROCESS,//,GB0010002,RELEASE.LIB=/opt/elsewhere/lib,",
      "BUILD.CONTROL.PARAMETER/S/PROCESS,//,GB0010002,",
      "BUILD.CONTROL.PARAMETER/V/PROCESS,//,GB0010001,",
  });
  // The defaults the record check filled in come back with the record.
  for (const char* part : {"GB0010001/M/1,AUTH.PRIORITY:1:1=PGM.FILE,", "AUTH.PRIORITY:25:1=HELPTEXT.MAINMENU,",
                           "RELEASE.LIB:1:1=$HOME/lib,", "BCON.SAVE.PATH:1:1=../F.BCON.DATA/SAVE,",
                           "DL.RESTORE.PATH:1:1=../F.DL.DATA/DL.RESTORE,", "DL.DEF.SUFFIX:3:1=3,",
                           "FILE.NAMES:3:4=REPORT.CONTROL,", "RECORD.STATUS:1:1=INAU,"})
    EXPECT_TRUE(has(r[0], part)) << part << "\n" << r[0];
  // The reply shows the typed path with each "/" turned into "-".
  EXPECT_EQ(r[1], "GB0010002/M/-1/NO,RELEASE.LIB:1:1=-opt-elsewhere-lib IS NOT ON THE LIST OF VRKOBJECTLIST");
  // The refused input stored nothing, so there is no GB0010002 to see.
  EXPECT_EQ(r[2], "GB0010002/M/-1/NO,GB0010002 - RECORD NOT FOUND");
  EXPECT_EQ(r[3], "GB0010001/M/-1/NO,FUNCTION NOT ALLOWED FOR THIS APPLICATION,FUNCTION MISSING");

  const auto auth = ofs({"BUILD.CONTROL.PARAMETER/A/PROCESS,//,GB0010001,"}, "AUTHORISER");
  // Authorised by the second user, the reply names AUTHORISER. Because the record is now live, it
  // carries no RECORD.STATUS field.
  EXPECT_TRUE(has(auth[0], "GB0010001/M/1,")) << auth[0];
  EXPECT_TRUE(has(auth[0], "_AUTHORISER,")) << auth[0];
  EXPECT_FALSE(has(auth[0], "RECORD.STATUS")) << auth[0];
  // A user without rights gets this text as the whole reply, with no id in front.
  EXPECT_EQ(ofs({"BUILD.CONTROL.PARAMETER/S/PROCESS,//,GB0010001,"}, "NORIGHTS")[0], "SECURITY VIOLATION");
}

// A program-only release reads packages under BCON.RELEASE.PATH: it is
// judged by the place it leads to, links followed.
TEST_F(ConfigThroughOfs, TheSiteReleaseAreaLeadsInsideTheInstallation) {
  namespace fs = std::filesystem;
  fs::create_directory(base_ + "/outside");
  // OUT lies inside the data area but is a link to base_/outside.
  fs::create_directory_symlink(base_ + "/outside", root_ + "/F.BCON.DATA/OUT");
  // Three inputs as AUTHORISER: an absolute path outside, the link inside, and a real directory
  // inside together with the other required fields.
  const auto r = ofs({"BUILD.CONTROL.PARAMETER/I/PROCESS,//,GB0010001,BCON.RELEASE.PATH=" + base_ + "/outside,",
                      "BUILD.CONTROL.PARAMETER/I/PROCESS,//,GB0010001,BCON.RELEASE.PATH=../F.BCON.DATA/OUT,",
                      "BUILD.CONTROL.PARAMETER/I/PROCESS,//,GB0010001,BCON.RELEASE.PATH=../F.BCON.DATA/RELEASE,"
                      "PROGRAM.BP=WQ.BP,RELEASE.BP=DL.BP,RELEASE.LIB=$HOME/lib,RELEASE.BIN=$HOME/bin,"},
                     "AUTHORISER");
  EXPECT_TRUE(has(r[0], "/M/-1/NO,BCON.RELEASE.PATH:1:1=")) << r[0];
  EXPECT_TRUE(has(r[0], "-outside IS OUTSIDE THE INSTALLATION")) << r[0];
  // The relative path through OUT is refused just like the absolute one in the first reply.
  EXPECT_TRUE(has(r[1], "/M/-1/NO,BCON.RELEASE.PATH:1:1=..-F.BCON.DATA-OUT IS OUTSIDE THE INSTALLATION")) << r[1];
  EXPECT_TRUE(has(r[2], "GB0010001/M/1,")) << r[2];
  EXPECT_TRUE(has(r[2], "BCON.RELEASE.PATH:1:1=../F.BCON.DATA/RELEASE,")) << r[2];
}

TEST_F(ConfigThroughOfs, ProductTakesTheParameterGroupsAndKeepsNamesUnique) {
  // The product takes its defaults from its company's parameter record, so that record is entered
  // and authorised first.
  parameters();
  const auto r = ofs({
      "BUILD.CONTROL.PRODUCT/I/PROCESS,//,CORE,LL.DESC=Core banking,MNEMONIC=CORE,"
      "DL.DEF.SUFFIX:4:1=4,FILE.NAMES:4:1=CUSTOMER,",
      "BUILD.CONTROL.PRODUCT/I/PROCESS,//,LOANS,LL.DESC=Loans,MNEMONIC=LOANS,"
      "DL.DEF.SUFFIX:4:1=4,FILE.NAMES:4:1=PGM.FILE,",
      "BUILD.CONTROL.PRODUCT/I/PROCESS,//,CARDS,LL.DESC=Cards,MNEMONIC=CARDS,DL.DEF.SUFFIX:4:1=4,",
      "BUILD.CONTROL.PRODUCT/I/PROCESS,//GB0010002,FX,LL.DESC=Exchange,MNEMONIC=FX,",
  });
  // CORE receives the parameter's groups, with suffix 1 and EB.ERROR as its sixth name, beside its
  // own group 4 holding CUSTOMER.
  for (const char* part : {"CORE/M/1,LL.DESC:1:1=Core banking,MNEMONIC:1:1=CORE,DL.DEF.SUFFIX:1:1=1,",
                           "FILE.NAMES:1:6=EB.ERROR,", "DL.DEF.SUFFIX:4:1=4,", "FILE.NAMES:4:1=CUSTOMER,",
                           "RECORD.STATUS:1:1=INAU,"})
    EXPECT_TRUE(has(r[0], part)) << part << "\n" << r[0];
  // PGM.FILE is already a name in group 1, taken from the parameters, so LOANS is refused.
  EXPECT_EQ(r[1], "LOANS/M/-1/NO,FILE.NAMES:4:1=DUPLICATE ENTRY");
  // CARDS gives suffix 4 but no name under it.
  EXPECT_EQ(r[2], "CARDS/M/-1/NO,FILE.NAMES:4:1=NULL LINES NOT ALLOWED");
  // The request header names company GB0010002, which has no parameter record.
  EXPECT_EQ(r[3], "FX/M/-1/NO,RECORD GB0010002 MISSING FROM FILE F.BUILD.CONTROL.PARAMETER");

  const auto auth = ofs({"BUILD.CONTROL.PRODUCT/A/PROCESS,//,CORE,", "BUILD.CONTROL.PRODUCT/S/PROCESS,//,CORE,"},
                        "AUTHORISER");
  EXPECT_TRUE(has(auth[0], "CORE/M/1,")) << auth[0];
  // Once authorised, the product's own group 4 is there to see.
  EXPECT_TRUE(has(auth[1], "FILE.NAMES:4:1=CUSTOMER,")) << auth[1];
}

TEST_F(ConfigThroughOfs, AuditAndUserListsAreOnlyShown) {
  for (const char* app : {"BUILD.CONTROL.SAVE.AUDIT", "BUILD.CONTROL.RELEASE.AUDIT", "BUILD.CONTROL.USER.CONCAT"}) {
    SCOPED_TRACE(app);
    const std::string a(app);
    // For each list, four requests in order on CORE: input, verify, validated input and see.
    const auto r = ofs({a + "/I/PROCESS,//,CORE,BUILD.CONTROL=PKG1,", a + "/V/PROCESS,//,CORE,",
                        a + "/I/VALIDATE,//,CORE,", a + "/S/PROCESS,//,CORE,"});
    EXPECT_EQ(r[0], "CORE/M/-1/NO,RECORD NOT WRITTEN");
    EXPECT_EQ(r[1], "CORE/M/-1/NO,FUNCTION NOT ALLOWED FOR THIS APPLICATION,FUNCTION MISSING");
    EXPECT_TRUE(has(r[2], "CORE/M/-1/NO,")) << r[2];
    // Neither input wrote CORE, so seeing it finds no record.
    EXPECT_EQ(r[3], "CORE/M/-1/NO,CORE - RECORD NOT FOUND");
  }
}

}  // namespace
