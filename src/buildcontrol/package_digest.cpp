// The package folder's digest item (package_digest.h).
#include "buildcontrol/package_digest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/package_areas.h"
#include "mv/io.h"

namespace pkgdigest {
namespace {

namespace fs = std::filesystem;

struct Listed {
  std::string path;  // relative, '/' between levels
  std::string hash;  // filled when needed
};

enum class Kind { Folder, Regular, Other };

// What the walker is told of each entry below the folder: its path relative
// to the folder ('/' between levels) and its kind, links never followed. A
// failed visit stops the walk with its result.
using Visit = std::function<mv::Result(const std::string& rel, Kind kind)>;

// The kind from the listing where the file system gives it, so that most
// entries cost no status call of their own.
Kind kindOf(int dir, const mv::io::FolderEntry& e) {
  if (e.type == DT_DIR) return Kind::Folder;
  if (e.type == DT_REG) return Kind::Regular;
  if (e.type != DT_UNKNOWN) return Kind::Other;
  struct stat st {};
  if (::fstatat(dir, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Other;
  return S_ISDIR(st.st_mode) ? Kind::Folder : S_ISREG(st.st_mode) ? Kind::Regular : Kind::Other;
}

mv::Result walkBelow(int fd, const std::string& prefix, const std::string& shown, const Visit& visit) {
  std::vector<mv::io::FolderEntry> entries;
  if (mv::io::calls().listFolder(fd, entries) != 0) return mv::Result::error("UNABLE TO READ " + shown, errno);
  for (const mv::io::FolderEntry& e : entries) {
    const std::string rel = prefix + e.name;
    const Kind kind = kindOf(fd, e);
    if (mv::Result r = visit(rel, kind); !r) return r;
    if (kind != Kind::Folder) continue;
    const mv::io::Fd sub = mv::io::Fd::openAt(fd, e.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!sub) return mv::Result::error("UNABLE TO READ " + shown, errno);
    if (mv::Result r = walkBelow(sub.get(), rel + "/", shown, visit); !r) return r;
  }
  return mv::Result::success();
}

// Every entry below `root` (a link as the folder itself is followed).
mv::Result walkFolder(const fs::path& root, const Visit& visit) {
  const mv::io::Fd fd = mv::io::Fd::open(root.string(), O_RDONLY | O_DIRECTORY);
  if (!fd) return mv::Result::error("UNABLE TO OPEN " + root.string(), errno);
  return walkBelow(fd.get(), "", root.string(), visit);
}

// Every regular file under the folder open as `fd` except the digest item,
// by path.
mv::Result listFolderAt(int fd, const std::string& shown, const std::string& excluded, std::vector<Listed>& out) {
  if (mv::Result r = walkBelow(fd, "", shown, [&](const std::string& rel, Kind kind) {
        if (kind == Kind::Folder) return mv::Result::success();
        if (kind != Kind::Regular) return mv::Result::error(rel + " - NOT A REGULAR FILE");
        if (rel.find('\n') != std::string::npos || rel.find('\r') != std::string::npos)
          return mv::Result::error(rel + " - LINE END IN NAME");
        if (rel != excluded) out.push_back({rel, ""});
        return mv::Result::success();
      });
      !r)
    return r;
  std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.path < b.path; });
  return mv::Result::success();
}

// Every regular file under the folder except the digest item, by path (a
// link as the folder itself is followed).
mv::Result listFolder(const fs::path& root, const std::string& excluded, std::vector<Listed>& out) {
  const mv::io::Fd fd = mv::io::Fd::open(root.string(), O_RDONLY | O_DIRECTORY);
  if (!fd) return mv::Result::error("UNABLE TO OPEN " + root.string(), errno);
  return listFolderAt(fd.get(), root.string(), excluded, out);
}

// The folder is no link and holds only regular files and folders. Links
// below it are not followed, so each is seen as itself.
mv::Result plainFolder(fs::path root) {
  // A trailing separator would make the status that of the link's target.
  while (root.has_relative_path() && !root.has_filename()) root = root.parent_path();
  std::error_code ec;
  const fs::file_status self = fs::symlink_status(root, ec);
  if (fs::is_symlink(self)) return mv::Result::error("THE FOLDER IS A LINK");
  if (!fs::is_directory(self)) return mv::Result::success();
  return walkFolder(root, [](const std::string& rel, Kind kind) {
    return kind == Kind::Other ? mv::Result::error(rel + " IS NEITHER A REGULAR FILE NOR A FOLDER")
                               : mv::Result::success();
  });
}

std::string hexOf(const unsigned char (&digest)[crypto_hash_sha256_BYTES]) {
  char text[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(text, sizeof text, digest, sizeof digest);
  return text;
}

std::string hashOf(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hexOf(digest);
}

// The folder `rel` ('/' between levels, "" for `root` itself) below the
// folder open as `root`, each level opened without following a link.
// Invalid, errno set, when a level does not open.
mv::io::Fd folderBelow(int root, const std::string& rel) {
  mv::io::Fd at = mv::io::Fd::openAt(root, ".", O_RDONLY | O_DIRECTORY);
  for (std::size_t pos = 0; at && pos < rel.size();) {
    std::size_t end = rel.find('/', pos);
    if (end == std::string::npos) end = rel.size();
    const std::string name = rel.substr(pos, end - pos);
    if (name.empty() || name == "." || name == "..") {
      errno = ENOTDIR;
      return {};
    }
    at = mv::io::Fd::openAt(at.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    pos = end + 1;
  }
  return at;
}

// `path` split at its last '/'.
std::pair<std::string, std::string> splitLast(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// The folders below a package folder whose items a check hashes, the last
// one kept open: the items of one folder, listed together, are opened from
// one descriptor of it rather than each from the package folder down.
class FolderWalk {
 public:
  explicit FolderWalk(int root) : root_(root) {}
  // The folder `rel` ('/' between levels, "" for the root), each level
  // opened from the one before, no link followed; -1, errno set, when a
  // level does not open.
  int at(const std::string& rel) {
    if (rel.empty()) return root_;
    if (open_ && rel == rel_) return open_.get();
    open_ = {};
    mv::io::Fd in;
    int at = root_;
    for (std::size_t pos = 0; pos <= rel.size();) {
      std::size_t end = rel.find('/', pos);
      if (end == std::string::npos) end = rel.size();
      in = mv::io::Fd::openAt(at, rel.substr(pos, end - pos), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (!in) return -1;
      at = in.get();
      pos = end + 1;
    }
    open_ = std::move(in);
    rel_ = rel;
    return open_.get();
  }

 private:
  int root_;
  std::string rel_;
  mv::io::Fd open_;
};

// The sha-256 of the plain file `rel` below the folders `walk` opens.
mv::Result hashBelow(FolderWalk& walk, const std::string& rel, const std::string& shown, std::string& hex) {
  if (sodium_init() < 0) return mv::Result::error("HASH LIBRARY UNAVAILABLE");
  const auto [dir, name] = splitLast(rel);
  const int at = walk.at(dir);
  const mv::io::Fd in = at < 0 ? mv::io::Fd() : mv::io::Fd::openAt(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!in) return mv::Result::error("UNABLE TO READ " + shown + "/" + rel, errno);
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  if (mv::Result r = mv::io::readAll(in.get(), shown + "/" + rel, [&](std::string_view piece) {
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
      });
      !r)
    return mv::Result::error("UNABLE TO READ " + shown + "/" + rel, r.sysErrno);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  hex = hexOf(digest);
  return mv::Result::success();
}

mv::Result hashFile(const fs::path& file, std::string& hex) {
  if (sodium_init() < 0) return mv::Result::error("HASH LIBRARY UNAVAILABLE");
  const mv::io::Fd in = mv::io::Fd::open(file.string(), O_RDONLY);
  if (!in) return mv::Result::error("UNABLE TO READ " + file.string(), errno);
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  if (mv::Result r = mv::io::readAll(in.get(), file.string(), [&](std::string_view piece) {
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
      });
      !r)
    return mv::Result::error("UNABLE TO READ " + file.string(), r.sysErrno);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  hex = hexOf(digest);
  return mv::Result::success();
}

// What a noted file's status must still be for its noted hash to stand.
struct Noted {
  std::string name;  // the last part of its path
  off_t size = 0;
  timespec mtime{}, ctime{};
  std::string hash;
};

std::map<std::pair<dev_t, ino_t>, Noted>& notes() {
  static std::map<std::pair<dev_t, ino_t>, Noted> n;
  return n;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The noted hash of the file at `path`, when the file is still the one noted.
bool notedHash(const fs::path& path, std::string& hex) {
  if (notes().empty()) return false;
  struct stat st {};
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const auto at = notes().find({st.st_dev, st.st_ino});
  if (at == notes().end()) return false;
  const Noted& n = at->second;
  if (n.name != path.filename().string() || n.size != st.st_size || !sameTime(n.mtime, st.st_mtim) ||
      !sameTime(n.ctime, st.st_ctim))
    return false;
  hex = n.hash;
  return true;
}

bool isHash(const std::string& s) {
  return s.size() == crypto_hash_sha256_BYTES * 2 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The digest's lines; false when one is not "<hash>  <path>" or the paths
// are not in strictly rising order.
bool parseDigest(const std::string& text, std::vector<Listed>& out, std::string& why) {
  std::size_t pos = 0;
  long line = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    const std::string l = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++line;
    const std::size_t hashLen = crypto_hash_sha256_BYTES * 2;
    if (l.size() <= hashLen + 2 || l.compare(hashLen, 2, "  ") != 0 || !isHash(l.substr(0, hashLen)) ||
        (!out.empty() && !(out.back().path < l.substr(hashLen + 2)))) {
      why = "DIGEST LINE " + std::to_string(line) + " MALFORMED";
      return false;
    }
    out.push_back({l.substr(hashLen + 2), l.substr(0, hashLen)});
  }
  return true;
}

fs::path folderPath(const std::string& folder) { return fs::path(mv::accountPath(folder)); }

}  // namespace

void noteWrittenFile(const std::string& path, std::string_view bytes, const struct stat& written) {
  // Bytes that are not the whole file describe nothing.
  if (static_cast<off_t>(bytes.size()) != written.st_size || sodium_init() < 0) return;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  notes()[{written.st_dev, written.st_ino}] =
      Noted{fs::path(path).filename().string(), written.st_size, written.st_mtim, written.st_ctim, hexOf(digest)};
}

std::string digestItemName(const std::string& packageId) { return "BCON_" + packageId + ".DIGEST"; }

mv::Result writePackageDigest(const std::string& folder, const std::string& packageId) {
  const fs::path root = folderPath(folder);
  const std::string item = digestItemName(packageId);
  std::vector<Listed> files;
  // The notes serve this digest only, whatever becomes of it.
  struct Forget {
    ~Forget() { notes().clear(); }
  } forget;
  if (mv::Result r = listFolder(root, item, files); !r) return r;
  std::string text;
  for (Listed& f : files) {
    if (!notedHash(root / f.path, f.hash))
      if (mv::Result r = hashFile(root / f.path, f.hash); !r) return r;
    text += f.hash + "  " + f.path + "\n";
  }
  // Written beside and renamed into place, so a reader never sees half a list.
  const fs::path target = root / item, temp = root / (".~nuvtmp." + item);
  if (mv::Result r = mv::io::writeFileDurably(target.string(), text, 0666, temp.string()); !r)
    return mv::Result::error("UNABLE TO WRITE " + target.string(), r.sysErrno);
  return mv::Result::success();
}

DigestCheck checkPackageDigest(const std::string& folder, const std::string& packageId) {
  fs::path root = folderPath(folder);
  // A trailing separator would make the open follow a link there.
  while (root.has_relative_path() && !root.has_filename()) root = root.parent_path();
  const std::string item = digestItemName(packageId);
  mv::io::Fd fd = mv::io::Fd::open(root.string(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!fd) {
    if (errno == ENOENT) return {DigestCheck::NoDigest, (root / item).string() + " - NOT FOUND", ""};
    if (errno == ELOOP) return {DigestCheck::NotPlain, "THE FOLDER IS A LINK", ""};
    return {DigestCheck::Mismatch, "UNABLE TO READ " + (root / item).string(), ""};
  }
  return checkPackageFolderAt(std::move(fd), root.string(), packageId);
}

DigestCheck checkPackageFolderAt(mv::io::Fd folder, const std::string& shown, const std::string& packageId,
                                 CheckedPackage* keep) {
  const std::string item = digestItemName(packageId);
  const std::string itemPath = shown + "/" + item;
  if (mv::Result r = walkBelow(folder.get(), "", shown, [](const std::string& rel, Kind kind) {
        return kind == Kind::Other ? mv::Result::error(rel + " IS NEITHER A REGULAR FILE NOR A FOLDER")
                                   : mv::Result::success();
      });
      !r)
    return {DigestCheck::NotPlain, r.text, ""};
  // The digest item is read once: the lines compared below and kept for the
  // readers after the check are those of the bytes whose hash is returned.
  // Only a digest that is not there is told apart: one that cannot be read
  // fails the check.
  std::string text;
  {
    const mv::io::Fd in = mv::io::Fd::openAt(folder.get(), item, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!in && errno == ENOENT) return {DigestCheck::NoDigest, itemPath + " - NOT FOUND", ""};
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !mv::io::readAll(in.get(), itemPath, [&](std::string_view piece) { text.append(piece); }))
      return {DigestCheck::Mismatch, "UNABLE TO READ " + itemPath, ""};
  }
  std::vector<Listed> listed, present;
  std::string why;
  if (!parseDigest(text, listed, why)) return {DigestCheck::Mismatch, why, ""};
  if (mv::Result r = listFolderAt(folder.get(), shown, item, present); !r) return {DigestCheck::Mismatch, r.text, ""};
  std::size_t a = 0, b = 0;
  FolderWalk walk(folder.get());
  while (a < listed.size() || b < present.size()) {
    if (b == present.size() || (a < listed.size() && listed[a].path < present[b].path))
      return {DigestCheck::Mismatch, listed[a].path + " - MISSING", ""};
    if (a == listed.size() || present[b].path < listed[a].path)
      return {DigestCheck::Mismatch, present[b].path + " - NOT IN DIGEST", ""};
    std::string hash;
    if (mv::Result r = hashBelow(walk, present[b].path, shown, hash); !r)
      return {DigestCheck::Mismatch, r.text, ""};
    if (hash != listed[a].hash) return {DigestCheck::Mismatch, present[b].path + " - CHANGED", ""};
    ++a;
    ++b;
  }
  const std::string itemHash = hashOf(text);
  if (keep) {
    keep->folder_ = std::move(folder);
    keep->shown_ = shown;
    keep->itemHash_ = itemHash;
    keep->lines_.clear();
    for (Listed& l : listed) keep->lines_.emplace(std::move(l.path), std::move(l.hash));
  }
  return {DigestCheck::Ok, "", itemHash};
}

namespace {

// What stood at `name` of the folder open as `dir` (`path` below the
// package folder), read and compared with its digest line.
mv::Result readCompared(int dir, const std::string& shown, const std::string& path, const std::string& name,
                        const std::map<std::string, std::string>& lines, std::string& bytes, bool& found) {
  found = false;
  const std::string at = shown + "/" + path;
  const auto line = lines.find(path);
  mv::Result failure;
  switch (host::readPlainItemBytes(dir, name, at, bytes, failure)) {
    case host::PlainItem::Missing:
      if (line != lines.end()) return mv::Result::error(at + " - MISSING");
      return mv::Result::success();
    case host::PlainItem::NoPlainFile: return mv::Result::error(at + " - IS NO PLAIN FILE");
    case host::PlainItem::Unreadable: return mv::Result::error(at + " - CANNOT BE READ: " + failure.text, failure.sysErrno);
    case host::PlainItem::Read: break;
  }
  if (line == lines.end()) {
    bytes.clear();
    return mv::Result::error(at + " - NOT IN THE DIGEST");
  }
  if (sodium_init() < 0 || hashOf(bytes) != line->second) {
    bytes.clear();
    return mv::Result::error(at + " - CHANGED SINCE THE DIGEST CHECK");
  }
  found = true;
  return mv::Result::success();
}

// The refusal of a folder below the package folder that did not open; a
// folder not there is no refusal unless the digest lists an item in it.
mv::Result folderRefusal(int err, const std::string& shown, const std::string& path,
                         const std::map<std::string, std::string>& lines) {
  const std::string at = path.empty() ? shown : shown + "/" + path;
  if (err == ENOENT) {
    const std::string prefix = path.empty() ? "" : path + "/";
    const auto first = lines.lower_bound(prefix);
    if (first != lines.end() && first->first.starts_with(prefix)) return mv::Result::error(shown + "/" + first->first + " - MISSING");
    return mv::Result::success();
  }
  if (err == ELOOP || err == ENOTDIR) return mv::Result::error(at + " - IS NO PLAIN FOLDER");
  return mv::Result::error(at + " - CANNOT BE READ: " + std::strerror(err), err);
}

}  // namespace

mv::Result CheckedPackage::readItem(const std::string& path, std::string& bytes, bool& found) const {
  bytes.clear();
  found = false;
  if (!checked()) return mv::Result::error(path + " - THE PACKAGE FOLDER WAS NOT CHECKED");
  const auto [dir, name] = splitLast(path);
  const mv::io::Fd at = folderBelow(folder_.get(), dir);
  if (!at) {
    const int err = errno;
    if (err == ENOENT && lines_.count(path)) return mv::Result::error(shown_ + "/" + path + " - MISSING");
    return folderRefusal(err, shown_, dir, {});
  }
  return readCompared(at.get(), shown_, path, name, lines_, bytes, found);
}

mv::Result CheckedPackage::readFolder(const std::string& path, std::map<std::string, std::string>& items,
                                      bool& found) const {
  items.clear();
  found = false;
  if (!checked()) return mv::Result::error(path + " - THE PACKAGE FOLDER WAS NOT CHECKED");
  const mv::io::Fd at = folderBelow(folder_.get(), path);
  if (!at) return folderRefusal(errno, shown_, path, lines_);
  const std::string prefix = path.empty() ? "" : path + "/";
  std::vector<mv::io::FolderEntry> entries;
  if (mv::io::calls().listFolder(at.get(), entries) != 0)
    return mv::Result::error(shown_ + "/" + path + " - CANNOT BE READ: " + std::strerror(errno), errno);
  std::sort(entries.begin(), entries.end(),
            [](const mv::io::FolderEntry& x, const mv::io::FolderEntry& y) { return x.name < y.name; });
  for (const mv::io::FolderEntry& e : entries) {
    std::string bytes;
    bool there = false;
    if (mv::Result r = readCompared(at.get(), shown_, prefix + e.name, e.name, lines_, bytes, there); !r) {
      items.clear();
      return r;
    }
    if (there) items.emplace(e.name, std::move(bytes));
  }
  // A listed item of this folder that was not there when it was listed.
  for (auto line = lines_.lower_bound(prefix); line != lines_.end() && line->first.starts_with(prefix); ++line) {
    const std::string rest = line->first.substr(prefix.size());
    if (rest.find('/') == std::string::npos && !items.count(rest)) {
      items.clear();
      return mv::Result::error(shown_ + "/" + line->first + " - MISSING");
    }
  }
  found = true;
  return mv::Result::success();
}

mv::Result CheckedPackage::openFolder(const std::string& path, mv::io::Fd& out) const {
  if (!checked()) return mv::Result::error(path + " - THE PACKAGE FOLDER WAS NOT CHECKED");
  out = folderBelow(folder_.get(), path);
  if (out) return mv::Result::success();
  const int err = errno;
  if (mv::Result r = folderRefusal(err, shown_, path, lines_); !r) return r;
  return mv::Result::error(shown_ + "/" + path + " - CANNOT BE READ: " + std::strerror(err), err);
}

mv::Result checkPlainFolder(const std::string& folder) { return plainFolder(folder); }

}  // namespace pkgdigest
