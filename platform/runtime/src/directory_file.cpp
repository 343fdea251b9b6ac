// Directory files: an OS directory whose regular files are the records and
// whose lines are the fields.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "file_impl.h"
#include "mv/io.h"
#include "process_identity.h"

namespace mv::detail {
namespace {

using io::writeAll;

class DirectoryFile final : public FileImpl {
 public:
  DirectoryFile(std::string path, FileIdentity identity)
      : FileImpl(FileKind::Directory, std::move(path), identity) {}

  Result read(std::string_view id, std::string& rec) override {
    Result r = readBytes(id, rec);
    if (!r.ok()) return r;
    mv::itemBytesToRecord(rec);
    return {};
  }

  Result readBytes(std::string_view id, std::string& rec) override {
    rec.clear();
    if (!isSafeItemName(id)) return Result::notFound("INVALID RECORD ID");
    const std::string item = itemPath(id);
    // Looked at before it is opened: a descriptor of ours on a live hashed
    // file, once closed, would drop the database's locks on it.
    // A link is no record either: read through, it would hand over whatever
    // file it names as if it were a record of this folder.
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0) {
      int err = errno;
      if (err == ENOENT || err == ENOTDIR) return Result::notFound();
      return Result::error(osErrorText(item, err), err);
    }
    if (!S_ISREG(st.st_mode)) return Result::notFound();  // a sub-directory is not a record
    if (Result refused = liveHashedRefusal(path(), id, &st); !refused) return refused;
    int fd = ::open(item.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      if (err == ENOENT || err == ENOTDIR || err == EISDIR || err == ELOOP) return Result::notFound();
      return Result::error(osErrorText(item, err), err);
    }
    rec.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        rec.clear();
        return Result::error(osErrorText(item, err), err);
      }
      if (n == 0) break;
      rec.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {};
  }

  Result write(std::string_view id, std::string_view rec) override { return writeBytes(id, itemContent(rec)); }

  // The bytes go to a temporary file that is renamed over the item, so a
  // reader sees the old record or the new one, never a part of it.
  Result writeBytes(std::string_view id, std::string_view content) override {
    if (!isSafeItemName(id)) return Result::error("INVALID RECORD ID: " + std::string(id));
    if (Result refused = liveHashedRefusal(path(), id, nullptr); !refused) return refused;
    const std::string item = itemPath(id);
    const std::string temp = tempItemPath(path(), "");
    io::Fd fd = io::Fd::open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (!fd) {
      int err = errno;
      return Result::error(osErrorText(path(), err), err);
    }
    Result r = writeAll(fd.get(), content, temp);
    if (r.ok()) keepMode(fd.get(), item);
    // Durable on return, as a hashed file's write is: the bytes reach the
    // disk before the name points at them, and the name before we return.
    if (r.ok()) r = syncFile(fd.get(), temp);
    if (Result closed = fd.close(temp); r.ok() && !closed) r = closed;
    if (r.ok() && io::calls().rename(temp.c_str(), item.c_str(), 0) != 0) {
      int err = errno;
      r = Result::error(osErrorText(item, err), err);
    }
    if (!r.ok()) {
      ::unlink(temp.c_str());
      return r;
    }
    return syncDirectory(path());
  }

  // Every temporary file is written and closed first, one flush puts all
  // their bytes on disk, and only then does each get its name: a crash
  // leaves old records or whole new ones, never a name without its bytes.
  Result writeMany(const std::vector<std::pair<std::string, std::string>>& records) override {
    return writeRecords(records, false);
  }

  // Nobody reads the folder before it is in place: no temporary names, and
  // one flush for every record's bytes and name. On an error the folder
  // keeps what was written; its maker drops it.
  Result writeManyIntoNewFolder(const std::vector<std::pair<std::string, std::string>>& records) override {
    return writeRecords(records, true);
  }

