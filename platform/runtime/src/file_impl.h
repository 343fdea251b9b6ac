// The two file kinds behind mv::File, and the process-wide table of open
// files that lets many handles share one connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mv/files.h"

struct stat;

namespace mv::detail {

// Device and inode: what a record lock names.
struct FileIdentity {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
};

using RecordVisitor = std::function<bool(std::string_view id, std::string_view rec)>;

class FileImpl {
 public:
  FileImpl(FileKind kind, std::string path, FileIdentity identity)
      : kind_(kind), path_(std::move(path)), identity_(identity) {}
  virtual ~FileImpl() = default;
  FileImpl(const FileImpl&) = delete;
  FileImpl& operator=(const FileImpl&) = delete;

  FileKind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  const FileIdentity& identity() const { return identity_; }
  // The lock file of the account this file was opened in.
  const std::string& lockTable() const { return lockTable_; }
  void setLockTable(std::string path) { lockTable_ = std::move(path); }

  virtual Result read(std::string_view id, std::string& rec) = 0;
  virtual Result write(std::string_view id, std::string_view rec) = 0;
  // The record's bytes with no line conversion; a kind that converts
  // nothing (a hashed file) reads and writes them as records.
  virtual Result readBytes(std::string_view id, std::string& bytes) { return read(id, bytes); }
  virtual Result writeBytes(std::string_view id, std::string_view bytes) { return write(id, bytes); }
  // Records written in order; a kind with a cheaper way to make many
  // records durable at once does better.
  virtual Result writeMany(const std::vector<std::pair<std::string, std::string>>& records) {
    for (const auto& [id, rec] : records)
      if (Result r = write(id, rec); !r.ok()) return r;
    return {};
  }
  // Records written under their names at once into a folder nobody reads
  // yet; a kind without such folders writes them as writeMany does.
  virtual Result writeManyIntoNewFolder(const std::vector<std::pair<std::string, std::string>>& records) {
    return writeMany(records);
  }
  // Records read in turn; a kind that can read many at once more cheaply
  // does better.
  virtual Result readEach(const std::vector<std::string>& ids, const File::ReadVisitor& visit) {
    std::string rec;
    for (const std::string& id : ids) {
      const Result found = read(id, rec);
      if (!visit(id, found, found.ok() ? std::string_view(rec) : std::string_view())) break;
    }
    return {};
  }
  virtual Result remove(std::string_view id) = 0;
  virtual Result ids(std::vector<std::string>& out) = 0;
  virtual Result forEach(const RecordVisitor& visit) = 0;
  // The ids of the ranges, in byte order. The plain form lists every id and
  // reads the records inside; a kind that can seek does better.
  virtual Result forEachIn(const std::vector<IdRange>& ranges, bool withRecords,
                           const RecordVisitor& visit);
  virtual Result clear() = 0;

 private:
  FileKind kind_;
  std::string path_;
  FileIdentity identity_;
  std::string lockTable_;
};

// Opens the file at an absolute path, whichever kind it is; an open file is
// shared with the handles that already have it.
std::shared_ptr<FileImpl> openImpl(const std::string& absPath, Result& r);

// Kind-specific openers, called by openImpl.
// A regular file is told to be a hashed file by the database library alone
// (notHashed when it is not one): the database's locks belong to the process
// and the file, and closing any other descriptor of the file would drop the
// locks of a connection this process has open to it.
std::shared_ptr<FileImpl> openHashedImpl(const std::string& path, FileIdentity identity, Result& r,
                                         bool& notHashed);
std::shared_ptr<FileImpl> openDirectoryImpl(const std::string& path, FileIdentity identity, Result& r);

// Ids a directory file refuses (see mv/files.h).
bool isSafeItemName(std::string_view id);
// The prefix of the temporary names a directory-file write uses.
inline constexpr std::string_view kTempPrefix = ".~nuvtmp.";
// A fresh temporary name in dir for this process: the prefix, the writer's
// pid and start time ("pid-start"), then `tag` and a counter, so a later
// process can tell a dead writer's leftovers from a live writer's file.
std::string tempItemPath(const std::string& dir, std::string_view tag);
// Makes what was written to fd durable; an error names path.
Result syncFile(int fd, const std::string& path);
// Makes the names in a directory (a rename into it) durable.
Result syncDirectory(const std::string& dir);
// Puts every written byte of the file system that holds dir on disk at
// once; false when the system refuses (the caller then syncs file by file).
bool flushFileSystemOf(const std::string& dir);

// Hashed files this process has open, kept so that a directory file in the
// same folder never touches one of their files as an item (see
// live_hashed_files.cpp). A connection notes itself once it is open and
// again when it goes; owner is any key unique to it.
void noteHashedOpen(const void* owner, const std::string& path);
void noteHashedClosed(const void* owner);
// The refusal ("HASHED FILE IN USE: <item>") for item id of the directory at
// dir (a real path) when it is the database, "-wal" or "-shm" of a hashed
// file open in this process: by its name in dir, and, given the item's stat,
// by its identity under any name. Ok otherwise; no I/O of its own.
Result liveHashedRefusal(const std::string& dir, std::string_view id, const struct stat* st);

// "<path>: <strerror>" style text for an OS error.
std::string osErrorText(std::string_view what, int err);

}  // namespace mv::detail
