#include "record_locks.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <thread>
#include <tuple>

#include "mv/locks.h"
#include "process_identity.h"

namespace mv::detail {
namespace {

struct HeldKey {
  std::string table;
  std::uint64_t dev, ino;
  std::string id;
  bool operator<(const HeldKey& o) const {
    return std::tie(dev, ino, id, table) < std::tie(o.dev, o.ino, o.id, o.table);
  }
};

constexpr std::chrono::milliseconds kDefaultTimeout{30000};

// A connection to a lock table with the statements every lock and release
// runs, prepared once for the connection's life.
struct LockTable {
  sqlite3* db = nullptr;
  sqlite3_stmt* begin = nullptr;     // BEGIN IMMEDIATE
  sqlite3_stmt* commit = nullptr;    // COMMIT
  sqlite3_stmt* rollback = nullptr;  // ROLLBACK
  sqlite3_stmt* find = nullptr;      // the owner of a lock
  sqlite3_stmt* take = nullptr;      // a lock for this process
  sqlite3_stmt* drop = nullptr;      // a lock this process holds, released

  bool prepare() {
    auto one = [&](const char* sql, sqlite3_stmt** stmt) {
      return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) == SQLITE_OK;
    };
    return one("BEGIN IMMEDIATE", &begin) && one("COMMIT", &commit) && one("ROLLBACK", &rollback) &&
           one("SELECT pid, start FROM locks WHERE dev=?1 AND ino=?2 AND id=?3", &find) &&
           one("INSERT OR REPLACE INTO locks(dev, ino, id, pid, start) VALUES(?1,?2,?3,?4,?5)", &take) &&
           one("DELETE FROM locks WHERE dev=?1 AND ino=?2 AND id=?3 AND pid=?4 AND start=?5", &drop);
  }
  void close() {
    for (sqlite3_stmt* s : {begin, commit, rollback, find, take, drop})
      if (s) sqlite3_finalize(s);
    if (db) sqlite3_close_v2(db);
    *this = LockTable{};
  }
};

// Steps a prepared statement once and leaves it ready for its next use.
int runOnce(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  return rc;
}

void bindBlob(sqlite3_stmt* stmt, int i, std::string_view b) {
  sqlite3_bind_blob(stmt, i, b.data() ? b.data() : "", static_cast<int>(b.size()), SQLITE_STATIC);
}

// Process-wide: the locks this process holds, by the order they were taken,
// and one connection per lock table. Both belong to one process; a forked
// child starts with neither.
struct LockState {
  std::map<HeldKey, LockMark> held;
  std::map<std::string, LockTable> tables;
  LockMark counter = 0;
  std::uint64_t generation = 0;
  std::chrono::milliseconds timeout{kDefaultTimeout};
};

LockState& state() {
  static LockState* s = new LockState;  // never destroyed: used up to exit
  if (s->generation != forkGeneration()) {
    s->held.clear();
    s->tables.clear();  // the parent's connections are left alone
    s->generation = forkGeneration();
  }
  return *s;
}

class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return s_ != nullptr; }
  Stmt& bind(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); return *this; }
  Stmt& bind(int i, std::string_view b) {
    sqlite3_bind_blob(s_, i, b.data() ? b.data() : "", static_cast<int>(b.size()), SQLITE_STATIC);
    return *this;
  }
  int step() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }
  std::int64_t column(int i) { return sqlite3_column_int64(s_, i); }
 private:
  sqlite3_stmt* s_ = nullptr;
};

// Owners that have ended are cleared out when a process first uses a table,
// so the table holds little more than the live locks.
void purgeStale(sqlite3* db) {
  std::vector<std::pair<std::int64_t, std::int64_t>> owners;
  {
    Stmt q(db, "SELECT DISTINCT pid, start FROM locks");
    while (q.step() == SQLITE_ROW) owners.emplace_back(q.column(0), q.column(1));
  }
  for (auto [pid, start] : owners) {
    if (processAlive(static_cast<long>(pid), static_cast<std::uint64_t>(start))) continue;
    Stmt d(db, "DELETE FROM locks WHERE pid=?1 AND start=?2");
    d.bind(1, pid).bind(2, start).step();
  }
}

// The lock tables this process opened are closed on its way out: the last
// connection to close folds the table's WAL back and removes it, where one
// left open makes the next process to open the table read the whole WAL
// (up to a checkpoint's worth of pages) before its first lock.
void closeTablesAtExit() {
  LockState& s = state();  // a forked child's view holds only its own
  for (auto& [path, t] : s.tables) t.close();
  s.tables.clear();
}

LockTable* openTable(const std::string& table, Result& r) {
  static const bool closesAtExit = std::atexit(closeTablesAtExit) == 0;
  (void)closesAtExit;
  LockState& s = state();
  auto it = s.tables.find(table);
  if (it != s.tables.end()) return &it->second;
  const std::string dir = table.substr(0, table.rfind('/'));
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    int err = errno;
    r = Result::error(osErrorText(dir, err), err);
    return nullptr;
  }
  LockTable t;
  // The table holds only what live processes own, so it needs no syncing
  // beyond what keeps it consistent (WAL with synchronous=NORMAL).
  const char* setup =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
      "CREATE TABLE IF NOT EXISTS locks(dev INTEGER NOT NULL, ino INTEGER NOT NULL,"
      " id BLOB NOT NULL, pid INTEGER NOT NULL, start INTEGER NOT NULL,"
      " PRIMARY KEY(dev, ino, id)) WITHOUT ROWID;";
  int rc = sqlite3_open_v2(table.c_str(), &t.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(t.db, 10000);
    // Switching a fresh table to WAL takes the database's exclusive lock and
    // does not wait through the busy handler: processes opening the table at
    // once would otherwise fail here, so the setup itself is retried.
    for (int tries = 0; tries < 1000; ++tries) {
      rc = sqlite3_exec(t.db, setup, nullptr, nullptr, nullptr);
      if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
      ::usleep(10000);
    }
  }
  if (rc == SQLITE_OK && !t.prepare()) rc = sqlite3_errcode(t.db);
  if (rc != SQLITE_OK) {
    r = Result::error("lock table " + table + ": " + (t.db ? sqlite3_errmsg(t.db) : "out of memory"));
    t.close();
    return nullptr;
  }
  purgeStale(t.db);
  return &(s.tables[table] = t);
}