  Result remove(std::string_view id) override {
    if (!isSafeItemName(id)) return Result::error("INVALID RECORD ID: " + std::string(id));
    if (Result refused = liveHashedRefusal(path(), id, nullptr); !refused) return refused;
    const std::string item = itemPath(id);
    if (::unlink(item.c_str()) != 0) {
      int err = errno;
      // Missing, or a sub-directory (not a record): nothing to delete.
      if (err == ENOENT || err == EISDIR || err == ENOTDIR) return {};
      return Result::error(osErrorText(item, err), err);
    }
    return syncDirectory(path());
  }

  Result ids(std::vector<std::string>& out) override {
    out.clear();
    DIR* dir = ::opendir(path().c_str());
    if (!dir) {
      int err = errno;
      return Result::error(osErrorText(path(), err), err);
    }
    const int dfd = ::dirfd(dir);
    while (struct dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      if (name == "." || name == ".." || name.substr(0, kTempPrefix.size()) == kTempPrefix)
        continue;
      // A link is no record, whatever it names.
      bool regular = e->d_type == DT_REG;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        regular = ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
      }
      if (regular) out.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end());  // char_traits order is unsigned byte order
    return {};
  }

  Result forEach(const RecordVisitor& visit) override {
    std::vector<std::string> all;
    Result r = ids(all);
    if (!r.ok()) return r;
    std::string rec;
    for (const auto& id : all) {
      Result one = read(id, rec);
      if (one.outcome == Outcome::NotFound) continue;  // removed meanwhile
      if (!one.ok()) return one;
      if (!visit(id, rec)) break;
    }
    return {};
  }

  Result clear() override {
    std::vector<std::string> all;
    Result r = ids(all);
    if (!r.ok()) return r;
    // A clear that would take a live hashed file away stops before it
    // removes anything.
    for (const auto& id : all)
      if (Result refused = liveHashedRefusal(path(), id, nullptr); !refused) return refused;
    for (const auto& id : all) {
      Result one = remove(id);
      if (!one.ok()) return one;
    }
    return {};
  }

 private:
  std::string itemPath(std::string_view id) const { return path() + "/" + std::string(id); }

  // The records written, then flushed at once, then named. `inPlace`: each
  // is written under its own name (a folder nobody reads yet), so there is
  // nothing to name, and nothing is taken back on an error.
  Result writeRecords(const std::vector<std::pair<std::string, std::string>>& records, bool inPlace) {
    struct Pending {
      std::string written, item;
    };
    std::vector<Pending> pending;
    pending.reserve(records.size());
    const auto discard = [&](std::size_t from) {
      if (inPlace) return;
      for (std::size_t i = from; i < pending.size(); ++i) ::unlink(pending[i].written.c_str());
    };
    for (const auto& [id, rec] : records) {
      if (!isSafeItemName(id)) {
        discard(0);
        return Result::error("INVALID RECORD ID: " + id);
      }
      if (Result refused = liveHashedRefusal(path(), id, nullptr); !refused) {
        discard(0);
        return refused;
      }
      const std::string item = itemPath(id);
      Pending& p = pending.emplace_back(Pending{inPlace ? item : tempItemPath(path(), ""), item});
      io::Fd fd = io::Fd::open(p.written, O_WRONLY | O_CREAT | (inPlace ? O_TRUNC : O_EXCL), 0666);
      if (!fd) {
        const int err = errno;
        pending.pop_back();  // nothing was made under its name
        discard(0);
        return Result::error(osErrorText(path(), err), err);
      }
      Result r = writeAll(fd.get(), itemContent(rec), p.written);
      if (!inPlace) keepMode(fd.get(), p.item);
      if (Result closed = fd.close(p.written); r.ok() && !closed) r = closed;
      if (!r.ok()) {
        discard(0);
        return r;
      }
    }
    if (!flushFileSystemOf(path())) {
      for (const Pending& p : pending) {
        io::Fd fd = io::Fd::open(p.written, O_RDONLY);
        Result r = !fd ? Result::error(osErrorText(p.written, errno), errno) : syncFile(fd.get(), p.written);
        if (!r.ok()) {
          discard(0);
          return r;
        }
      }
    }
    for (std::size_t i = 0; !inPlace && i < pending.size(); ++i) {
      if (io::calls().rename(pending[i].written.c_str(), pending[i].item.c_str(), 0) != 0) {
        const int err = errno;
        discard(i);
        // The names given so far are kept, and made durable as such.
        (void)syncDirectory(path());
        return Result::error(osErrorText(pending[i].item, err), err);
      }
    }
    return syncDirectory(path());
  }

  static std::string itemContent(std::string_view rec) {
    std::string content;
    content.reserve(rec.size() + 1);
    content.assign(rec);
    std::replace(content.begin(), content.end(), kFieldMark, '\n');
    content.push_back('\n');
    return content;
  }

  // A replaced item keeps its permissions (an executable script stays one).
  static void keepMode(int fd, const std::string& item) {
    struct stat old {};
    if (::stat(item.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
  }
};

// The pid and start time a temporary name carries; start 0 when the name
// holds only a pid. False for a name that is no temporary name.
bool writerOf(std::string_view name, long& pid, std::uint64_t& start) {
  if (name.substr(0, kTempPrefix.size()) != kTempPrefix) return false;
  std::size_t i = kTempPrefix.size();
  const auto number = [&](std::uint64_t& out) {
    const std::size_t from = i;
    out = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) out = out * 10 + (name[i] - '0');
    return i > from;
  };
  std::uint64_t p = 0;
  if (!number(p) || p == 0) return false;
  pid = static_cast<long>(p);
  start = 0;
  if (i < name.size() && name[i] == '-') {
    ++i;
    if (!number(start)) return false;
  }
  return i < name.size() && name[i] == '.';
}

