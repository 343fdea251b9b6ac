// One reset puts back everything a fresh process starts with.
#include "mv/process_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "mv/clock.h"
#include "mv/commons.h"
#include "mv/conv.h"
#include "mv/files.h"
#include "mv/fmt.h"
#include "mv/locks.h"
#include "mv/select.h"
#include "mv/system.h"
#include "mv/terminal.h"
#include "temp_account.h"

namespace {

// Counts how often the reset hook registered in the test has run.
int layerResets = 0;

TEST(ProcessState, OneResetPutsBackWhatAFreshProcessStartsWith) {
  testsupport::TempAccount acct;
  ASSERT_TRUE(mv::createHashedFile("F.T", false).ok());
  mv::File f;
  ASSERT_TRUE(mv::openFile("F.T", f).ok());
  mv::Var rec;
  ASSERT_EQ(f.readU(mv::Var("R1"), rec).outcome, mv::Outcome::NotFound);  // locked all the same
  ASSERT_EQ(mv::heldLockCount(), 1u);
  mv::setLockWaitTimeout(std::chrono::milliseconds(5));
  mv::setPrecision(2);
  mv::useFixedClock(20000, 0);
  // Converting "X" with code D leaves a nonzero conversion status, which the reset must clear.
  mv::oconv(mv::Var("X"), mv::Var("D"));
  ASSERT_NE(mv::conversionStatus(), 0);
  mv::fmt(mv::Var("X"), mv::Var("no mask"));
  ASSERT_NE(mv::formatStatus(), 0);
  mv::writeList(mv::Var("A"));
  mv::pushData(mv::Var("ANSWER"));
  mv::beginCapture();
  mv::setLoginName("SOMEONE");
  mv::attachCommon("TEST.STATE", 1).slot(0) = mv::Var("kept");
  auto term = mv::useHeadlessTerminal();
  // The static initializer registers the hook once per process, so repeating the test adds no
  // second hook. The check compares against the count taken just before the reset.
  static bool registered = (mv::addProcessReset([] { ++layerResets; }), true);
  const int before = layerResets;

  mv::resetProcessState();

  EXPECT_EQ(layerResets, before + 1) << registered;
  EXPECT_EQ(mv::heldLockCount(), 0u);
  // The lock wait timeout, set to 5 ms above, is expected back at 30000 ms, and the precision goes
  // from 2 back to 6.
  EXPECT_EQ(mv::lockWaitTimeout(), std::chrono::milliseconds(30000));
  EXPECT_EQ(mv::precision(), 6);
  EXPECT_FALSE(mv::clockIsFake());
  EXPECT_EQ(mv::conversionStatus(), 0);
  EXPECT_EQ(mv::formatStatus(), 0);
  mv::Var id;
  EXPECT_FALSE(mv::readNext(id));
  EXPECT_EQ(mv::dataCount(), 0u);
  EXPECT_FALSE(mv::capturing());
  // The login name set above must not survive the reset.
  EXPECT_NE(mv::loginName(), "SOMEONE");
  EXPECT_EQ(mv::findCommon("TEST.STATE"), nullptr);
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // After the reset the account directory is the process's current working directory.
  EXPECT_EQ(mv::accountDir(), cwd);
  // term keeps the headless terminal alive, so its address can be compared with the terminal in
  // use.
  EXPECT_NE(&mv::terminal(), term.get()) << "the real terminal again";
}

}  // namespace
