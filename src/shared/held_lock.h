// A record lock held for a scope: the one way the toolkit holds a lock
// that must outlast a single read (a package's run lock, the save's hold on
// the data library, REL.DL.DEFINE's lock of the data-library parameter).
//
// Whether the read took the lock is read off the lock mark, not off the
// read's result: READU takes the lock and then reads, so a read that fails
// under the lock still leaves it held, and it is given back all the same.
// A lock this process held before the read is not this hold's: it is left
// to whoever took it. The lock goes back when the hold goes (an unwinding
// FATAL.ERROR included), unless given back earlier or handed on by a move.
#pragma once

#include "mv/files.h"
#include "mv/var.h"

namespace nuv {

class HeldLock {
 public:
  HeldLock() = default;
  ~HeldLock() { giveBack(); }
  HeldLock(HeldLock&& other) noexcept;
  HeldLock& operator=(HeldLock&& other) noexcept;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  // READU of `id` in `file` (what the read gave: Locked when another
  // process holds it). Gives back what this hold held before.
  mv::Result take(const mv::File& file, const mv::Var& id, mv::File::LockWait wait);
  // Whether this hold took the lock and has not given it back.
  bool taken() const { return taken_; }
  // Gives the lock back now; nothing when the hold did not take it.
  void giveBack() noexcept;
  // Lets go of the lock without releasing it: for a process being reset,
  // whose locks the runtime ends itself.
  void forget() noexcept { taken_ = false; }

 private:
  mv::File file_;
  mv::Var id_;
  bool taken_ = false;
};

}  // namespace nuv
