#include "record_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <thread>
#include <tuple>
#include <utility>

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

// A lock this process holds: when it was taken (for releaseLocksSince) and
// the byte of the lock file that stands for it.
struct Held {
  LockMark taken;
  int fd;
  off_t offset;
};

constexpr std::chrono::milliseconds kDefaultTimeout{30000};

// A lock file opened by this process, known by path and by identity: two
// descriptors of one file must never both be open, as closing either would
// drop the locks taken through the other.
struct LockFile {
  int fd = -1;
  std::uint64_t dev = 0, ino = 0;
};

// Process-wide: the locks this process holds, the number of held keys on
// each byte of each lock file (two keys may hash to one byte: the byte is
// unlocked only when neither is held), and the lock files open. A forked
// child holds none of them; the descriptors it inherited are left alone.
struct LockState {
  std::map<HeldKey, Held> held;
  std::map<std::pair<int, off_t>, std::size_t> byteUsers;
  std::map<std::string, LockFile> files;
  LockMark counter = 0;
  std::uint64_t generation = 0;
  std::chrono::milliseconds timeout{kDefaultTimeout};
};

LockState& state() {
  static LockState* s = new LockState;  // never destroyed: used up to exit
  if (s->generation != forkGeneration()) {
    s->held.clear();
    s->byteUsers.clear();
    s->files.clear();
    s->generation = forkGeneration();
  }
  return *s;
}

std::uint64_t g_lockBytes = 0;  // the whole hash; a test may narrow it

// The byte that stands for a record: a 62-bit hash of its file's identity
// and its id, so that bytes of different records meet by chance almost
// never and the offset stays well inside what a lock may name.
off_t lockOffset(std::uint64_t dev, std::uint64_t ino, std::string_view id) {
  auto mix = [](std::uint64_t h) {  // a strong 64-bit finaliser
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
  };
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over the id
  for (unsigned char c : id) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  h = mix(h ^ mix(dev + 0x9e3779b97f4a7c15ULL) ^ mix(ino * 0x9e3779b97f4a7c15ULL + id.size()));
  h >>= 2;
  return static_cast<off_t>(g_lockBytes ? h % g_lockBytes : h);
}

int openLockFile(const std::string& path, Result& r) {
  LockState& s = state();
  auto it = s.files.find(path);
  if (it != s.files.end()) return it->second.fd;
  // Another spelling of a lock file already open shares its descriptor.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    for (const auto& [p, f] : s.files)
      if (f.dev == static_cast<std::uint64_t>(st.st_dev) && f.ino == static_cast<std::uint64_t>(st.st_ino))
        return (s.files[path] = f).fd;
  }
  // Whoever may open the lock file may hold a lock on all of it and stop
  // every write: it and its folder are the owner's alone, whatever the umask.
  const std::string dir = path.substr(0, path.rfind('/'));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    int err = errno;
    r = Result::error(osErrorText(dir, err), err);
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    r = Result::error(osErrorText(path, err), err);
    return -1;
  }
  // A lock file an earlier build made open to others is closed to them now.
  if (st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) ::fchmod(fd, 0600);
  s.files[path] = {fd, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return fd;
}

struct flock byteLock(short type, off_t offset) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = offset;
  l.l_len = 1;
  return l;
}

// One attempt on a byte no key of ours holds: Ok (taken), Locked (another
// process holds it; its pid reported), Error.
Result tryLockByte(int fd, off_t offset, const std::string& path) {
  for (;;) {
    struct flock l = byteLock(F_WRLCK, offset);
    if (::fcntl(fd, F_SETLK, &l) == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) {
      int err = errno;
      return Result::error(osErrorText(path, err), err);
    }
    l = byteLock(F_WRLCK, offset);
    if (::fcntl(fd, F_GETLK, &l) != 0) {
      int err = errno;
      return Result::error(osErrorText(path, err), err);
    }
    if (l.l_type == F_UNLCK) continue;  // freed in between: try again
    return Result{Outcome::Locked, "RECORD LOCKED", 0, static_cast<long>(l.l_pid)};
  }
}

void unlockByte(int fd, off_t offset) {
  struct flock l = byteLock(F_UNLCK, offset);
  while (::fcntl(fd, F_SETLK, &l) != 0 && errno == EINTR) {
  }
}

// Ends a held lock's share of its byte, unlocking the byte when no other
// key of ours holds it.
void dropHeld(LockState& s, const Held& h) {
  auto it = s.byteUsers.find({h.fd, h.offset});
  if (it != s.byteUsers.end() && --it->second > 0) return;
  if (it != s.byteUsers.end()) s.byteUsers.erase(it);
  unlockByte(h.fd, h.offset);
}

}  // namespace

std::string lockTableForAccount() { return accountPath(".nuv/record-locks"); }

Result acquireLock(const std::string& table, FileIdentity file, std::string_view id, bool wait) {
  LockState& s = state();
  HeldKey key{table, file.dev, file.ino, std::string(id)};
  if (s.held.count(key)) return {};
  Result r;
  const int fd = openLockFile(table, r);
  if (fd < 0) return r;
  const off_t offset = lockOffset(file.dev, file.ino, id);
  auto users = s.byteUsers.find({fd, offset});
  if (users != s.byteUsers.end()) {  // the byte is ours already, for another key
    ++users->second;
    s.held.emplace(std::move(key), Held{++s.counter, fd, offset});
    return {};
  }
  const auto deadline = std::chrono::steady_clock::now() + s.timeout;
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    r = tryLockByte(fd, offset, table);
    if (r.ok()) {
      s.byteUsers[{fd, offset}] = 1;
      s.held.emplace(std::move(key), Held{++s.counter, fd, offset});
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
  dropHeld(s, it->second);
  s.held.erase(it);
}

// A fresh process: no locks held, no lock file open, the default wait.
void resetLockState() {
  releaseAllLocks();
  LockState& s = state();
  std::map<int, bool> closed;  // spellings of one file share a descriptor
  for (auto& [path, f] : s.files)
    if (!std::exchange(closed[f.fd], true)) ::close(f.fd);
  s.files.clear();
  s.byteUsers.clear();
  s.timeout = kDefaultTimeout;
}

}  // namespace mv::detail

namespace mv {

void setLockBytesForTesting(std::uint64_t bytes) { detail::g_lockBytes = bytes; }

void setLockWaitTimeout(std::chrono::milliseconds timeout) {
  detail::state().timeout = timeout < std::chrono::milliseconds(0) ? std::chrono::milliseconds(0)
                                                                    : timeout;
}

std::chrono::milliseconds lockWaitTimeout() { return detail::state().timeout; }

LockMark lockMark() { return detail::state().counter; }

void releaseLocksSince(LockMark mark) {
  detail::LockState& s = detail::state();
  for (auto it = s.held.begin(); it != s.held.end();) {
    if (it->second.taken > mark) {
      detail::dropHeld(s, it->second);
      it = s.held.erase(it);
    } else {
      ++it;
    }
  }
}

void releaseAllLocks() { releaseLocksSince(0); }

std::size_t heldLockCount() { return detail::state().held.size(); }

}  // namespace mv
