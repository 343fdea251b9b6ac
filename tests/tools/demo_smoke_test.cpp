// The README's main command must keep working: CI runs this.
#include <gtest/gtest.h>

#include "mv/calls.h"
#include "run_command.h"

using testsupport::runTool;

// The whole path, from the developer's work in DEV to the released
// routine at work in LIVE.
TEST(NuvTool, DemoRunsTheMainJobEndToEnd) {
  ASSERT_NE(mv::findRoutine("BUILD.CONTROL.CLOSE"), nullptr) << "the toolkit's routines are not loaded";
  auto r = runTool({"nuv", "demo"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
  // Parameters with the system's defaults; the package opened, closed, saved.
  for (const char* shown : {"BCON.SAVE.PATH   ../F.BCON.DATA/SAVE", "the id takes the site code: NUVDEV1-DEMOPKG",
                            "SELECT.CMD       SL-NUVDEV1.DEMOPKG.SITE.BP",
                            "DL.DEFINE        NUVDEV1-DEMOPKG.2 ] NUVDEV1-DEMOPKG.3",
                            "RECORD.NAME      HOST.TEST,DEMO", "BCON_NUVDEV1-DEMOPKG",
                            // The release: signed off after the programs, finished by a second verification.
                            "refused: NEED TO SIGN OUT AND SIGN IN AGAIN",
                            "REL.STAGE        REL.FILES.TO.CREATE ] REL.DL.DEFINE ] REL.PROGRAM\n", "usrdlib.so",
                            "REL.STAGE        REL.FILES.TO.CREATE ] REL.DL.DEFINE ] REL.PROGRAM ] BUILD.NEW.DICT ] "
                            "REL.DICT ] REL.LOCAL.TABLE ] REL.GEN.TABLE ] AUTH.DL.RESTORE",
                            "INPUT.RTN        V.DEMO.STAMP",
                            // The routine written in DEV at work in LIVE.
                            "REMARK           STAMPED BY V.DEMO.STAMP FOR CUST9",
                            "demo complete: the routine written in DEV ran in LIVE"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
}

TEST(NuvTool, HelpAndUnknownCommand) {
  auto help = runTool({"nuv", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("demo"), std::string::npos);
  auto sub = runTool({"nuv", "demo", "--help"});
  EXPECT_EQ(sub.exitCode, 0);
  EXPECT_NE(sub.out.find("usage: nuv demo"), std::string::npos);
  auto bad = runTool({"nuv", "no-such-command"});
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_NE(bad.err.find("unknown command"), std::string::npos);
}
