// Files of the account: name resolution through the VOC, the two file kinds
// behind one handle, and the record operations (READ, READU, WRITE, ...).
//
// Account. A process works in one account directory: its current directory,
// unless setAccountDir() names another (tools and tests). Every relative path
// below is relative to it. The account holds "VOC", itself a file (either
// kind) whose records name files.
//
// Name resolution, in this order, for every name given to OPEN (and to the
// commands built on locateFile()):
//   1. a VOC record of that id whose field 1 begins with "F": field 2 is the
//      data path, field 3 the dictionary path ("" or "BP]D" means none;
//      "BP" VM "D" is read the same way);
//   2. a name holding "/" or "\", or "." / "..": an OS path;
//   3. any other name: the file of that name in the account directory, when
//      one exists there.
// OPEN "DICT", name opens the dictionary: VOC field 3, or for names resolved
// as paths the hashed file "D_<name>" beside the data (dictionaryPathFor()).
// In every path "\" separates directories as "/" does, so paths written for
// either kind of OS lead to the same place.
//
// Kinds.
//   Directory file: an OS directory whose regular files are the records
//     (sub-directories and links are not records). A record's fields are the file's
//     lines: WRITE turns FM into LF and ends the file with a LF; READ turns
//     LF into FM, a trailing LF adding no field. Other bytes are kept (a
//     CR LF file reads back with a CR at the end of each field). An id must
//     name a file of that directory and nothing else: an empty id, ".", "..",
//     an id holding "/", "\" or NUL, and ids beginning with ".~nuvtmp."
//     (the names WRITE uses for the file it renames into place, so a reader
//     never sees half a record) are refused: WRITE and DELETE fail, READ
//     finds nothing. A write is atomic for other processes and survives a
//     crash of the writer; it is not forced to disk.
//   Hashed file: one SQLite database in WAL mode, table "records" (id BLOB
//     primary key, record BLOB), one row per record, any id byte for byte.
//     Every write is its own transaction with synchronous=FULL, so the write
//     is on disk (the WAL is synced) when WRITE returns: a write reported done
//     survives a crash of the process and of the machine. The dictionary is
//     a second hashed file, "D_<name>" beside the data file.
//
// Handles are cheap to copy, stay valid for the life of the process, and any
// number of handles may name one file (they share one connection). A handle
// follows the file it opened; a file removed and created again under the
// same path needs a new OPEN.
//
// Record locks (READU, WRITEU, ...) are described in mv/locks.h. Locks are
// advisory: WRITE and DELETE do not wait for another process's lock.
//
// Failures are values: every operation returns a Result and never throws for
// a missing file, a missing record, a held lock or an I/O error.
//
// A session is one single-threaded process. A child forked without exec
// (tests do this) gets connections of its own on first use and none of the
// parent's locks.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mv/dim.h"
#include "mv/var.h"

namespace mv {

namespace detail {
class FileImpl;
}

enum class Outcome {
  Ok,
  NotFound,  // READ of a missing record (its ELSE branch)
  Locked,    // READU when another process holds the lock (its LOCKED branch)
  Error,     // the error branch: bad id, unopened handle, I/O failure
};

struct [[nodiscard]] Result {
  Outcome outcome = Outcome::Ok;
  std::string text;   // what went wrong, when not Ok
  int sysErrno = 0;   // the OS error number behind an Error, when there is one
  long lockOwner = 0; // with Locked: the pid of the process holding the lock

