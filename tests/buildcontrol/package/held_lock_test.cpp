// The one held-lock type, as the run lock, the save's hold on the data
// library and REL.DL.DEFINE's lock use it: given back when the scope
// unwinds, a lock held before left alone.
#include <gtest/gtest.h>

#include <stdexcept>

#include "shared/held_lock.h"
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "buildcontrol/package/package.h"
#include "buildcontrol/save/save.h"
#include "host/fileio.h"
#include "mv/locks.h"
#include "../release/release_fixture.h"
#include "package_fixture.h"
#include "rival_lock.h"

namespace {

using mv::Var;

class HeldLocks : public packagetest::PackageTest {};

// The table of the hashed file `file` renamed under this process's open
// handles, so that READU takes the lock and then fails to read.
void unreadable(const char* file, bool undo = false) {
  mv::File f;
  ASSERT_TRUE(host::openHostFile(file, f).ok());
  const std::string path = f.status().extract(20).str();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string sql = undo ? "ALTER TABLE gone RENAME TO records" : "ALTER TABLE records RENAME TO gone";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// READU takes the lock, then reads: a read that fails under the lock still
// leaves it held, and the taker gives it back.
TEST_F(HeldLocks, AReadThatFailsUnderTheLockGivesItBack) {
  struct Row {
    const char* name;
    const char* file;
    std::string id;
    std::function<std::string()> take;  // the taker's refusal
  } rows[] = {
      {"run lock", "F.LOCKING", "BUILD.CONTROL*PKG1",
       [] { return nuv::package::takeRunLock(Var("PKG1")).str(); }},
      {"save hold", "F.DL.PARAMETER", "SYSTEM", [] { return nuv::save::holdDataLibrary("PKG1"); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    mv::File open;
    ASSERT_TRUE(host::openHostFile(r.file, open).ok());
    unreadable(r.file);
    const std::string refusal = r.take();
    EXPECT_FALSE(refusal.empty());
    EXPECT_FALSE(testsupport::heldByAnotherProcess(r.file, r.id)) << refusal;
    unreadable(r.file, true);
  }
}

// REL.DL.DEFINE's lock read failing ends the run unstaged, an unwinding:
// the lock is free for the next release or save all the same.
class HeldLockOfARelease : public releasetest::ReleaseTest {};

TEST_F(HeldLockOfARelease, REL_DL_DEFINE_GivesItsLockBackWhenItsReadFails) {
  write("F.DL.DEFINE", "DL1", testsupport::marks("FIRST^^^^S^^^^VERSION^A"));
  set(releasetest::pkgfield::kDlDefine, "DL1");
  set(releasetest::pkgfield::kAction, "DL.RESTORE");
  std::filesystem::create_directories(acct("../F.DL.DATA/DL.RESTORE/DL1"));
  std::ofstream(acct("../F.DL.DATA/DL.RESTORE/DL1/STALE")) << "X\n";
  mv::File open;
  ASSERT_TRUE(host::openHostFile("F.DL.PARAMETER", open).ok());
  unreadable("F.DL.PARAMETER");
  EXPECT_FALSE(release("REL.DL.DEFINE"));
  EXPECT_NE(storedField(releasetest::pkgfield::kProcessErr).find("NO UNIT IS RESTORED"), std::string::npos)
      << storedField(releasetest::pkgfield::kProcessErr);
  EXPECT_FALSE(testsupport::heldByAnotherProcess("F.DL.PARAMETER", "SYSTEM"));
  unreadable("F.DL.PARAMETER", true);
}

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
