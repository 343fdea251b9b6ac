// BUILD.CONTROL through `nuv ofs`, as a new user tries it from the README on
// a root made by `nuv init`.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "init_root.h"
#include "ofs_through_tool.h"

namespace {

class PackageThroughOfs : public testsupport::InitRootSuite<PackageThroughOfs> {
 protected:
  // The replies, one per request, with their message ids written "M".
  std::vector<std::string> ofs(const std::vector<std::string>& requests, const std::string& user = "") {
    return testsupport::ofsReplies(root_, passwordFile_, requests, user);
  }
  static bool has(const std::string& reply, const std::string& part) { return reply.find(part) != std::string::npos; }
};

TEST_F(PackageThroughOfs, InputRefusalVerificationAndTheOpenList) {
  // The company's parameters give the id keyword NEW and the site initial ABC.
  auto p = ofs({"BUILD.CONTROL.PARAMETER/I/PROCESS,//,GB0010001,PROGRAM.BP=WQ.BP,RELEASE.BP=DL.BP,"
                "RELEASE.LIB=$HOME/lib,RELEASE.BIN=$HOME/bin,SITE.INITIAL=ABC,AUTO.ID.KEYWORD=NEW,"});
  ASSERT_TRUE(has(p[0], "GB0010001/M/1,")) << p[0];
  p = ofs({"BUILD.CONTROL.PARAMETER/A/PROCESS,//,GB0010001,"}, "AUTHORISER");
  ASSERT_TRUE(has(p[0], "GB0010001/M/1,")) << p[0];

  const auto r = ofs({
      "BUILD.CONTROL/I/PROCESS,//,NEW,LL.DESC=First package,MNEMONIC=FIRST,ACTION=OPEN,CLR.PROCESS.LOG=N,",
      "BUILD.CONTROL/I/PROCESS,//,MYPKG,LL.DESC=Typed,MNEMONIC=TYPED,ACTION=OPEN,CLR.PROCESS.LOG=N,",
      "BUILD.CONTROL/I/PROCESS,//,BADPKG,LL.DESC=Bad,MNEMONIC=BAD,ACTION=SAVE,CLR.PROCESS.LOG=N,"
      "PROGRAM.BP:1:1=../BP,",
      "BUILD.CONTROL/A/PROCESS,//,NUVDEV1-MYPKG,",
  });
  // A generated id: the site initial, the date and the day's number.
  EXPECT_TRUE(std::regex_search(r[0], std::regex("^ABC\\.[0-9]{9}/M/1,"))) << r[0];
  EXPECT_TRUE(has(r[0], "CLR.PROCESS.LOG:1:1=NO,")) << r[0];
  EXPECT_TRUE(has(r[1], "NUVDEV1-MYPKG/M/1,")) << r[1];
  EXPECT_TRUE(has(r[2], "/-1/")) << r[2];
  EXPECT_TRUE(has(r[2], "PROGRAM.BP:1:1=")) << r[2];
  EXPECT_TRUE(has(r[3], "/-1/")) << r[3];  // no authorisation stage in this application

  // Verified by a second user; the display shows who.
  const auto v = ofs({"BUILD.CONTROL/V/PROCESS,//,NUVDEV1-MYPKG,"}, "AUTHORISER");
  EXPECT_TRUE(has(v[0], "NUVDEV1-MYPKG/M/1,")) << v[0];
  const auto s = ofs({"BUILD.CONTROL/S/PROCESS,//,NUVDEV1-MYPKG,"});
  EXPECT_TRUE(has(s[0], "_AUTHORISER,")) << s[0];

  // The operator's list of open packages holds both, in order.
  const auto list = ofs({"BUILD.CONTROL.USER.CONCAT/S/PROCESS,//,INPUTTER,"});
  EXPECT_TRUE(std::regex_search(list[0], std::regex("BUILD.CONTROL:1:1=ABC\\.[0-9]{9},BUILD.CONTROL:2:1=NUVDEV1-MYPKG")))
      << list[0];
}

// A CLOSE that closes nothing is refused with its reason, whoever verifies
// it, and the package stays on the list of the operator who opened it.
TEST_F(PackageThroughOfs, ACloseThatClosesNothingIsRefusedWithItsReason) {
  auto r = ofs({"BUILD.CONTROL.PARAMETER/I/PROCESS,//,GB0010001,PROGRAM.BP=WQ.BP,RELEASE.BP=DL.BP,"
                "RELEASE.LIB=$HOME/lib,RELEASE.BIN=$HOME/bin,"});
  ASSERT_TRUE(has(r[0], "GB0010001/M/1,")) << r[0];
  r = ofs({"BUILD.CONTROL.PARAMETER/A/PROCESS,//,GB0010001,"}, "AUTHORISER");
  ASSERT_TRUE(has(r[0], "GB0010001/M/1,")) << r[0];
  r = ofs({"BUILD.CONTROL/I/PROCESS,//,SHUT,LL.DESC=To close,MNEMONIC=SHUT,ACTION=OPEN,CLR.PROCESS.LOG=N,"});
  ASSERT_TRUE(has(r[0], "NUVDEV1-SHUT/M/1,")) << r[0];
  r = ofs({"BUILD.CONTROL/V/PROCESS,//,NUVDEV1-SHUT,"}, "AUTHORISER");
  ASSERT_TRUE(has(r[0], "NUVDEV1-SHUT/M/1,")) << r[0];
  r = ofs({"BUILD.CONTROL/I/PROCESS,//,NUVDEV1-SHUT,ACTION=CLOSE,"});
  ASSERT_TRUE(has(r[0], "NUVDEV1-SHUT/M/1,")) << r[0];

  const struct {
    const char* user;
    const char* reason;
  } rows[] = {
      // Asked whether to take it off the list first, then the product is missing.
      {"INPUTTER", "RECORD  MISSING FROM FILE F.BUILD.CONTROL.PRODUCT"},
      // A verification runs the record as its verifier: AUTHORISER's comes
      // after INPUTTER's, whose write leaves content a shell user approved.
      {"AUTHORISER", "NO REFERENCE FOUND IN F.BUILD.CONTROL.USER.CONCAT FOR AUTHORISER"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.user);
    const auto v = ofs({"BUILD.CONTROL/V/PROCESS,//,NUVDEV1-SHUT,"}, row.user);
    EXPECT_TRUE(has(v[0], "NUVDEV1-SHUT/M/-1/NO,")) << v[0];
    EXPECT_TRUE(has(v[0], row.reason)) << v[0];
    EXPECT_FALSE(has(v[0], "WILL BE REMOVED FROM")) << v[0];
    const auto list = ofs({"BUILD.CONTROL.USER.CONCAT/S/PROCESS,//,INPUTTER,"});
    EXPECT_TRUE(std::regex_search(list[0], std::regex("BUILD.CONTROL:[0-9]+:1=NUVDEV1-SHUT"))) << list[0];
  }
}

}  // namespace
