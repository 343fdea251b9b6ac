// The account directory and name resolution through its VOC.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>

#include "file_impl.h"
#include "record_fields.h"
#include "record_locks.h"

namespace mv {
namespace {

// Guards g_accountOverride, the VOC handle cache in vocHandle and the open-file registry in
// openImpl.
std::mutex g_mutex;
// Empty means no account has been set, so accountDir falls back to the working directory.
std::string g_accountOverride;

// True for anything stat reaches, directories included, so a dictionary folder counts as present.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// "\" separates directories too, so that paths written for either kind of
// OS reach the same place.
std::string osPath(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  return accountPath(p);
}

// "." and "..", and any name holding a slash of either kind, are paths; a bare name is looked up
// in the VOC and then in the account directory.
bool isPathName(std::string_view name) {
  return name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos;
}

// Field 3 of a VOC pointer that means "no dictionary of its own".
bool noDictionary(std::string_view field3) {
  return field3.empty() || field3 == "BP]D" || field3 == "BP\xFD" "D";
}

// The VOC of the current account, kept open once it has been found.
bool vocHandle(File& out) {
  // Keyed by account directory, so a later setAccountDir opens the new account's VOC. Lookup and
  // store take the lock separately: two threads may both open it, and the last to store wins.
  static std::map<std::string, File> cache;
  const std::string dir = accountDir();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = cache.find(dir);
    if (it != cache.end()) {
      out = it->second;
      return true;
    }
  }
  // "VOC" is relative, so osPath places it in the current account directory.
  if (!openPath("VOC", out).ok()) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  cache[dir] = out;
  return true;
}

}  // namespace

// An override from setAccountDir wins; otherwise the working directory, or "." when getcwd fails.
std::string accountDir() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_accountOverride.empty()) return g_accountOverride;
  }
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf)) return buf;
  return ".";
}

void setAccountDir(std::string dir) {
  // A relative directory is made absolute against the working directory of this call, so a later
  // chdir does not move the account. Trailing slashes are trimmed but "/" stays: "/acct//" becomes
  // "/acct".
  if (!dir.empty() && dir.front() != '/') {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf)) dir = std::string(buf) + "/" + dir;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_accountOverride = std::move(dir);
}

// Pins the account to where the process stands now; fallback is used only when getcwd fails.
void pinAccountDirToWorkingFolder(const std::string& fallback) {
  char here[PATH_MAX];
  setAccountDir(::getcwd(here, sizeof here) ? std::string(here) : fallback);
}

// Absolute paths pass unchanged and an empty path gives the directory itself. The root check
// avoids a doubled slash: base "/" with "CUST" gives "/CUST", base "/acct" gives "/acct/CUST".
std::string accountPath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::string base = accountDir();
  if (path.empty()) return base;
  if (base != "/") base += '/';
  return base + std::string(path);
}

// Puts "D_" before the last component: "/acct/CUST/" gives "/acct/D_CUST", and "CUST" gives
// "D_CUST".
std::string dictionaryPathFor(std::string_view dataPath) {
  std::string p(dataPath);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return "D_" + p;
  return p.substr(0, slash + 1) + "D_" + p.substr(slash + 1);
}

Result locateFile(std::string_view name, FileLocation& out) {
  out = {};
  if (name.empty()) return Result::error("FILE NAME MISSING");
  if (name.find('\0') != std::string_view::npos)
    return Result::error("INVALID FILE NAME: " + std::string(name));

  File voc;
  Var pointer;
  // Only a record whose field 1 starts with F is a file pointer: field 2 is the data path and
  // field 3 the dictionary. No VOC, a failed read or any other record kind falls through to the
  // plain lookup.
  if (vocHandle(voc) && voc.read(Var(name), pointer).ok()) {
    std::string_view rec = pointer.str();
    std::string_view kind = detail::fieldOf(rec, 1);
    if (!kind.empty() && kind.front() == 'F') {
      std::string_view data = detail::fieldOf(rec, 2);
      if (data.empty()) return Result::error("VOC ENTRY " + std::string(name) + " HAS NO PATH");
      out.dataPath = osPath(data);
      std::string_view dict = detail::fieldOf(rec, 3);
      if (!noDictionary(dict)) out.dictPath = osPath(dict);
      out.fromVoc = true;
      return {};
    }
  }
  // A path, or a file of that name in the account directory.
  out.dataPath = isPathName(name) ? osPath(name) : accountPath(name);
  // Without a VOC pointer, a dictionary is used only when D_<name> already exists beside the data
  // file.
  std::string dict = dictionaryPathFor(out.dataPath);
  if (exists(dict)) out.dictPath = std::move(dict);
  return {};
}