// Temporary files of writers that died before their rename: nothing reads
// them and nothing else would ever remove them. Swept once per directory
// and process, when the directory file is first opened.
void removeStaleTemps(const std::string& path, FileIdentity identity) {
  static std::mutex mutex;
  static std::set<std::string> swept;  // path and identity: a new directory may reuse either
  {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key =
        path + '\0' + std::to_string(identity.dev) + '.' + std::to_string(identity.ino);
    if (!swept.insert(key).second) return;
  }
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  while (struct dirent* e = ::readdir(dir)) {
    long pid = 0;
    std::uint64_t start = 0;
    if (!writerOf(e->d_name, pid, start)) continue;
    if (pid == selfPid() || processAlive(pid, start)) continue;
    ::unlinkat(dfd, e->d_name, 0);  // a directory of that name stays
  }
  ::closedir(dir);
}

}  // namespace

std::string tempItemPath(const std::string& dir, std::string_view tag) {
  static std::atomic<unsigned long> counter{0};
  std::string name = dir + "/" + std::string(kTempPrefix) + std::to_string(selfPid()) + "-" +
                     std::to_string(selfStartTime()) + ".";
  if (!tag.empty()) name.append(tag).push_back('.');
  return name + std::to_string(++counter);
}

Result syncFile(int fd, const std::string& path) { return io::syncFile(fd, path); }

bool flushFileSystemOf(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::syncfs(fd) == 0;
  ::close(fd);
  return flushed;
}

Result syncDirectory(const std::string& dir) { return io::syncFolder(dir); }

bool isSafeItemName(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  if (id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  return id.substr(0, kTempPrefix.size()) != kTempPrefix;
}

std::shared_ptr<FileImpl> openDirectoryImpl(const std::string& path, FileIdentity identity,
                                            Result& r) {
  r = {};
  removeStaleTemps(path, identity);
  return std::make_shared<DirectoryFile>(path, identity);
}

std::string osErrorText(std::string_view what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

}  // namespace mv::detail

namespace mv {

void itemBytesToRecord(std::string& bytes) {
  if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  std::replace(bytes.begin(), bytes.end(), '\n', kFieldMark);
}

Result createDirectoryFile(std::string_view path) {
  const std::string dir = accountPath(path);
  if (::mkdir(dir.c_str(), 0777) != 0) {
    int err = errno;
    return Result::error(detail::osErrorText(dir, err), err);
  }
  return {};
}

}  // namespace mv
