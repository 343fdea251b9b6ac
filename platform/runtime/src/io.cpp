/*
 * Wraps the file, folder and fork system calls behind a replaceable Calls object. FailNth can then
 * make the nth call of one kind fail with a chosen errno while every other call passes through.
 * Every helper here reaches the system through calls(), which reads the object last given to
 * setCalls; Fd owns one descriptor and closes it through that same object. On top of these sit
 * retrying reads and writes, recursive removal, sync helpers and durable writes. A durable write
 * fills a temporary file, syncs and closes it, renames it over the target and then syncs the
 * target's folder. Failures come back as a Result holding the path, the strerror text and the
 * errno.
 */
#include "mv/io.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace mv::io {
namespace {

// Built on first use and never replaced; setCalls(nullptr) points calls() back at this object.
Calls& systemCalls() {
  static Calls c;
  return c;
}

// The pointer is atomic, so calls() and setCalls() may run on different threads without a data
// race on it; the object it points to has no such guard.
std::atomic<Calls*>& inForce() {
  static std::atomic<Calls*> c{&systemCalls()};
  return c;
}

// The message is the path, then ": ", then the strerror text, and the errno is kept beside it for
// callers that test it.
Result failure(const std::string& what, int err) {
  return Result::error(what + ": " + std::strerror(err), err);
}

// Examples: "a/b" gives "a", "/x" gives "/", "x" gives ".", and "/a/b/" gives "/a/b", because the
// last slash is the trailing one.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int Calls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int Calls::openat(int dir, const char* path, int flags, mode_t mode) { return ::openat(dir, path, flags, mode); }
ssize_t Calls::read(int fd, void* data, std::size_t size) { return ::read(fd, data, size); }
ssize_t Calls::pread(int fd, void* data, std::size_t size, off_t offset) { return ::pread(fd, data, size, offset); }
ssize_t Calls::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int Calls::fsync(int fd) { return ::fsync(fd); }
int Calls::syncfs(int fd) { return ::syncfs(fd); }
int Calls::close(int fd) { return ::close(fd); }
// With flags 0 this is a plain rename; any other flags go to renameat2 with both paths taken
// relative to the working directory.
int Calls::rename(const char* from, const char* to, unsigned flags) {
  if (flags == 0) return ::rename(from, to);
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

// Appends every name except "." and ".." with its d_type, without clearing entries first; returns
// 0, or -1 with errno kept across the cleanup calls.
int Calls::listFolder(int fd, std::vector<FolderEntry>& entries) {
  // A descriptor of its own, so the caller's stays open and unread.
  const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return -1;
  DIR* d = ::fdopendir(own);
  if (!d) {
    const int err = errno;
    ::close(own);
    errno = err;
    return -1;
  }
  // readdir returns null both at the end and on an error, so errno is zeroed before each call and
  // is the only way to tell the two apart.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      entries.push_back({e->d_name, e->d_type});
    errno = 0;
  }
  const int err = errno;
  ::closedir(d);
  errno = err;
  return err == 0 ? 0 : -1;
}
int Calls::unlink(int dir, const char* name, int flags) { return ::unlinkat(dir, name, flags); }
int Calls::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int Calls::mkdirat(int dir, const char* name, mode_t mode) { return ::mkdirat(dir, name, mode); }
pid_t Calls::fork() { return ::fork(); }

Calls& calls() { return *inForce().load(); }

Calls* setCalls(Calls* c) { return inForce().exchange(c ? c : &systemCalls()); }

// Counts each call of each kind from 1 on. Only the call whose count equals nth_ for kind_ fails,
// and later calls of that kind pass again. Example: kind_ Write, nth_ 3: writes 1 and 2 go
// through, write 3 returns -1 with errno set to err_, and write 4 goes through.
bool FailNth::fails(Call kind) {
  const long n = ++counts_[static_cast<int>(kind)];
  if (kind != kind_ || n != nth_) return false;
  failed_ = true;
  errno = err_;
  return true;
}

// open and openat share the Open count; read and pread, fsync and syncfs, and mkdir and mkdirat
// share theirs in the same way.
int FailNth::open(const char* path, int flags, mode_t mode) {
  return fails(Call::Open) ? -1 : Calls::open(path, flags, mode);
}
int FailNth::openat(int dir, const char* path, int flags, mode_t mode) {
  return fails(Call::Open) ? -1 : Calls::openat(dir, path, flags, mode);
}
ssize_t FailNth::read(int fd, void* data, std::size_t size) {
  return fails(Call::Read) ? -1 : Calls::read(fd, data, size);
}
ssize_t FailNth::pread(int fd, void* data, std::size_t size, off_t offset) {
  return fails(Call::Read) ? -1 : Calls::pread(fd, data, size, offset);
}
ssize_t FailNth::write(int fd, const void* data, std::size_t size) {
  return fails(Call::Write) ? -1 : Calls::write(fd, data, size);
}
int FailNth::fsync(int fd) { return fails(Call::Sync) ? -1 : Calls::fsync(fd); }
int FailNth::syncfs(int fd) { return fails(Call::Sync) ? -1 : Calls::syncfs(fd); }
// Even an injected failure closes the real descriptor, so the test leaks nothing; the injected
// errno is restored after that close.
int FailNth::close(int fd) {
  if (!fails(Call::Close)) return Calls::close(fd);
  const int err = errno;
  (void)Calls::close(fd);
  errno = err;
  return -1;
}
int FailNth::rename(const char* from, const char* to, unsigned flags) {
  return fails(Call::Rename) ? -1 : Calls::rename(from, to, flags);
}
int FailNth::listFolder(int fd, std::vector<FolderEntry>& entries) {
  return fails(Call::ListFolder) ? -1 : Calls::listFolder(fd, entries);
}
int FailNth::unlink(int dir, const char* name, int flags) {
  return fails(Call::Unlink) ? -1 : Calls::unlink(dir, name, flags);
}
int FailNth::mkdir(const char* path, mode_t mode) { return fails(Call::MakeFolder) ? -1 : Calls::mkdir(path, mode); }
int FailNth::mkdirat(int dir, const char* name, mode_t mode) {
  return fails(Call::MakeFolder) ? -1 : Calls::mkdirat(dir, name, mode);
}
pid_t FailNth::fork() { return fails(Call::Spawn) ? -1 : Calls::fork(); }

// The descriptor held now is closed before the other one is taken over; moving an Fd into itself
// changes nothing.
Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) (void)calls().close(fd_);
    fd_ = o.release();
  }
  return *this;
}