  bool ok() const { return outcome == Outcome::Ok; }
  explicit operator bool() const { return ok(); }
  static Result success() { return {}; }
  static Result notFound(std::string why = "RECORD NOT FOUND") {
    return {Outcome::NotFound, std::move(why), 0, 0};
  }
  static Result error(std::string why, int err = 0) {
    return {Outcome::Error, std::move(why), err, 0};
  }
};

// ---- account -----------------------------------------------------------------
// The account directory: the override when set, else the current directory.
std::string accountDir();
// Names another account directory for this process; "" returns to the
// current directory.
void setAccountDir(std::string dir);
// Fixes the account for the run as the working folder, under the name the
// system gives it (`fallback` when it gives none): left to follow the working
// folder, every name a run resolves costs a getcwd.
void pinAccountDirToWorkingFolder(const std::string& fallback);
// A path as the account sees it: absolute paths unchanged, others joined to
// the account directory.
std::string accountPath(std::string_view path);

enum class FileKind { Directory, Hashed };

// Where a name points, found by the rules above without opening anything.
struct FileLocation {
  std::string dataPath;  // absolute
  std::string dictPath;  // absolute; "" when the file has no dictionary
  bool fromVoc = false;  // found through a VOC record
};
Result locateFile(std::string_view name, FileLocation& out);

// Where createHashedFile() puts the dictionary of a hashed file: "D_<name>"
// in the same directory.
std::string dictionaryPathFor(std::string_view dataPath);

// ---- creating files -------------------------------------------------------------
// Both create exactly one level: the parent directory must exist. An
// existing file or directory at the path is an error too. Paths are relative
// to the account directory. On failure Result::sysErrno holds the errno
// (ENOENT for a missing parent, EEXIST, EACCES, ...).
Result createDirectoryFile(std::string_view path);

// A directory file's item bytes turned into the record READ gives (LF into
// FM, a trailing LF adding no field), for a caller that reads an item's
// bytes itself.
void itemBytesToRecord(std::string& bytes);
Result createHashedFile(std::string_view path, bool withDictionary = true);

// Ids from `from` (included) up to `to` (excluded), in byte order; with
// `toEnd` the range runs to the last id and `to` is not looked at.
struct IdRange {
  std::string from;
  std::string to;
  bool toEnd = false;
};

// ---- the handle -------------------------------------------------------------------
class File {
 public:
  File() = default;  // not opened: every operation takes its error branch

  bool isOpen() const { return impl_ != nullptr; }
  FileKind kind() const;
  const std::string& path() const;  // absolute path of the data
  const std::string& name() const { return name_; }  // as given to OPEN

  // STATUS arr FROM handle: field 20 the absolute path, field 21 "UD" for a
  // directory file and "HASHED" for a hashed file; the other fields are "".
  Var status() const;

  // READ: NotFound (rec = "") for a missing record.
  Result read(const Var& id, Var& rec) const;
  // READU: takes the record lock first. Locked when another process holds
  // it: at once with LockWait::NoWait (a LOCKED clause), or after waiting up
  // to lockWaitTimeout() with LockWait::Wait. The lock is kept even when the
  // record does not exist (NotFound), so the caller may create it.
  enum class LockWait { Wait, NoWait };
  Result readU(const Var& id, Var& rec, LockWait wait = LockWait::Wait) const;
  // RECORDLOCKU: the record lock of readU without the read.
  Result lockU(const Var& id, LockWait wait = LockWait::Wait) const;
  // READV: one field; field 0 gives the id when the record exists.
  Result readV(const Var& id, long field, Var& value) const;
  // WRITE: replaces the record and releases this process's lock on it.
  Result write(const Var& id, const Var& rec) const;
  // WRITEU: replaces the record and keeps the lock.
  Result writeU(const Var& id, const Var& rec) const;
  // An item's bytes as they stand, with no line conversion: what object
  // items (compiled code) need in a directory file. In a hashed file they
  // are the record. writeBytes replaces the item as WRITE does (atomic,
  // durable, the lock released).
  Result readBytes(const Var& id, std::string& bytes) const;
  Result writeBytes(const Var& id, std::string_view bytes) const;
  // WRITE of many records (id, record) in order, for a writer that fills a
  // file in bulk. A directory file puts every record's bytes on disk before
  // any of their names, with one flush for the lot instead of two syncs per
  // record; durable on return. On an error no record after the failing one
  // is written, and in a directory file none is when the failure comes
  // before the names.
  Result writeMany(const std::vector<std::pair<std::string, std::string>>& records) const { return writeMany(records, false); }
  // writeMany into a directory file its caller has just made and that nobody
  // reads before the caller puts it in place whole: each record is written
  // under its name at once, with no temporary file to rename, and all are on
  // disk (one flush) on return. On an error the folder holds a part of the
  // records and is the caller's to drop. A hashed file does as writeMany.
  Result writeManyIntoNewFolder(const std::vector<std::pair<std::string, std::string>>& records) const;
  // DELETE: removes the record (a missing one is no error) and releases the
  // lock.
  Result remove(const Var& id) const;
  // RELEASE handle, id.
  Result release(const Var& id) const;

