// The file-system calls of the toolkit's own file work (open, read, pread,
// write, fsync, syncfs, close, rename, a folder's listing, unlink, mkdir, and the fork of
// the SAVE's background removal), behind one process-wide hook, and the few
// steps built from them, so a test can make the Nth call of a kind fail and
// see that the run reports it and leaves no half-written file or folder behind.
//
// Through here: a directory file's record writes (writeMany included);
// COPY's source reads, its items written and named, and the removal of
// what a failed item left; the catalogue's renames; a sequential file's
// writes; the package digest's reads and write; the SAVE's work folder
// (SYSTEM.CALL's folders, the swap, the old folder's removal and the fork of
// its process) and CONSOLIDATE's look whether a pack holds anything (the
// pack folder opened and listed); a data-library pack's folder open, its
// item reads and its rename into place; the release's program copy (its
// source folders opened and listed, each item opened and read); a release's refresh of a unit in the restore area (the
// areas and folders opened, the unit's place removed and made again, each
// item read and written, the files and folders synced); the host's private notes (the authorisation's pending
// notes and the restore's notes, their folders made, the notes written,
// read and removed, a restore note's body held in its scratch file until
// the note is written); the password store; sign-on grants; a
// sign-on ticket's reads and its writing up to its rename; the folder drain's
// claim folders, claims, removals, request-file reader (LineReader) and
// replies; a job's hand-over pipe.
//
// Not through here: hashed files, which are SQLite's own I/O, and the making
// of a hashed file's database file; a directory file's record reads,
// listings and deletes, its stale-temporary sweep, its making
// (createDirectoryFile) and the open of its flush; a sequential file's opens
// and reads; the record-lock file; CATALOG's object folder and the removal
// of its staged files; COPY's link that names an item where the file system
// has no no-replace rename; COMO; the scan of the routine folders; a sign-on
// ticket's rename into place and its removal at logout; the drain's check
// that a request file has settled (a pread of its last byte); the forks of a
// background job (jobs.cpp), a command's child (subprocess.cpp) and EXECUTE
// SH (exec_sh.cpp), and code between any fork and its exec; the data
// library's look at whether a pack folder is there before it removes it and
// the fstat of a pack item read, of an item the release's refresh copies
// or of a program item the release's program copy reads; the looks at what
// stands at a place before it is used (a package folder's place, the SAVE's
// work folder or a folder it lets go); CLEAR.FILE, with which the directory
// service empties a folder it makes; the reading of a password file, the
// account's settings and the seed files.
//
// writeFileDurably's unlink of a temporary file (one an earlier run left, or
// its own after a failure) goes through the seam as well.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mv/files.h"

namespace mv::io {

enum class Call { Open, Write, Sync, Close, Rename, Read, ListFolder, Unlink, MakeFolder, Spawn };
inline constexpr int kCallKinds = 10;

// An entry of a folder as its listing gives it: the name and the kind as
// dirent's d_type (DT_UNKNOWN where the file system does not say).
struct FolderEntry {
  std::string name;
  unsigned char type;
};

// The calls as the system makes them: each returns what the OS call does
// (-1 with errno set on failure). A replacement overrides what it changes.
class Calls {
 public:
  virtual ~Calls() = default;
  virtual int open(const char* path, int flags, mode_t mode);
  // An Open relative to the folder open as `dir`.
  virtual int openat(int dir, const char* path, int flags, mode_t mode);
  virtual ssize_t read(int fd, void* data, std::size_t size);
  // A Read at `offset`, the descriptor's own offset left as it was.
  virtual ssize_t pread(int fd, void* data, std::size_t size, off_t offset);
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual int fsync(int fd);
  // Every file of the file system that holds `fd` on disk (a Sync).
  virtual int syncfs(int fd);
  // The descriptor is released whatever the result.
  virtual int close(int fd);
  // flags as renameat2 takes them; 0 is a plain rename.
  virtual int rename(const char* from, const char* to, unsigned flags);
  // Every entry but "." and ".." of the folder open as `fd` (which stays
  // the caller's), in the order the file system gives them.
  virtual int listFolder(int fd, std::vector<FolderEntry>& entries);
  // unlinkat: AT_REMOVEDIR in flags removes an empty folder.
  virtual int unlink(int dir, const char* name, int flags);
  virtual int mkdir(const char* path, mode_t mode);
  // A MakeFolder relative to the folder open as `dir`.
  virtual int mkdirat(int dir, const char* name, mode_t mode);
  // The child gets 0, the parent its pid, -1 when none could be made.
  virtual pid_t fork();
};

// The calls in force for the whole process.
Calls& calls();
// Puts `c` in force (nullptr: the system's again) and returns the one that
// was. The caller keeps `c` alive while it is in force.
Calls* setCalls(Calls* c);

// For tests: counts every call by kind and fails the `nth` call (from 1) of
// kind `kind` with `err` without making it; nth 0 fails nothing, which gives
// the number of calls a clean run makes. A failed close still releases the
// descriptor.
class FailNth : public Calls {
 public:
  FailNth(Call kind, long nth, int err) : kind_(kind), nth_(nth), err_(err) {}
  long count(Call kind) const { return counts_[static_cast<int>(kind)].load(); }
  bool failed() const { return failed_.load(); }