Result openPath(std::string_view path, File& out) {
  Result r;
  const std::string abs = osPath(path);
  auto impl = detail::openImpl(abs, r);
  if (!impl) return r;
  out.impl_ = std::move(impl);
  // Keeps the path as the caller gave it; openFile and openDict replace it with the asked name.
  out.name_ = std::string(path);
  return {};
}

Result openFile(std::string_view name, File& out) {
  FileLocation where;
  Result r = locateFile(name, where);
  if (!r.ok()) return r;
  File f;
  r = openPath(where.dataPath, f);
  if (!r.ok()) {
    // ENOENT is reworded to name the file as it was asked for, not its resolved path.
    if (r.sysErrno == ENOENT) r.text = "FILE NOT FOUND: " + std::string(name);
    return r;
  }
  f.name_ = std::string(name);
  out = std::move(f);
  return {};
}

Result openDict(std::string_view name, File& out) {
  FileLocation where;
  Result r = locateFile(name, where);
  if (!r.ok()) return r;
  // A file without a dictionary is an error here; there is no fallback.
  if (where.dictPath.empty()) return Result::error("NO DICTIONARY FOR " + std::string(name));
  File f;
  r = openPath(where.dictPath, f);
  if (!r.ok()) {
    if (r.sysErrno == ENOENT) r.text = "FILE NOT FOUND: DICT " + std::string(name);
    return r;
  }
  f.name_ = "DICT " + std::string(name);
  out = std::move(f);
  return {};
}

}  // namespace mv

namespace mv::detail {
namespace {

// The account's ".nuv" folder holds what belongs to the installation alone
// (the record-lock file, the private store of password hashes): no file
// name, path or link reaches into it.
bool inPrivateArea(std::string_view path) {
  // Compares whole components, so "a/.nuv/x" matches but "a/.nuvx" does not. The loop runs until
  // start passes the end, so a final component after the last slash is checked too.
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == ".nuv") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// Open files by real path and lock file; entries die with their last handle.
std::shared_ptr<FileImpl> openImpl(const std::string& absPath, Result& r) {
  // Weak pointers: the registry never keeps a file open; expired entries are pruned when a new one
  // is added.
  static std::map<std::string, std::weak_ptr<FileImpl>> registry;
  struct stat st {};
  if (::stat(absPath.c_str(), &st) != 0) {
    int err = errno;
    r = Result::error(osErrorText(absPath, err), err);
    return nullptr;
  }
  const bool isDir = S_ISDIR(st.st_mode);
  if (!isDir && !S_ISREG(st.st_mode)) {
    r = Result::error("NOT A FILE: " + absPath);
    return nullptr;
  }
  char real[PATH_MAX];
  // If realpath fails, the given path is used as the key.
  const std::string path = ::realpath(absPath.c_str(), real) ? real : absPath;
  // Both forms are checked, so neither a link into .nuv nor a path naming .nuv is opened.
  if (inPrivateArea(path) || inPrivateArea(absPath)) {
    r = Result::error("NOT A FILE: " + absPath, EACCES);
    return nullptr;
  }
  const FileIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino)};
  const std::string table = lockTableForAccount();
  // The NUL byte cannot occur in a path, so path and lock table cannot run together into another
  // key.
  const std::string key = path + '\0' + table;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = registry.find(key);
    if (it != registry.end()) {
      // A live entry is reused only if it is the same device and inode; a file replaced under the
      // same path gets a new impl.
      if (auto live = it->second.lock();
          live && live->identity().dev == identity.dev && live->identity().ino == identity.ino)
        return live;
    }
  }
  bool notHashed = false;
  auto impl = isDir ? openDirectoryImpl(path, identity, r)
                    : openHashedImpl(path, identity, r, notHashed);
  if (!impl) {
    // When the hashed opener reports the file is not one it can open, the error is replaced with
    // NOT A FILE.
    if (notHashed) r = Result::error("NOT A FILE: " + absPath);
    return nullptr;
  }
  impl->setLockTable(table);
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto it = registry.begin(); it != registry.end();)
    it = it->second.expired() ? registry.erase(it) : std::next(it);
  registry[key] = impl;
  return impl;
}

}  // namespace mv::detail
