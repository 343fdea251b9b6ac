// The save's hold on the data library: the lock of F.DL.PARAMETER "SYSTEM"
// taken before SAVE.DL.DEFINE's first pack, kept through SAVE.DICT, given
// back at CONSOLIDATE's end or as soon as a call unwinds; a save that cannot
// take it within the lock wait saves nothing and ends its run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "activity_override.h"
#include "host/fileio.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "mv/unwind.h"
#include "rival_lock.h"
#include "save_fixture.h"

namespace savetest {
namespace {

// Whether another process finds the data-library lock held: tested from a
// forked child, as a rival save or release would.
bool heldElsewhere() { return testsupport::heldByAnotherProcess("F.DL.PARAMETER", "SYSTEM"); }

class Hold : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    H().ZEHACTIVE = mv::Var(1);
    write("F.CUSTOMER", "C1", marks("ONE"));
    write("F.DL.DEFINE", "D1", marks("FIRST^^^^S^^^^CUSTOMER^C1"));
    set(pkgfield::kDlDefine, "D1");
  }
  // One activity under V, as a verification runs it: an error ends the run.
  void verifying(const std::string& activity) {
    H().V_FUNCTION = mv::Var("V");
    C().NUV_BCON_SAVE_ACTIVITY = mv::Var(activity);
    call("BUILD.CONTROL.SAVE");
  }
};

TEST_F(Hold, TheLockIsHeldFromTheFirstPackUntilConsolidateOrAnUnwindingEnds) {
  EXPECT_FALSE(heldElsewhere());
  ASSERT_EQ(save("SAVE.DL.DEFINE"), "");
  EXPECT_TRUE(heldElsewhere());
  EXPECT_EQ(save("SAVE.DICT"), "");
  EXPECT_TRUE(heldElsewhere());
  ASSERT_EQ(save("CONSOLIDATE"), "");
  EXPECT_FALSE(heldElsewhere());
  EXPECT_EQ(items(std::string("F.BCON.DATA/SAVE/") + kPackage + "~SAVING/D1"),
            (std::vector<std::string>{"!DL.DEFINE", "!MANIFEST", "CUSTOMER!C1"}));

  // A package that lists no definition writes no pack and takes nothing.
  set(pkgfield::kDlDefine, "");
  EXPECT_EQ(save("SAVE.DL.DEFINE"), "");
  EXPECT_FALSE(heldElsewhere());

  // A call that ends by an unwinding gives it back on its way out, the
  // activities between SAVE.DL.DEFINE and CONSOLIDATE as well.
  set(pkgfield::kDlDefine, "D1");
  ASSERT_EQ(save("SAVE.DL.DEFINE"), "");
  ASSERT_TRUE(heldElsewhere());
  {
    const testsupport::StepTakenAway gone(nuv::Engine::Save, "SAVE.DICT");
    EXPECT_THROW(save("SAVE.DICT"), mv::Unwind);
  }
  EXPECT_FALSE(heldElsewhere());

  // A lock this process held before the save is left as it was.
  mv::File parameters;
  ASSERT_TRUE(host::openHostFile("F.DL.PARAMETER", parameters));
  mv::Var rec;
  ASSERT_NE(parameters.readU(mv::Var("SYSTEM"), rec).outcome, mv::Outcome::Locked);
  ASSERT_EQ(save("SAVE.DL.DEFINE"), "");
  ASSERT_EQ(save("CONSOLIDATE"), "");
  EXPECT_TRUE(heldElsewhere());
  ASSERT_TRUE(parameters.release(mv::Var("SYSTEM")));
  EXPECT_FALSE(heldElsewhere());
}

// While another process holds the lock past the wait, no pack is written
// or let go and the run ends, naming the units and what to do.
TEST_F(Hold, ASaveThatCannotTakeTheLockWritesNoPackAndEndsItsRun) {
  set(pkgfield::kDlDefine, "D1]D2");
  put("F.DL.DATA/D1/!DL.DEFINE", "EARLIER\n");
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    mv::File f;
    mv::Var rec;
    char c = 0;
    const bool ok = host::openHostFile("F.DL.PARAMETER", f).ok() &&
                    f.readU(mv::Var("SYSTEM"), rec, mv::File::LockWait::NoWait).outcome != mv::Outcome::Locked;
    (void)!::write(ready[1], ok ? "1" : "0", 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  const auto wait = mv::lockWaitTimeout();
  mv::setLockWaitTimeout(std::chrono::milliseconds(100));
  EXPECT_THROW(verifying("SAVE.DL.DEFINE"), mv::Unwind);
  mv::setLockWaitTimeout(wait);
  (void)!::write(done[1], "x", 1);
  ::waitpid(holder, nullptr, 0);

  const std::string refusal =
      "F.DL.PARAMETER SYSTEM - RECORD LOCKED: NO UNIT IS SAVED (D1 D2) WHILE ANOTHER PROCESS HOLDS IT; VERIFY IT "
      "AGAIN ONCE THAT RUN HAS ENDED";
  EXPECT_EQ(H().TEXT.str(), refusal);
  EXPECT_EQ(readable(read("F.BUILD.CONTROL", kPackage).extract(pkgfield::kProcessErr)), refusal);
  EXPECT_FALSE(fs::exists(inRoot("F.DL.DATA/D2")));
  EXPECT_EQ(items("F.DL.DATA/D1"), std::vector<std::string>{"!DL.DEFINE"});
  EXPECT_EQ(mv::heldLockCount(), 0u);
}

}  // namespace
}  // namespace savetest
