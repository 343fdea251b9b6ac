// ACTION SAVE end to end: a package verified through `nuv ofs` on a root made
// by `nuv init` leaves its folder tree, its document and its process log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "buildcontrol/package_digest.h"
#include "init_root.h"
#include "ofs_through_tool.h"
#include "mv/files.h"
#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;

// The suite runs on a root made by nuv init. ofs sends one request line, as the given user or as
// the default when none is given.
class SaveThroughOfs : public testsupport::InitRootSuite<SaveThroughOfs> {
 protected:
  std::string ofs(const std::string& request, const std::string& user = "") {
    return testsupport::ofsOutput(root_, passwordFile_, request + "\n", user);
  }
  static bool has(const std::string& reply, const std::string& part) { return reply.find(part) != std::string::npos; }
  // The stored package record, "" when there is none.
  static std::string stored(const std::string& id) {
    mv::File f;
    mv::Var rec;
    // The record is read straight from the account's file; an open or read failure gives "".
    if (mv::openFile(root_ + "/acct/F.BUILD.CONTROL", f) && f.read(mv::Var(id), rec)) return rec.str();
    return "";
  }
  // The names are sorted, and the list is empty when the folder is missing, because the error_code
  // keeps the iterator from throwing.
  std::vector<std::string> items(const std::string& rel) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_ + "/" + rel, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(SaveThroughOfs, AVerifiedSaveWritesTheWholeFolderTree) {
  // The saved list is written as a plain file for the SL-DEMO.LIST command below.
  std::ofstream(root_ + "/acct/&SAVEDLISTS&/DEMO.LIST") << "DEMO.FAREWELL\n";
  std::string r = ofs("DL.DEFINE/I/PROCESS,//,CUSTPACK,DESCRIPTION:1:1=Two customers,MODE=S,"
                      "FILE.NAME:1:1=CUSTOMER,RECORD.NAME:1:1=190001,RECORD.NAME:1:2=190002,");
  ASSERT_TRUE(has(r, "CUSTPACK/")) << r;
  // AUTHORISER authorises the DL.DEFINE so the save can read CUSTPACK.
  r = ofs("DL.DEFINE/A/PROCESS,//,CUSTPACK,", "AUTHORISER");
  ASSERT_TRUE(has(r, "/1,")) << r;
  r = ofs("BUILD.CONTROL/I/PROCESS,//,DEMOPKG,LL.DESC=Demo <release> & notes,MNEMONIC=DEMO,ACTION=SAVE,"
          "CLR.PROCESS.LOG=Y,GEN.INSTALL.DOC=YES,PROGRAM.BP:1:1=DEMO.BP,SELECT.CMD:1:1=WITH @ID LIKE DEMO.G...,"
          "PROGRAM.BP:2:1=DEMO.BP,SELECT.CMD:2:1=SL-DEMO.LIST,DL.DEFINE:1:1=CUSTPACK,");
  ASSERT_TRUE(has(r, "/1,")) << r;
  // The package id is the reply text before its first "/". Verification by AUTHORISER with PROCESS
  // runs the save, and "/-1/" would mark a refusal.
  const std::regex idRe("^([^/]+)/");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r, m, idRe)) << r;
  const std::string id = m[1];
  r = ofs("BUILD.CONTROL/V/PROCESS,//," + id + ",", "AUTHORISER");
  ASSERT_TRUE(has(r, id + "/")) << r;
  ASSERT_FALSE(has(r, "/-1/")) << r;

  const std::string pkg = "F.BCON.DATA/SAVE/" + id;
  // The folder holds the index, its digest, the DL pack, the program file, and the saved lists.
  // DEMO.BP carries one item from the select command and one from the list.
  EXPECT_EQ(items(pkg), (std::vector<std::string>{"BCON_" + id, "BCON_" + id + ".DIGEST", "CUSTPACK", "DEMO.BP",
                                                  "SAVEDLISTS"}));
  EXPECT_EQ(items(pkg + "/CUSTPACK"),
            (std::vector<std::string>{"!DL.DEFINE", "!MANIFEST", "CUSTOMER!190001", "CUSTOMER!190002"}));
  EXPECT_EQ(items(pkg + "/DEMO.BP"), (std::vector<std::string>{"DEMO.FAREWELL", "DEMO.GREETING"}));
  EXPECT_EQ(items(pkg + "/SAVEDLISTS"), (std::vector<std::string>{"DEMO.LIST"}));
  EXPECT_EQ(pkgdigest::checkPackageDigest(root_ + "/" + pkg, id).kind, pkgdigest::DigestCheck::Ok);
  const std::string doc = testsupport::slurp(root_ + "/interfaces/bcon/doc/" + id + ".html");
  // The description's <, > and & reach the HTML escaped.
  EXPECT_TRUE(has(doc, "Demo &lt;release&gt; &amp; notes")) << doc;

  // The package's process log: the five activities, none aborted.
  const std::string shown = ofs("BUILD.CONTROL/S/PROCESS,//," + id + ",");
  // n follows the value position in the ACTIVITY field, so the five activities must appear in this
  // order.
  int n = 1;
  for (const char* a : {"SAVE.DL.DEFINE", "SAVE.DICT", "CONSOLIDATE", "PROGRAM", "BUILD.INDEX"})
    EXPECT_TRUE(has(shown, "ACTIVITY:" + std::to_string(n++) + ":1=" + a + ",")) << a << "\n" << shown;
  EXPECT_FALSE(has(shown, "PROCESS ABORTED")) << shown;
  EXPECT_FALSE(has(shown, "PROCESS.ERR")) << shown;
  EXPECT_TRUE(has(shown, "PROGRAM.OS:1:1=UNIX,")) << shown;
}

// VALIDATE is a dry run: the record is checked and left as it was, and the
// save runs only when the verification is processed.
TEST_F(SaveThroughOfs, AValidatedSaveWritesNothing) {
  std::string r = ofs("BUILD.CONTROL/I/PROCESS,//,DRYPKG,LL.DESC=Dry run,MNEMONIC=DRY,ACTION=SAVE,"
                      "CLR.PROCESS.LOG=Y,PROGRAM.BP:1:1=DEMO.BP,SELECT.CMD:1:1=WITH @ID LIKE DEMO.G...,");
  ASSERT_TRUE(has(r, "/1,")) << r;
  const std::string id = "NUVDEV1-DRYPKG";
  const std::string before = stored(id);
  ASSERT_NE(before, "");
  const std::string pkg = "F.BCON.DATA/SAVE/" + id;

  // VALIDATE checks the record without saving: no folder is made and the stored record is
  // byte-for-byte unchanged.
  r = ofs("BUILD.CONTROL/V/VALIDATE,//," + id + ",", "AUTHORISER");
  EXPECT_TRUE(has(r, id + "/")) << r;
  EXPECT_FALSE(has(r, "/-1/")) << r;
  EXPECT_FALSE(fs::exists(root_ + "/" + pkg));
  EXPECT_EQ(stored(id), before) << "SAVED.DATE, CURR.NO and the process log are untouched";

  // Only the WITH @ID LIKE DEMO.G... line runs here, with no saved-list line, so DEMO.BP holds
  // just DEMO.GREETING.
  r = ofs("BUILD.CONTROL/V/PROCESS,//," + id + ",", "AUTHORISER");
  ASSERT_FALSE(has(r, "/-1/")) << r;
  EXPECT_EQ(items(pkg + "/DEMO.BP"), (std::vector<std::string>{"DEMO.GREETING"}));
  EXPECT_NE(stored(id), before);
}

}  // namespace
