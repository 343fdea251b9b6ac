// Record locks shared by all processes of an account.
//
// A lock names a record by the identity of its file (device and inode of the
// database file or of the directory) and the record id, so two spellings of
// one path lock the same record. Its owner is a process: a lock is a write
// lock the kernel keeps on one byte of the account's lock file
// ".nuv/record-locks" (made on first use; the hidden sub-directory keeps it
// out of every listing of the account as a directory file), at an offset
// hashed from the file's identity and the record id. The kernel ends a
// process's locks when it ends, however it ends, so no lock outlives its
// owner and a reused pid inherits nothing; the owner's pid is what
// Outcome::Locked reports. Processes that meet over a shared file must work
// in the same account to see each other's locks. Two records whose bytes
// meet by chance (a 62-bit hash) lock each other out; within one process
// the byte stays locked while any record on it is held.
//
// The process opens the lock file once and keeps it open: closing any
// descriptor of it would end every lock the process holds there. A process
// that replaces itself by exec gives up its locks.
//
// Taking: File::readU (and matReadU) takes the lock; a process that already
// holds it gets it again at once. Ending: File::write, File::remove and
// File::release end it; File::writeU keeps it; releaseAllLocks() and
// releaseLocksSince() end many at once. A forked child holds none of its
// parent's locks, and meets them as another process's. A RecordLock (below)
// ties a lock taken by readLocked() to a scope.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "mv/files.h"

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
// For tests: puts every record lock on one of the first `bytes` bytes of the
// lock file, so that records share bytes; 0 (the default) uses the whole hash.
void setLockBytesForTesting(std::uint64_t bytes);

// A record lock owned by a scope, for a caller that reads a record under its
// lock and must free it on every way out but the write that stores the
// record. The guard releases the lock when it goes, unless a write through
// it took the lock over. A lock this process held before the read is
// released all the same, as RELEASE would.
class [[nodiscard]] RecordLock {
 public:
  RecordLock() = default;  // holds nothing
  ~RecordLock();
  RecordLock(RecordLock&& other) noexcept;
  RecordLock& operator=(RecordLock&& other) noexcept;
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

  // The outcome of the read that took the lock.
  const Result& result() const { return read_; }
  // Whether the guard still has a lock to give back: after any read but one
  // that found the record Locked by another process, until a write or
  // release().
  bool held() const { return held_; }

  // WRITE of the record. One that succeeds ends the lock, so the guard gives
  // it up; one that fails leaves it with the guard.
  Result write(const Var& rec);
  // Gives the lock back now rather than at the end of the scope.
  void release();

 private:
  friend RecordLock readLocked(const File& file, const Var& id, Var& rec, File::LockWait wait);
  File file_;
  Var id_;
  Result read_;
  bool held_ = false;
};

// READU whose lock the returned guard owns.
RecordLock readLocked(const File& file, const Var& id, Var& rec,
                      File::LockWait wait = File::LockWait::Wait);

}  // namespace mv
