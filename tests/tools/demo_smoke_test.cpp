// The README's main command must keep working: CI runs this.
#include <gtest/gtest.h>

#include "run_command.h"

using testsupport::runTool;

TEST(NuvTool, DemoRunsToTheEnd) {
  auto r = runTool({"nuv", "demo"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("demo complete"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
  // Real work happened: the seeded companies were read through the host.
  EXPECT_NE(r.out.find("BNK"), std::string::npos) << r.out;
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
