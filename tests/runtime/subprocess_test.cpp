// Running a program with an argument vector and its output captured.
#include "mv/subprocess.h"

#include <gtest/gtest.h>

TEST(Subprocess, ArgumentsReachTheProgramAsTheyStandAndItsOutputComesBack) {
  mv::ProgramRun run;
  // Shell syntax in an argument is only text to the program.
  ASSERT_TRUE(mv::runProgramCaptured({"printf", "%s|%s\\n", "a b; echo x", "$(c)"}, run).ok());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "a b; echo x|$(c)\n");

  ASSERT_TRUE(mv::runProgramCaptured({"sh", "-c", "echo out; echo err >&2; exit 3"}, run).ok());
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.output, "out\nerr\n");

  const mv::Result missing = mv::runProgramCaptured({"/nonexistent/program"}, run);
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.text.find("/nonexistent/program"), std::string::npos) << missing.text;
}