// One attempt: Ok (taken or already ours), Locked (a live owner), Error.
Result tryAcquire(const HeldKey& key) {
  Result r;
  LockTable* t = openTable(key.table, r);
  if (!t) return r;
  sqlite3* db = t->db;
  auto fail = [&](const char* what) {
    Result e = Result::error(std::string("lock table: ") + what + ": " + sqlite3_errmsg(db));
    runOnce(t->rollback);
    return e;
  };
  if (runOnce(t->begin) != SQLITE_DONE) return Result::error(std::string("lock table: ") + sqlite3_errmsg(db));
  const auto dev = static_cast<std::int64_t>(key.dev);
  const auto ino = static_cast<std::int64_t>(key.ino);
  const auto me = static_cast<std::int64_t>(selfPid());
  const auto myStart = static_cast<std::int64_t>(selfStartTime());
  {
    sqlite3_stmt* q = t->find;
    sqlite3_bind_int64(q, 1, dev);
    sqlite3_bind_int64(q, 2, ino);
    bindBlob(q, 3, key.id);
    const int rc = sqlite3_step(q);
    const std::int64_t pid = rc == SQLITE_ROW ? sqlite3_column_int64(q, 0) : 0;
    const std::int64_t start = rc == SQLITE_ROW ? sqlite3_column_int64(q, 1) : 0;
    sqlite3_reset(q);
    if (rc == SQLITE_ROW) {
      bool mine = pid == me && start == myStart;
      if (!mine && processAlive(static_cast<long>(pid), static_cast<std::uint64_t>(start))) {
        runOnce(t->rollback);
        Result locked{Outcome::Locked, "RECORD LOCKED", 0, static_cast<long>(pid)};
        return locked;
      }
    } else if (rc != SQLITE_DONE) {
      return fail("read");
    }
  }
  sqlite3_stmt* ins = t->take;
  sqlite3_bind_int64(ins, 1, dev);
  sqlite3_bind_int64(ins, 2, ino);
  bindBlob(ins, 3, key.id);
  sqlite3_bind_int64(ins, 4, me);
  sqlite3_bind_int64(ins, 5, myStart);
  if (runOnce(ins) != SQLITE_DONE) return fail("write");
  if (runOnce(t->commit) != SQLITE_DONE) return fail("commit");
  return {};
}

void dropRow(const HeldKey& key) {
  Result r;
  LockTable* t = openTable(key.table, r);
  if (!t) return;
  sqlite3_stmt* d = t->drop;
  sqlite3_bind_int64(d, 1, static_cast<std::int64_t>(key.dev));
  sqlite3_bind_int64(d, 2, static_cast<std::int64_t>(key.ino));
  bindBlob(d, 3, key.id);
  sqlite3_bind_int64(d, 4, static_cast<std::int64_t>(selfPid()));
  sqlite3_bind_int64(d, 5, static_cast<std::int64_t>(selfStartTime()));
  runOnce(d);
}

}  // namespace

std::string lockTableForAccount() { return accountPath(".nuv/locks"); }

Result acquireLock(const std::string& table, FileIdentity file, std::string_view id, bool wait) {
  LockState& s = state();
  HeldKey key{table, file.dev, file.ino, std::string(id)};
  if (s.held.count(key)) return {};
  const auto deadline = std::chrono::steady_clock::now() + s.timeout;
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    Result r = tryAcquire(key);
    if (r.ok()) {
      s.held.emplace(std::move(key), ++s.counter);
      return r;
    }
    if (r.outcome != Outcome::Locked || !wait) return r;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return r;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

void releaseLock(const std::string& table, FileIdentity file, std::string_view id) {
  LockState& s = state();
  if (s.held.empty()) return;  // the common case: a WRITE without a lock
  auto it = s.held.find(HeldKey{table, file.dev, file.ino, std::string(id)});
  if (it == s.held.end()) return;
  dropRow(it->first);
  s.held.erase(it);
}

// A fresh process: no locks held, no lock table open, the default wait.
void resetLockState() {
  releaseAllLocks();
  LockState& s = state();
  for (auto& [path, t] : s.tables) t.close();
  s.tables.clear();
  s.timeout = kDefaultTimeout;
}

}  // namespace mv::detail

namespace mv {

void setLockWaitTimeout(std::chrono::milliseconds timeout) {
  detail::state().timeout = timeout < std::chrono::milliseconds(0) ? std::chrono::milliseconds(0)
                                                                    : timeout;
}

std::chrono::milliseconds lockWaitTimeout() { return detail::state().timeout; }

LockMark lockMark() { return detail::state().counter; }

void releaseLocksSince(LockMark mark) {
  auto& held = detail::state().held;
  for (auto it = held.begin(); it != held.end();) {
    if (it->second > mark) {
      detail::dropRow(it->first);
      it = held.erase(it);
    } else {
      ++it;
    }
  }
}

void releaseAllLocks() { releaseLocksSince(0); }

std::size_t heldLockCount() { return detail::state().held.size(); }

}  // namespace mv
