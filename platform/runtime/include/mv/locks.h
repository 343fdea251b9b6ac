// Record locks shared by all processes of an account.
//
// A lock names a record by the identity of its file (device and inode of the
// database file or of the directory) and the record id, so two spellings of
// one path lock the same record. Its owner is a process, recorded as pid and
// start time (from /proc/<pid>/stat): a lock whose owner has ended, or whose
// pid now belongs to another process, is stale and is removed by the next
// process that meets it. Locks therefore end with their process without any
// clean-up on exit.
//
// The table lives in the account directory, in the SQLite database
// ".nuv/locks" (made on first use; the hidden sub-directory keeps it out of
// every listing of the account as a directory file). Processes that meet
// over a shared file must work in the same account to see each other's
// locks.
//
// Taking: File::readU (and matReadU) takes the lock; a process that already
// holds it gets it again at once. Ending: File::write, File::remove and
// File::release end it; File::writeU keeps it; releaseAllLocks() and
// releaseLocksSince() end many at once. A forked child holds none of its
// parent's locks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace mv {

// How long File::readU with LockWait::Wait waits for another process's lock
// before it gives up with Outcome::Locked. Default 30 seconds.
void setLockWaitTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds lockWaitTimeout();

// A point in this process's lock history: releaseLocksSince(mark) ends the
// locks taken after it (a request that fails gives back what it took, and
// keeps what was held before it began; re-taking a held lock does not make
// it newer).
using LockMark = std::uint64_t;
LockMark lockMark();
void releaseLocksSince(LockMark mark);
// Ends every lock of this process (end of a session or program).
void releaseAllLocks();
// The number of locks this process holds.
std::size_t heldLockCount();

}  // namespace mv
