// Sequential files: an item of a directory file read and written by lines.
#include "mv/seqfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_impl.h"
#include "mv/io.h"

namespace mv {

// Shared by the handle through a shared pointer. Lines are cut from buf, which is refilled by
// pread at readPos, so the descriptor's own offset, moved by O_APPEND writes, never affects reads.
struct SeqFile::State {
  std::string path;
  int fd = -1;
  bool writable = false;
  std::string buf;       // bytes read but not yet returned
  std::size_t bufPos = 0;
  off_t readPos = 0;     // where the next read from the item starts

  ~State() { closeFd(); }
  void closeFd() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    writable = false;
  }
  // Reads go on from readPos; writes always go to the end (O_APPEND).
  Result ensureOpen(bool forWrite) {
    // A read-write descriptor serves both reads and writes; a read-only one is closed and reopened
    // when a write comes.
    if (fd >= 0 && (writable || !forWrite)) return {};
    closeFd();
    // O_CREAT is used only for writes, so reading a missing item gives ITEM NOT FOUND and does not
    // create it.
    int flags = O_RDWR | O_APPEND | O_CLOEXEC | (forWrite ? O_CREAT : 0);
    fd = ::open(path.c_str(), flags, 0666);
    writable = fd >= 0;
    // When the item cannot be opened for writing, a read falls back to read-only; writable stays
    // false, so a later write tries a read-write open again.
    if (fd < 0 && !forWrite && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      if (err == ENOENT) return Result::notFound("ITEM NOT FOUND");
      return Result::error(detail::osErrorText(path, err), err);
    }
    return {};
  }
};

namespace {
const std::string kNoPath;
}

const std::string& SeqFile::path() const { return state_ ? state_->path : kNoPath; }

Result SeqFile::open(std::string_view fileName, const Var& id, SeqFile& out) {
  File file;
  Result r = openFile(fileName, file);
  if (!r.ok()) return r;
  if (file.kind() != FileKind::Directory)
    return Result::error("NOT A DIRECTORY FILE: " + std::string(fileName));
  if (!detail::isSafeItemName(id.str())) return Result::error("INVALID RECORD ID: " + id.str());
  auto st = std::make_shared<State>();
  st->path = file.path() + "/" + id.str();
  struct stat info {};
  const bool there = ::stat(st->path.c_str(), &info) == 0;
  const int err = there ? 0 : errno;
  // Refused even when missing (the handle is not set): a WRITESEQ would give
  // the name to a live hashed file's WAL or shared memory.
  if (!there && err != ENOENT) {
    // On a stat error other than a missing item, the handle is still set, so path() names the item
    // in what follows.
    out.state_ = st;
    return Result::error(detail::osErrorText(st->path, err), err);
  }
  // When this check's result tests false, it is returned before the handle is set, so out keeps
  // its previous state.
  if (Result refused = detail::liveHashedRefusal(file.path(), id.str(), there ? &info : nullptr); !refused)
    return refused;
  out.state_ = st;
  // A missing item still sets the handle, so create or writeSeq can make the item.
  if (!there) return Result::notFound("ITEM NOT FOUND");
  if (!S_ISREG(info.st_mode)) return Result::error("NOT A RECORD: " + st->path);
  return {};
}

Result SeqFile::create() {
  if (!state_) return Result::error("FILE NOT OPEN");
  return state_->ensureOpen(true);
}

Result SeqFile::readSeq(Var& line) {
  line = Var("");
  if (!state_) return Result::error("FILE NOT OPEN");
  State& s = *state_;
  Result r = s.ensureOpen(false);
  if (!r.ok()) return r;
  for (;;) {
    // A buffered line is returned when a LF is found; otherwise the consumed bytes are dropped and
    // up to 64 KiB more is read at readPos. For example, "ab\ncd" gives "ab"; then "cd" waits for
    // more bytes or for end of file.
    std::size_t nl = s.buf.find('\n', s.bufPos);
    if (nl != std::string::npos) {
      line = Var(s.buf.substr(s.bufPos, nl - s.bufPos));
      s.bufPos = nl + 1;
      return {};
    }
    s.buf.erase(0, s.bufPos);
    s.bufPos = 0;
    char chunk[65536];
    ssize_t n = ::pread(s.fd, chunk, sizeof chunk, s.readPos);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      return Result::error(detail::osErrorText(s.path, err), err);
    }
    if (n == 0) {
      // END OF FILE is reported only once no buffered bytes remain.
      if (s.buf.empty()) return Result::notFound("END OF FILE");
      line = Var(std::move(s.buf));  // a last line without its LF
      s.buf.clear();
      return {};
    }
    s.readPos += n;
    s.buf.append(chunk, static_cast<std::size_t>(n));
  }
}

Result SeqFile::writeSeq(const Var& line) {
  if (!state_) return Result::error("FILE NOT OPEN");
  State& s = *state_;
  Result r = s.ensureOpen(true);
  if (!r.ok()) return r;
  // Each line gets a LF. The loop writes the rest after a short write and retries on EINTR.
  std::string data = line.str() + "\n";
  std::string_view rest = data;
  while (!rest.empty()) {
    ssize_t n = io::calls().write(s.fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      return Result::error(detail::osErrorText(s.path, err), err);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void SeqFile::close() {
  if (state_) state_->closeFd();
  state_.reset();
}

}  // namespace mv