  // READ of many ids in turn, for a reader that takes many records at once:
  // visit gets each id with what its READ gave (the record "" unless Ok) and
  // returns false to stop. A hashed file reads them all in one read
  // transaction instead of one each. visit must not write to this file.
  using ReadVisitor = std::function<bool(std::string_view id, const Result& found, std::string_view rec)>;
  Result readEach(const std::vector<std::string>& ids, const ReadVisitor& visit) const;

  // Every id, in byte order.
  Result selectIds(std::vector<std::string>& ids) const;
  // Every record in id byte order; visit returns false to stop early.
  Result forEach(const std::function<bool(std::string_view id, std::string_view rec)>& visit) const;
  // The ids inside the ranges (and their records, when asked), in byte
  // order; visit returns false to stop early. A hashed file seeks to each
  // range, so the ids outside cost nothing; a directory file walks them all.
  Result forEachInRanges(const std::vector<IdRange>& ranges, bool withRecords,
                         const std::function<bool(std::string_view id, std::string_view rec)>& visit) const;
  // Deletes every record (for a directory: every regular file; sub-directories
  // stay).
  Result clear() const;

 private:
  Result writeMany(const std::vector<std::pair<std::string, std::string>>& records, bool intoNewFolder) const;
  friend Result openFile(std::string_view, File&);
  friend Result openDict(std::string_view, File&);
  friend Result openPath(std::string_view, File&);
  std::shared_ptr<detail::FileImpl> impl_;
  std::string name_;
};

// OPEN name TO handle.
Result openFile(std::string_view name, File& out);
// OPEN "DICT", name TO handle. Fails for files without a dictionary.
Result openDict(std::string_view name, File& out);
// Opens the file at a path (relative to the account), bypassing the VOC.
Result openPath(std::string_view path, File& out);

// ---- change observers --------------------------------------------------------------
// Called after every successful write, delete or clear of this process, with
// the file's path and the record id ("" for a clear), so that a layer keeping
// records in a cache (the host's CACHE.READ) never serves an image older than
// this process's own change.
using ChangeObserver = void (*)(std::string_view path, std::string_view id);
void addChangeObserver(ChangeObserver observer);

// ---- dimensioned arrays ---------------------------------------------------------
// MATREAD / MATREADU / MATWRITE: the record is parsed into, or built from,
// the array (one field per element, MATPARSE / MATBUILD rules). A missing
// record empties the array; Locked and Error leave it as it was.
inline Result matRead(const File& f, const Var& id, Dim& a) {
  Var rec;
  Result r = f.read(id, rec);
  if (r.outcome == Outcome::Ok || r.outcome == Outcome::NotFound) a.parse(rec);
  return r;
}
inline Result matReadU(const File& f, const Var& id, Dim& a,
                       File::LockWait wait = File::LockWait::Wait) {
  Var rec;
  Result r = f.readU(id, rec, wait);
  if (r.outcome == Outcome::Ok || r.outcome == Outcome::NotFound) a.parse(rec);
  return r;
}
inline Result matWrite(const File& f, const Var& id, const Dim& a) {
  return f.write(id, a.build());
}
inline Result matWriteU(const File& f, const Var& id, const Dim& a) {
  return f.writeU(id, a.build());
}

}  // namespace mv
