// The one held-lock type, as the run lock, the save's hold on the data
// library and REL.DL.DEFINE's lock use it: given back when the scope
// unwinds, a lock held before left alone.
#include <gtest/gtest.h>

#include <stdexcept>

#include "shared/held_lock.h"
#include "host/fileio.h"
#include "mv/locks.h"
#include "package_fixture.h"
#include "rival_lock.h"

namespace {

using mv::Var;

class HeldLocks : public packagetest::PackageTest {};

TEST_F(HeldLocks, AnUnwindingGivesTheLockBackAndALockHeldBeforeStays) {
  mv::File f;
  ASSERT_TRUE(host::openHostFile("F.DL.PARAMETER", f).ok());
  try {
    nuv::HeldLock held;
    ASSERT_TRUE(held.take(f, Var("SYSTEM"), mv::File::LockWait::NoWait) ||
                held.taken());
    ASSERT_TRUE(testsupport::heldByAnotherProcess("F.DL.PARAMETER", "SYSTEM"));
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(testsupport::heldByAnotherProcess("F.DL.PARAMETER", "SYSTEM"));

  Var rec;
  (void)f.readU(Var("SYSTEM"), rec, mv::File::LockWait::NoWait);
  {
    nuv::HeldLock held;
    (void)held.take(f, Var("SYSTEM"), mv::File::LockWait::NoWait);
    EXPECT_FALSE(held.taken());
  }
  EXPECT_TRUE(testsupport::heldByAnotherProcess("F.DL.PARAMETER", "SYSTEM"));
  (void)f.release(Var("SYSTEM"));
}

}  // namespace