  int open(const char* path, int flags, mode_t mode) override;
  int openat(int dir, const char* path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* data, std::size_t size) override;
  ssize_t pread(int fd, void* data, std::size_t size, off_t offset) override;
  ssize_t write(int fd, const void* data, std::size_t size) override;
  int fsync(int fd) override;
  int syncfs(int fd) override;
  int close(int fd) override;
  int rename(const char* from, const char* to, unsigned flags) override;
  int listFolder(int fd, std::vector<FolderEntry>& entries) override;
  int unlink(int dir, const char* name, int flags) override;
  int mkdir(const char* path, mode_t mode) override;
  int mkdirat(int dir, const char* name, mode_t mode) override;
  pid_t fork() override;

 private:
  bool fails(Call kind);  // counts the call; true (errno set) when it is the one to fail
  const Call kind_;
  const long nth_;
  const int err_;
  std::atomic<long> counts_[kCallKinds] = {};
  std::atomic<bool> failed_{false};
};

// Puts a Calls in force for a scope and the previous one back after it.
class ScopedCalls {
 public:
  explicit ScopedCalls(Calls& c) : previous_(setCalls(&c)) {}
  ~ScopedCalls() { setCalls(previous_); }
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;

 private:
  Calls* previous_;
};

// A descriptor that is closed when it goes. A close whose failure matters
// (the last step of a write) is made with close(), which reports it.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  // Invalid, with errno set, when the open fails. O_CLOEXEC is always added.
  static Fd open(const std::string& path, int flags, mode_t mode = 0);
  // The same, relative to the folder open as `dir`.
  static Fd openAt(int dir, const std::string& path, int flags, mode_t mode = 0);
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; a failure is named after `path`.
  Result close(const std::string& path);

 private:
  int fd_ = -1;
};

// Every byte, or the error named after `path`.
Result writeAll(int fd, std::string_view bytes, const std::string& path);
// Reads `fd` to its end, handing each piece read to `take`; a failed read
// is the error named after `path`.
Result readAll(int fd, const std::string& path, const std::function<void(std::string_view)>& take);
// The bytes of the file at `path`, or the error (ENOENT when there is none).
Result readFile(const std::string& path, std::string& bytes);
// Removes `name` in the folder open as `dir` (AT_FDCWD: as a path) with all
// it holds, never following a link, and goes on past a failure so that as
// much as can go is gone. 0, or the first errno met; an entry below `name`
// found gone already counts as removed (two removals may meet in one tree).
int removeTree(int dir, const std::string& name);
// The file's bytes on disk.
Result syncFile(int fd, const std::string& path);
// Starts putting what was written to `fd` on disk, without waiting for it.
// Begun for each of many new files before any of them is synced, it lets
// the file system write them in one go, and the syncs after wait for less
// (each still says whether its file is on disk). A hint: it fails nothing.
void startWriteback(int fd);
// Every file of the file system that holds `fd` on disk, in one call: for a
// writer of many files whose names nobody reads before it is done.
Result syncFileSystem(int fd, const std::string& path);
// The names given or taken in folder `dir` on disk.
Result syncFolder(const std::string& dir);
// Renames (flags as renameat2 takes them) and syncs the folder that holds
// `to`, and the one `from` left when it is another.
Result renameDurably(const std::string& from, const std::string& to, unsigned flags = 0);
// `path` holds `bytes`, whole and on disk, or is left as it was: the bytes go
// to `temp` (made afresh; "" for path + ".new"), which is synced and renamed
// over `path`, and the folder is synced. The temporary file is removed on
// failure.
Result writeFileDurably(const std::string& path, std::string_view bytes, mode_t mode = 0666,
                        const std::string& temp = "");
// writeFileDurably of `head` followed by every byte of the file open as
// `body` (the caller's, read from its start in bounded pieces, its own
// offset left as it was): for bytes too many to hold, gathered first in a
// scratchFile.
Result writeFileDurablyFrom(const std::string& path, std::string_view head, int body, mode_t mode = 0666,
                            const std::string& temp = "");
// A file in folder `dir` that no name reaches, open for reading and
// writing, gone with its last descriptor: made unnamed where the file
// system can (O_TMPFILE), else as `dir`/`name` made afresh and removed at
// once. Invalid, with errno set, when it cannot be made, or not unnamed.
Fd scratchFile(const std::string& dir, const std::string& name, mode_t mode = 0600);

}  // namespace mv::io
