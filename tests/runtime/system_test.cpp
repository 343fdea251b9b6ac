/*
 * Checks the values mv::system and related calls report: the process identity, the routine names
 * on the call stack, the environment and the format status set by mv::fmt. Identity setters
 * override the login name, user number and pid until resetProcessIdentity restores the real ones.
 * CallFrame objects make routine names visible to system only while they live.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "mv/calls.h"
#include "mv/fmt.h"
#include "mv/system.h"

using mv::Var;

TEST(System, IdentityIsInjectable) {
  // Each setter replaces one part of the identity, and system(50) reports the login name set here.
  mv::setLoginName("tester");
  mv::setUserNo(Var("42"));
  mv::setPid(4242);
  EXPECT_EQ(mv::system(50).str(), "tester");
  EXPECT_EQ(mv::userNo().str(), "42");
  EXPECT_EQ(mv::processIdentity().pid, 4242);
  mv::resetProcessIdentity();
  EXPECT_FALSE(mv::loginName().empty());
  EXPECT_EQ(mv::processIdentity().pid, static_cast<long>(getpid()));
  // After the reset, the user number falls back to the process id.
  EXPECT_EQ(mv::userNo().str(), std::to_string(getpid()));
}

TEST(System, RoutineNamesComeFromTheCallStack) {
  EXPECT_EQ(mv::system(40).str(), "");
  EXPECT_EQ(mv::system(1029).str(), "");
  {
    mv::CallFrame outer("OUTER.PROG");
    mv::CallFrame inner("INNER.RTN");
    // Frames stack in the order they are made. system(40) gives the innermost name, and
    // system(1029) gives every name from outer to inner, separated by spaces.
    EXPECT_EQ(mv::system(40).str(), "INNER.RTN");
    EXPECT_EQ(mv::system(1029).str(), "OUTER.PROG INNER.RTN");
  }
  // Leaving the block destroys both frames, and their names go with them; a number with no value
  // also gives the empty string.
  EXPECT_EQ(mv::system(40).str(), "");
  EXPECT_EQ(mv::system(12345).str(), "");
}

TEST(System, EnvironmentChangesReachCommandsRunAfterwards) {
  Var value("stale");
  unsetenv("NUV_SYSTEM_TEST");
  // For an unset variable, getEnv returns false and replaces stale with the empty string.
  EXPECT_FALSE(mv::getEnv(Var("NUV_SYSTEM_TEST"), value));
  EXPECT_EQ(value.str(), "");

  Var assignment("NUV_SYSTEM_TEST=a=b c");
  EXPECT_TRUE(mv::putEnv(assignment));
  assignment = Var("NUV_SYSTEM_TEST=overwritten later");  // the environment kept its own copy
  EXPECT_TRUE(mv::getEnv(Var("NUV_SYSTEM_TEST"), value));
  // Only the first = splits the name from the value, so the value keeps its own = and space.
  EXPECT_EQ(value.str(), "a=b c");

  // popen runs a shell, so a command started afterwards sees the variable in its environment.
  FILE* child = popen("printf %s \"$NUV_SYSTEM_TEST\"", "r");
  ASSERT_NE(child, nullptr);
  char buf[64] = {};
  const std::size_t n = fread(buf, 1, sizeof buf - 1, child);
  pclose(child);
  EXPECT_EQ(std::string(buf, n), "a=b c");

  EXPECT_TRUE(mv::putEnv(Var("NUV_SYSTEM_TEST=")));
  EXPECT_TRUE(mv::getEnv(Var("NUV_SYSTEM_TEST"), value));
  EXPECT_EQ(value.str(), "");
  // Text without =, an empty name and the empty string are each refused.
  for (const char* bad : {"NO_EQUALS_SIGN", "=value", ""})
    EXPECT_FALSE(mv::putEnv(Var(bad))) << bad;
  unsetenv("NUV_SYSTEM_TEST");
}

TEST(SystemValues, FormatStatusAfterAMask) {
  mv::fmt(mv::Var("x"), mv::Var("10Q"));
  // Each fmt call sets the status afresh: 1 after the first call, then 0 again after the second.
  EXPECT_EQ(mv::system(1023).str(), "1");
  mv::fmt(mv::Var("7"), mv::Var("3'0'R"));
  EXPECT_EQ(mv::system(1023).str(), "0");
}
