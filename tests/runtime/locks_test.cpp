#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mv/files.h"
#include "mv/locks.h"
#include "temp_account.h"

using mv::File;
using mv::Outcome;
using mv::Var;
using testsupport::TempAccount;
using Wait = mv::File::LockWait;

namespace {

// Two pipes between a test and its forked child, to step through a scenario
// in order without any timing.
class Channel {
 public:
  Channel() {
    if (::pipe(down_) != 0 || ::pipe(up_) != 0) ADD_FAILURE() << "pipe";
  }
  ~Channel() {
    for (int fd : {down_[0], down_[1], up_[0], up_[1]}) ::close(fd);
  }
  void toChild(char c) { (void)!::write(down_[1], &c, 1); }
  void toParent(char c) { (void)!::write(up_[1], &c, 1); }
  char fromChild() { return get(up_[0]); }
  char fromParent() { return get(down_[0]); }

 private:
  static char get(int fd) {
    char c = 0;
    return ::read(fd, &c, 1) == 1 ? c : '\0';
  }
  int down_[2], up_[2];
};

Outcome tryLock(const std::string& file, const char* id, long* owner = nullptr) {
  File f;
  if (!mv::openFile(file, f).ok()) return Outcome::Error;
  Var rec;
  mv::Result r = f.readU(id, rec, Wait::NoWait);
  if (owner) *owner = r.lockOwner;
  // A missing record is locked all the same.
  return r.outcome == Outcome::NotFound ? Outcome::Ok : r.outcome;
}

// In a child: can another process take the lock now? (it gives it back)
Outcome otherProcessTries(const std::string& file, const char* id) {
  int rc = testsupport::inChild([&] {
    Outcome o = tryLock(file, id);
    mv::releaseAllLocks();
    return static_cast<int>(o);
  });
  return static_cast<Outcome>(rc);
}

}  // namespace