// Any close error is lost here; close(path) is the way to see it.
Fd::~Fd() {
  if (fd_ >= 0) (void)calls().close(fd_);
}

// O_CLOEXEC is always added, so a started job inherits none of these descriptors. Only EINTR is
// retried; on any other failure the Fd tests false and errno still holds the cause.
Fd Fd::open(const std::string& path, int flags, mode_t mode) {
  int fd;
  while ((fd = calls().open(path.c_str(), flags | O_CLOEXEC, mode)) < 0 && errno == EINTR) {
  }
  return Fd(fd);
}

Fd Fd::openAt(int dir, const std::string& path, int flags, mode_t mode) {
  int fd;
  while ((fd = calls().openat(dir, path.c_str(), flags | O_CLOEXEC, mode)) < 0 && errno == EINTR) {
  }
  return Fd(fd);
}

// release() comes first, so the Fd is empty whatever close returns. An EINTR from close counts as
// success.
Result Fd::close(const std::string& path) {
  if (fd_ < 0) return Result::success();
  // A close is never retried: the descriptor is gone whatever it returns.
  if (calls().close(release()) != 0 && errno != EINTR) return failure(path, errno);
  return Result::success();
}

// Short writes are resumed: if 10 bytes are left and write takes 4, the next call writes the
// remaining 6 from offset 4.
Result writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = calls().write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Result::success();
}

