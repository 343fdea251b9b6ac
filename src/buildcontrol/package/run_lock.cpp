// One run of a package at a time. A verification or reversal holds the
// package's run lock, a record lock on an id of F.LOCKING no record uses,
// from its record check until BUILD.CONTROL.RUN ends, or until the
// package's main leaves the record without running it (a refusal after the
// check); input is refused while another process holds it. The lock is the
// kernel's byte lock, so it ends with its process however that ends (a
// sign-off, a kill), and the OFS requests a run sends release only the locks
// they took themselves.
#include <string>
#include <utility>

#include "buildcontrol/package/package.h"
#include "host/fileio.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "mv/process_state.h"

namespace nuv::package {
namespace {

std::string runLockId(const mv::Var& package) { return "BUILD.CONTROL*" + package.str(); }

mv::Var runningElsewhere(const mv::Var& package) {
  return mv::cat(package, " - RUNNING IN ANOTHER PROCESS; VERIFY IT AGAIN ONCE THAT RUN HAS ENDED");
}

// The lock the last record check took for a run that has not begun yet.
// Kept for the process's life, never destroyed at its exit.
HeldLock& pending() {
  static HeldLock& p = *new HeldLock;
  return p;
}

// A lock that cannot be tested counts as held by another process: a run
// must never go on beside one it could not see. `held` holds what the read
// took, also when the read failed under the lock.
mv::Var tryLock(const mv::Var& package, HeldLock& held) {
  mv::File locking;
  if (host::Status s = host::openHostFile("F.LOCKING", locking); !s) return mv::cat(package, " - ", mv::Var(s.error));
  const mv::Result r = held.take(locking, mv::Var(runLockId(package)), mv::File::LockWait::NoWait);
  if (r.outcome == mv::Outcome::Locked) return runningElsewhere(package);
  if (!r && r.outcome != mv::Outcome::NotFound) return mv::cat(package, " - ", mv::Var(r.text));
  return mv::Var("");
}

}  // namespace

mv::Var takeRunLock(const mv::Var& package) {
  // A check that never led to its run (a refusal left the record open, and
  // another is checked now) gives back what it took.
  dropPendingRunLock();
  HeldLock held;
  mv::Var refusal = tryLock(package, held);
  if (refusal.empty()) pending() = std::move(held);
  return refusal;
}

mv::Var runLockRefusal(const mv::Var& package) {
  HeldLock held;
  return tryLock(package, held);
}

void dropPendingRunLock() { pending().giveBack(); }

RunLockHeld::RunLockHeld() : lock_(std::move(pending())) {}

RunLockHeld::~RunLockHeld() = default;

namespace {
[[maybe_unused]] const bool kResetWithTheProcess = (mv::addProcessReset([] { pending().forget(); }), true);
}  // namespace

}  // namespace nuv::package