TEST(RecordLocks, ReaduLockedWriteuKeepsWriteReleasesAcrossProcesses) {
  for (bool hashed : {true, false}) {
    SCOPED_TRACE(hashed ? "hashed" : "directory");
    TempAccount acct;
    ASSERT_TRUE((hashed ? mv::createHashedFile("F") : mv::createDirectoryFile("F")).ok());
    File f;
    ASSERT_TRUE(mv::openFile("F", f).ok());
    Var rec;
    ASSERT_EQ(f.readU("X", rec).outcome, Outcome::NotFound);  // locked all the same
    const long parent = ::getpid();
    Channel ch;
    pid_t pid = ::fork();
    if (pid == 0) {
      long owner = 0;
      if (tryLock("F", "X", &owner) != Outcome::Locked || owner != parent) ::_exit(1);
      ch.toParent('a');
      ch.fromParent();
      if (tryLock("F", "X") != Outcome::Locked) ::_exit(2);  // WRITEU kept it
      ch.toParent('b');
      ch.fromParent();
      File g;
      Var got;
      if (!mv::openFile("F", g).ok() || !g.readU("X", got, Wait::NoWait).ok()) ::_exit(3);
      if (got.str() != "second") ::_exit(4);
      ::_exit(0);
    }
    ASSERT_EQ(ch.fromChild(), 'a');
    ASSERT_TRUE(f.writeU("X", "first").ok());
    ch.toChild('1');
    ASSERT_EQ(ch.fromChild(), 'b');
    ASSERT_TRUE(f.write("X", "second").ok());
    ch.toChild('2');
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(RecordLocks, WhatEndsALockInTheHoldingProcess) {
  TempAccount acct;
  ASSERT_TRUE(mv::createHashedFile("F").ok());
  File f, g;
  ASSERT_TRUE(mv::openFile("F", f).ok());
  ASSERT_TRUE(mv::openFile("F", g).ok());
  Var rec;
  ASSERT_TRUE(f.write("X", "x").ok());
  ASSERT_TRUE(f.readU("X", rec).ok());
  ASSERT_TRUE(g.readU("X", rec, Wait::NoWait).ok());  // held already: at once
  EXPECT_EQ(mv::heldLockCount(), 1u);

  struct Case {
    const char* what;
    std::function<mv::Result()> end;
    bool ends;
  };
  const Case cases[] = {
      {"WRITEU", [&] { return f.writeU("X", "y"); }, false},
      {"READ", [&] { return f.read("X", rec); }, false},
      {"WRITE", [&] { return f.write("X", "z"); }, true},
      {"DELETE", [&] { return f.remove("X"); }, true},
      {"DELETE of a missing record", [&] { return f.remove("X"); }, true},
      {"RELEASE", [&] { return g.release("X"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(f.readU("X", rec).outcome, Outcome::Locked);
    ASSERT_TRUE(c.end().ok());
    EXPECT_EQ(mv::heldLockCount(), c.ends ? 0u : 1u);
    EXPECT_EQ(otherProcessTries("F", "X"), c.ends ? Outcome::Ok : Outcome::Locked);
    ASSERT_TRUE(f.release("X").ok());
  }
  // A failed WRITE keeps the lock.
  ASSERT_TRUE(mv::createDirectoryFile("D").ok());
  File d;
  ASSERT_TRUE(mv::openFile("D", d).ok());
  ASSERT_TRUE(d.readU("ok", rec).outcome == Outcome::NotFound);
  EXPECT_EQ(d.write("a/b", "x").outcome, Outcome::Error);
  EXPECT_EQ(mv::heldLockCount(), 1u);
}

// The guard gives its lock back on every way out of its scope, except after
// a write through it: then a lock taken again later is not its to release.
TEST(RecordLocks, AGuardReleasesOnLeavingUnlessAWriteTookTheLockOver) {
  TempAccount acct;
  ASSERT_TRUE(mv::createHashedFile("F").ok());
  File f;
  ASSERT_TRUE(mv::openFile("F", f).ok());
  Var rec;
  {
    mv::RecordLock lock = mv::readLocked(f, "X", rec);
    EXPECT_EQ(lock.result().outcome, Outcome::NotFound);  // locked all the same
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(otherProcessTries("F", "X"), Outcome::Locked);
  }
  EXPECT_EQ(mv::heldLockCount(), 0u);
  EXPECT_EQ(otherProcessTries("F", "X"), Outcome::Ok);

  {
    mv::RecordLock lock = mv::readLocked(f, "X", rec);
    ASSERT_TRUE(lock.write("x").ok());
    EXPECT_FALSE(lock.held());
    ASSERT_TRUE(f.readU("X", rec).ok());
  }
  EXPECT_EQ(mv::heldLockCount(), 1u);
  ASSERT_TRUE(f.release("X").ok());

  // A guard moved out of an inner scope keeps the lock until its own end.
  {
    mv::RecordLock outer;
    {
      mv::RecordLock inner = mv::readLocked(f, "X", rec);
      outer = std::move(inner);
    }
    EXPECT_EQ(mv::heldLockCount(), 1u);
  }
  EXPECT_EQ(mv::heldLockCount(), 0u);

  // A record locked by another process leaves this guard nothing to give back.
  Channel ch;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (tryLock("F", "X") != Outcome::Ok) ::_exit(1);
    ch.toParent('a');
    ch.fromParent();
    ::_exit(tryLock("F", "X") == Outcome::Ok && mv::heldLockCount() == 1u ? 0 : 2);
  }
  ASSERT_EQ(ch.fromChild(), 'a');
  {
    mv::RecordLock lock = mv::readLocked(f, "X", rec, Wait::NoWait);
    EXPECT_EQ(lock.result().outcome, Outcome::Locked);
    EXPECT_FALSE(lock.held());
  }
  EXPECT_EQ(otherProcessTries("F", "X"), Outcome::Locked);  // still the child's
  ch.toChild('b');
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(RecordLocks, ReleaseSinceAMarkKeepsWhatWasHeldBefore) {
  TempAccount acct;
  ASSERT_TRUE(mv::createHashedFile("F").ok());
  File f;
  ASSERT_TRUE(mv::openFile("F", f).ok());
  Var rec;
  (void)f.readU("A", rec);  // the records need not exist: a READU of a missing one locks it too
  const mv::LockMark mark = mv::lockMark();
  (void)f.readU("B", rec);
  (void)f.readU("A", rec);  // re-taken inside the request: still from before it
  (void)f.readU("C", rec);
  EXPECT_EQ(mv::heldLockCount(), 3u);
  mv::releaseLocksSince(mark);
  EXPECT_EQ(mv::heldLockCount(), 1u);
  EXPECT_EQ(otherProcessTries("F", "A"), Outcome::Locked);
  EXPECT_EQ(otherProcessTries("F", "B"), Outcome::Ok);
  EXPECT_EQ(otherProcessTries("F", "C"), Outcome::Ok);
  mv::releaseAllLocks();
  EXPECT_EQ(mv::heldLockCount(), 0u);
  EXPECT_EQ(otherProcessTries("F", "A"), Outcome::Ok);
}

TEST(RecordLocks, LocksDieWithTheirProcess) {
  TempAccount acct;
  ASSERT_TRUE(mv::createDirectoryFile("F").ok());
  // Ended normally without releasing.
  ASSERT_EQ(testsupport::inChild([] { return tryLock("F", "X") == Outcome::Ok ? 0 : 1; }), 0);
  EXPECT_EQ(tryLock("F", "X"), Outcome::Ok);
  mv::releaseAllLocks();

  // Killed, and not yet reaped: a zombie holds nothing.
  Channel ch;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (tryLock("F", "Y") != Outcome::Ok) ::_exit(1);
    ch.toParent('l');
    ch.fromParent();  // never answered
    ::_exit(0);
  }
  ASSERT_EQ(ch.fromChild(), 'l');
  EXPECT_EQ(tryLock("F", "Y"), Outcome::Locked);
  ::kill(pid, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, pid, &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(tryLock("F", "Y"), Outcome::Ok);
  ::waitpid(pid, nullptr, 0);
}

TEST(RecordLocks, WaitingIsBoundedAndEndsWhenTheLockIsFree) {
  TempAccount acct;
  ASSERT_TRUE(mv::createHashedFile("F").ok());
  ASSERT_EQ(tryLock("F", "X"), Outcome::Ok);
  Channel ch;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (mv::heldLockCount() != 0) ::_exit(1);  // the parent's locks stay the parent's
    File f;
    Var rec;
    if (!mv::openFile("F", f).ok()) ::_exit(2);
    mv::setLockWaitTimeout(std::chrono::milliseconds(0));
    if (f.readU("X", rec, Wait::Wait).outcome != Outcome::Locked) ::_exit(3);
    mv::setLockWaitTimeout(std::chrono::minutes(2));
    ch.toParent('w');
    if (f.readU("X", rec, Wait::Wait).outcome != Outcome::NotFound) ::_exit(4);
    ::_exit(0);
  }
  ASSERT_EQ(ch.fromChild(), 'w');
  mv::releaseAllLocks();
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RecordLocks, ALockNamesTheFileNotTheSpelling) {
  TempAccount acct;
  ASSERT_TRUE(mv::createDirectoryFile("F").ok());
  ASSERT_TRUE(mv::createDirectoryFile("G").ok());
  acct.pointer("F.ALIAS", "F");
  ASSERT_EQ(tryLock("F", "X"), Outcome::Ok);
  EXPECT_EQ(otherProcessTries(acct.dir() + "/F", "X"), Outcome::Locked);
  EXPECT_EQ(otherProcessTries("./F", "X"), Outcome::Locked);
  EXPECT_EQ(otherProcessTries("F.ALIAS", "X"), Outcome::Locked);
  EXPECT_EQ(otherProcessTries("G", "X"), Outcome::Ok);
  EXPECT_EQ(otherProcessTries("F", "X2"), Outcome::Ok);
}

// Two records may stand on one byte of the lock file: ending the lock on one
// must leave the byte locked while the other is held.
TEST(RecordLocks, RecordsSharingAByteEachKeepItLocked) {
  TempAccount acct;
  ASSERT_TRUE(mv::createHashedFile("F").ok());
  mv::setLockBytesForTesting(1);
  struct Restore {
    ~Restore() { mv::setLockBytesForTesting(0); }
  } restore;
  File f;
  ASSERT_TRUE(mv::openFile("F", f).ok());
  Var rec;
  (void)f.readU("A", rec);
  (void)f.readU("B", rec);
  EXPECT_EQ(mv::heldLockCount(), 2u);
  ASSERT_TRUE(f.release("A").ok());
  int rc = testsupport::inChild([&] {
    long seen = 0;
    Outcome o = tryLock("F", "B", &seen);
    return o == Outcome::Locked && seen == ::getppid() ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(f.release("B").ok());
  EXPECT_EQ(otherProcessTries("F", "B"), Outcome::Ok);
  EXPECT_EQ(otherProcessTries("F", "A"), Outcome::Ok);
}