// The pieces go through a 64 KiB buffer on the stack, and each view is valid only during its call
// to take. An empty input never calls take.
Result readAll(int fd, const std::string& path, const std::function<void(std::string_view)>& take) {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = calls().read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(path, errno);
    }
    if (n == 0) return Result::success();
    take(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

// bytes is cleared first; if a read fails partway, it keeps what was read before the failure.
Result readFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  Fd fd = Fd::open(path, O_RDONLY);
  if (!fd) return failure(path, errno);
  return readAll(fd.get(), path, [&](std::string_view piece) { bytes.append(piece); });
}

namespace {

// `name` in `dir` removed with all it holds; `type` as its listing gave it.
// A missing entry is ENOENT, for the caller to judge.
int removeEntry(int dir, const std::string& name, unsigned char type) {
  // Anything but a folder goes by itself; where the kind is not known the
  // unlink finds out.
  if (type != DT_DIR) {
    if (calls().unlink(dir, name.c_str(), 0) == 0) return 0;
    // For an unknown kind, EISDIR or EPERM from unlink means the entry is a folder, so the code
    // falls through. Any other errno is returned as it is, ENOENT included.
    if (type != DT_UNKNOWN || (errno != EISDIR && errno != EPERM)) return errno;
  }
  // O_NOFOLLOW stops a symbolic link standing in the folder's place from being followed into its
  // target.
  Fd folder = Fd::openAt(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!folder) return errno;
  // Names first, removal after: a folder is not changed while it is read.
  std::vector<FolderEntry> entries;
  // Only the first error is kept, and removal goes on through the rest. A child that is already
  // gone (ENOENT) is not an error.
  int first = 0;
  if (calls().listFolder(folder.get(), entries) != 0) first = errno;
  for (const FolderEntry& e : entries)
    if (const int err = removeEntry(folder.get(), e.name, e.type); err != 0 && err != ENOENT && first == 0) first = err;
  // The folder's descriptor is closed before the folder itself is removed.
  folder = Fd();
  if (calls().unlink(dir, name.c_str(), AT_REMOVEDIR) != 0 && first == 0) first = errno;
  return first;
}

}  // namespace

// The kind is given as unknown, so the first try is a plain unlink. Returns 0, or the first errno
// met.
int removeTree(int dir, const std::string& name) { return removeEntry(dir, name, DT_UNKNOWN); }

Result syncFile(int fd, const std::string& path) {
  while (calls().fsync(fd) != 0)
    if (errno != EINTR) return failure(path, errno);
  return Result::success();
}

