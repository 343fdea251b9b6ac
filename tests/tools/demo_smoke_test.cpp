// The README's main command must keep working: CI runs this.
#include <gtest/gtest.h>

#include "buildcontrol/release/release.h"
#include "mv/calls.h"
#include "run_command.h"

using testsupport::runTool;

// The demo goes as far as the engines on this build reach: where it says it
// stops, the routine or release activity it names must truly be missing; with every engine in,
// it must end with the released routine at work in the live root.
TEST(NuvTool, DemoRunsTheMainJobAsFarAsTheEnginesReach) {
  ASSERT_NE(mv::findRoutine("BUILD.CONTROL.CLOSE"), nullptr) << "the toolkit's routines are not loaded";
  auto r = runTool({"nuv", "demo"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
  // Parameters with the system's defaults; the package opened and closed.
  EXPECT_NE(r.out.find("BCON.SAVE.PATH   ../F.BCON.DATA/SAVE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the id takes the site code: NUVDEV1-DEMOPKG"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SELECT.CMD       SL-NUVDEV1.DEMOPKG.SITE.BP"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("DL.DEFINE        NUVDEV1-DEMOPKG.2 ] NUVDEV1-DEMOPKG.3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RECORD.NAME      HOST.TEST,DEMO"), std::string::npos) << r.out;

  const std::string stop = "demo complete as far as the system goes today: it stops at ";
  const std::size_t at = r.out.find(stop);
  if (at != std::string::npos) {
    const std::string missing = r.out.substr(at + stop.size(), r.out.find(' ', at + stop.size()) - at - stop.size());
    // A stop names either a routine or a release activity; neither may be built.
    EXPECT_EQ(mv::findRoutine(missing), nullptr) << missing << " is built: the demo must get past it\n" << r.out;
    EXPECT_EQ(nuv::release::findActivity(missing).step, nullptr)
        << missing << " is a release activity that is built: the demo must get past it\n" << r.out;
    if (missing != "BUILD.CONTROL.SAVE") {
      EXPECT_NE(r.out.find("BCON_NUVDEV1-DEMOPKG"), std::string::npos) << r.out;
    }
    return;
  }
  EXPECT_NE(r.out.find("demo complete: the routine written in DEV ran in LIVE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("REMARK           STAMPED BY V.DEMO.STAMP FOR CUST9"), std::string::npos) << r.out;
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
