// Hashed files: one SQLite database per file, one row per record.
//
// Each write is an autocommitted statement in WAL mode with synchronous=FULL:
// SQLite syncs the WAL before the commit returns, which is what makes a
// write that returned survive a power loss as well as a crash. (NORMAL would
// only sync at checkpoints and could lose the last writes on power loss.)
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_impl.h"
#include "process_identity.h"

namespace mv::detail {
namespace {

constexpr int kApplicationId = 0x4E555646;  // marks our files inside SQLite's header
constexpr int kBusyTimeoutMs = 60000;       // another writer's commit is short

const char* blobPtr(std::string_view s) { return s.data() ? s.data() : ""; }

Result sqliteError(sqlite3* db, std::string_view what) {
  return Result::error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

class HashedFile final : public FileImpl {
 public:
  HashedFile(std::string path, FileIdentity identity)
      : FileImpl(FileKind::Hashed, std::move(path), identity) {}

  ~HashedFile() override {
    // A connection inherited across fork belongs to the parent: leave it.
    if (generation_ == forkGeneration()) disconnect();
    noteHashedClosed(this);
  }

  // notHashed tells "there is a file but it is not one of ours" apart from
  // a file that could not be reached.
  bool connect(Result& r, bool* notHashed = nullptr) {
    generation_ = forkGeneration();
    db_ = nullptr;
    read_ = write_ = delete_ = nullptr;
    if (sqlite3_open_v2(path().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      r = sqliteError(db_, "cannot open " + path());
      disconnect();
      return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK ||
        !prepare("SELECT record FROM records WHERE id=?1", &read_) ||
        !prepare("INSERT OR REPLACE INTO records(id, record) VALUES(?1, ?2)", &write_) ||
        !prepare("DELETE FROM records WHERE id=?1", &delete_)) {
      const int code = sqlite3_errcode(db_);
      if (notHashed) *notHashed = code == SQLITE_NOTADB || code == SQLITE_ERROR;
      r = sqliteError(db_, path() + " is not a hashed file");
      disconnect();
      return false;
    }
    noteHashedOpen(this, path());
    return true;
  }

  Result read(std::string_view id, std::string& rec) override {
    rec.clear();
    Result r;
    if (!ready(r)) return r;
    sqlite3_bind_blob(read_, 1, blobPtr(id), static_cast<int>(id.size()), SQLITE_STATIC);
    int rc = sqlite3_step(read_);
    if (rc == SQLITE_ROW) {
      const void* p = sqlite3_column_blob(read_, 0);
      int n = sqlite3_column_bytes(read_, 0);
      if (p && n > 0) rec.assign(static_cast<const char*>(p), static_cast<std::size_t>(n));
      r = Result::success();
    } else if (rc == SQLITE_DONE) {
      r = Result::notFound();
    } else {
      r = sqliteError(db_, "read from " + path());
    }
    sqlite3_reset(read_);
    return r;
  }

  // One read transaction for all of them, where each READ alone would take
  // and drop the database's read lock. Inside a transaction already open on
  // the connection, they are simply part of it.
  Result readEach(const std::vector<std::string>& ids, const File::ReadVisitor& visit) override {
    Result r;
    if (!ready(r)) return r;
    const bool own = sqlite3_get_autocommit(db_) != 0 && sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    std::string rec;
    for (const std::string& id : ids) {
      const Result found = read(id, rec);
      if (!visit(id, found, found.ok() ? std::string_view(rec) : std::string_view())) break;
    }
    // Nothing was written: ending the transaction only lets the lock go.
    if (own && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      (void)sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return r;
  }

  Result write(std::string_view id, std::string_view rec) override {
    Result r;
    if (!ready(r)) return r;
    sqlite3_bind_blob(write_, 1, blobPtr(id), static_cast<int>(id.size()), SQLITE_STATIC);
    sqlite3_bind_blob(write_, 2, blobPtr(rec), static_cast<int>(rec.size()), SQLITE_STATIC);
    if (sqlite3_step(write_) != SQLITE_DONE) r = sqliteError(db_, "write to " + path());
    sqlite3_reset(write_);
    return r;
  }

  Result remove(std::string_view id) override {
    Result r;
    if (!ready(r)) return r;
    sqlite3_bind_blob(delete_, 1, blobPtr(id), static_cast<int>(id.size()), SQLITE_STATIC);
    if (sqlite3_step(delete_) != SQLITE_DONE) r = sqliteError(db_, "delete from " + path());
    sqlite3_reset(delete_);
    return r;
  }

  Result ids(std::vector<std::string>& out) override {
    out.clear();
    return scan("SELECT id FROM records ORDER BY id", [&](std::string_view id, std::string_view) {
      out.emplace_back(id);
      return true;
    });
  }

  Result forEach(const RecordVisitor& visit) override {
    return scan("SELECT id, record FROM records ORDER BY id", visit);
  }

  // Each range is one statement on the primary key, which SQLite answers
  // by seeking: ids outside the ranges are never read.
  Result forEachIn(const std::vector<IdRange>& ranges, bool withRecords,
                   const RecordVisitor& visit) override {
    Result r;
    if (!ready(r)) return r;
    bool more = true;
    for (const IdRange& range : ranges) {
      if (!more) break;
      std::string sql = withRecords ? "SELECT id, record FROM records" : "SELECT id FROM records";
      sql += range.toEnd ? " WHERE id >= ?1 ORDER BY id" : " WHERE id >= ?1 AND id < ?2 ORDER BY id";
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        return sqliteError(db_, "select from " + path());
      sqlite3_bind_blob(stmt, 1, blobPtr(range.from), static_cast<int>(range.from.size()), SQLITE_STATIC);
      if (!range.toEnd)
        sqlite3_bind_blob(stmt, 2, blobPtr(range.to), static_cast<int>(range.to.size()), SQLITE_STATIC);
      r = walk(stmt, withRecords, [&](std::string_view id, std::string_view rec) {
        more = visit(id, rec);
        return more;
      });
      sqlite3_finalize(stmt);
      if (!r.ok()) return r;
    }
    return r;
  }

  Result clear() override {
    Result r;
    if (!ready(r)) return r;
    if (sqlite3_exec(db_, "DELETE FROM records", nullptr, nullptr, nullptr) != SQLITE_OK)
      r = sqliteError(db_, "clear " + path());
    return r;
  }

 private:
  bool ready(Result& r) {
    if (db_ && generation_ == forkGeneration()) return true;
    return connect(r);
  }

  bool prepare(const char* sql, sqlite3_stmt** stmt) {
    return sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) == SQLITE_OK;
  }

  void disconnect() {
    for (sqlite3_stmt* s : {read_, write_, delete_})
      if (s) sqlite3_finalize(s);
    if (db_) sqlite3_close_v2(db_);
    if (db_) noteHashedClosed(this);
    db_ = nullptr;
    read_ = write_ = delete_ = nullptr;
  }

  // A statement of its own for each scan, so a visitor may use the file
  // (even scan it again) while the walk goes on.
  Result scan(const char* sql, const RecordVisitor& visit) {
    Result r;
    if (!ready(r)) return r;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK)
      return sqliteError(db_, "select from " + path());
    r = walk(stmt, sqlite3_column_count(stmt) > 1, visit);
    sqlite3_finalize(stmt);
    return r;
  }

  // Steps a prepared statement to its end (or until visit says stop).
  Result walk(sqlite3_stmt* stmt, bool withRecord, const RecordVisitor& visit) {
    Result r;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      auto column = [&](int i) {
        const void* p = sqlite3_column_blob(stmt, i);
        int n = sqlite3_column_bytes(stmt, i);
        return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(n))
                 : std::string_view();
      };
      std::string_view id = column(0);
      std::string_view rec = withRecord ? column(1) : std::string_view();
      if (!visit(id, rec)) {
        rc = SQLITE_DONE;
        break;
      }
    }
    if (rc != SQLITE_DONE) r = sqliteError(db_, "select from " + path());
    return r;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* read_ = nullptr;
  sqlite3_stmt* write_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  std::uint64_t generation_ = 0;
};

// Makes a new, empty hashed file at an absolute path that must not exist.
Result createOne(const std::string& path) {
  // O_EXCL makes "already there" and "no parent" plain errno values.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    int err = errno;
    return Result::error(osErrorText(path, err), err);
  }
  ::close(fd);
  sqlite3* db = nullptr;
  std::string sql = "PRAGMA journal_mode=WAL; PRAGMA application_id=" +
                    std::to_string(kApplicationId) +
                    "; CREATE TABLE records(id BLOB PRIMARY KEY NOT NULL, record BLOB NOT NULL)"
                    " WITHOUT ROWID;";
  Result r;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    r = sqliteError(db, "cannot create " + path);
  if (db) sqlite3_close_v2(db);
  if (!r.ok()) ::unlink(path.c_str());
  return r;
}

}  // namespace

std::shared_ptr<FileImpl> openHashedImpl(const std::string& path, FileIdentity identity,
                                         Result& r, bool& notHashed) {
  notHashed = false;
  auto f = std::make_shared<HashedFile>(path, identity);
  if (!f->connect(r, &notHashed)) return nullptr;
  return f;
}

}  // namespace mv::detail

namespace mv {

Result createHashedFile(std::string_view path, bool withDictionary) {
  const std::string data = accountPath(path);
  Result r = detail::createOne(data);
  if (!r.ok() || !withDictionary) return r;
  r = detail::createOne(dictionaryPathFor(data));
  if (!r.ok()) ::unlink(data.c_str());
  return r;
}

}  // namespace mv