// Starts writeback of the whole file (offset 0 and length 0 reach to the end) without waiting for
// it. It calls the system directly, so FailNth never sees it, and any error is ignored.
void startWriteback(int fd) { (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

Result syncFileSystem(int fd, const std::string& path) {
  while (calls().syncfs(fd) != 0)
    if (errno != EINTR) return failure(path, errno);
  return Result::success();
}

// Syncing the folder makes its entry changes, such as a rename into it, durable. A failed close is
// reported too.
Result syncFolder(const std::string& dir) {
  Fd fd = Fd::open(dir, O_RDONLY | O_DIRECTORY);
  if (!fd) return failure(dir, errno);
  if (Result r = syncFile(fd.get(), dir); !r) return r;
  return fd.close(dir);
}

// The target's folder is synced first, then the source's if it differs, so both the new name and
// the removal of the old one reach the disk. A failed rename is reported under the target path.
Result renameDurably(const std::string& from, const std::string& to, unsigned flags) {
  if (calls().rename(from.c_str(), to.c_str(), flags) != 0) return failure(to, errno);
  const std::string toFolder = folderOf(to), fromFolder = folderOf(from);
  if (Result r = syncFolder(toFolder); !r) return r;
  if (fromFolder != toFolder) return syncFolder(fromFolder);
  return Result::success();
}

namespace {

// `path` holding what `fill` writes into the descriptor it is given (the
// temporary file's, named `tmp` in its failures), whole and on disk, or left
// as it was with the temporary file gone.
Result writeDurably(const std::string& path, mode_t mode, const std::string& temp,
                    const std::function<Result(int, const std::string&)>& fill) {
  // With no temporary name given, "<path>.new" is used.
  const std::string tmp = temp.empty() ? path + ".new" : temp;
  // Made afresh: a name left by an earlier run (or planted) is never written through.
  Fd fd = Fd::open(tmp, O_WRONLY | O_CREAT | O_EXCL, mode);
  // One retry after removing the stale name. If that unlink fails, the failure reported carries
  // the unlink's errno rather than EEXIST.
  if (!fd && errno == EEXIST && calls().unlink(AT_FDCWD, tmp.c_str(), 0) == 0)
    fd = Fd::open(tmp, O_WRONLY | O_CREAT | O_EXCL, mode);
  if (!fd) return failure(tmp, errno);
  // Each step runs only if the one before it succeeded: fill, fsync, close, rename. The close runs
  // whatever happened, but its failure counts only when nothing failed earlier.
  Result r = fill(fd.get(), tmp);
  if (r) r = syncFile(fd.get(), tmp);
  if (Result closed = fd.close(tmp); r && !closed) r = closed;
  if (r && calls().rename(tmp.c_str(), path.c_str(), 0) != 0) r = failure(path, errno);
  // On any failure so far the temporary file is removed and the target is left as it was.
  if (!r) {
    (void)calls().unlink(AT_FDCWD, tmp.c_str(), 0);
    return r;
  }
  // Named now: a failed folder sync is reported, and the file stays.
  r = syncFolder(folderOf(path));
  return r;
}

}  // namespace

Result writeFileDurably(const std::string& path, std::string_view bytes, mode_t mode, const std::string& temp) {
  return writeDurably(path, mode, temp, [&](int fd, const std::string& tmp) { return writeAll(fd, bytes, tmp); });
}

Result writeFileDurablyFrom(const std::string& path, std::string_view head, int body, mode_t mode,
                            const std::string& temp) {
  // The body is read with pread from offset 0, so the descriptor's own offset is neither used nor
  // moved.
  return writeDurably(path, mode, temp, [&](int fd, const std::string& tmp) {
    if (Result r = writeAll(fd, head, tmp); !r) return r;
    // Piece by piece at the body's own offsets: memory does not grow with it.
    std::vector<char> piece(std::size_t{1} << 16);
    for (off_t at = 0;;) {
      const ssize_t n = calls().pread(body, piece.data(), piece.size(), at);
      if (n < 0) {
        if (errno == EINTR) continue;
        return failure(tmp, errno);
      }
      if (n == 0) return Result::success();
      if (Result r = writeAll(fd, std::string_view(piece.data(), static_cast<std::size_t>(n)), tmp); !r) return r;
      at += n;
    }
  });
}

Fd scratchFile(const std::string& dir, const std::string& name, mode_t mode) {
  // O_TMPFILE asks for an unnamed file in dir, which is never visible by name.
  Fd fd = Fd::open(dir, O_TMPFILE | O_RDWR, mode);
  // A file system without unnamed files refuses them (EOPNOTSUPP), a kernel
  // without them takes the flag for a folder opened to write (EISDIR).
  if (fd || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  // Fallback: a named file is created exclusively and then unlinked at once, so it is left with no
  // name, just like an O_TMPFILE file.
  const std::string path = dir + "/" + name;
  fd = Fd::open(path, O_RDWR | O_CREAT | O_EXCL, mode);
  if (!fd && errno == EEXIST && calls().unlink(AT_FDCWD, path.c_str(), 0) == 0)
    fd = Fd::open(path, O_RDWR | O_CREAT | O_EXCL, mode);
  if (!fd) return fd;
  // If the unlink fails, the file is closed and an empty Fd is returned with the first unlink's
  // errno.
  if (calls().unlink(AT_FDCWD, path.c_str(), 0) != 0) {
    const int err = errno;
    fd = Fd();
    // Never left behind named, whatever took the first removal.
    (void)calls().unlink(AT_FDCWD, path.c_str(), 0);
    errno = err;
  }
  return fd;
}

}  // namespace mv::io
