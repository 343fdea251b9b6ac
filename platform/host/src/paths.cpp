#include "host/paths.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "mv/files.h"

namespace host {
namespace {

std::string realPath(const std::string& abs) {
  char buf[PATH_MAX];
  if (!::realpath(abs.c_str(), buf)) return "";
  return buf;
}

// A link that is there but leads nowhere (or round in a loop): a file made
// through it would land where it leads, which no check can see.
bool isLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string withoutTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

struct Memo {
  std::map<std::string, std::string> folders;  // a folder's path as given -> resolved
};
thread_local Memo* t_memo = nullptr;

// The path from its folder's kept answer, when its last name is a plain
// entry (no link, no "." or "..") or, as the policy would make it, not
// there at all; "" when the scope cannot say.
std::string fromFolder(const std::string& head, MissingPath missing) {
  const auto slash = head.rfind('/');
  if (slash == std::string::npos || slash == 0) return "";
  const std::string name = head.substr(slash + 1);
  if (name.empty() || name == ".") return "";
  if (name == "..") {
    // A folder named by stepping up: kept as a folder of its own.
    auto it = t_memo->folders.find(head);
    if (it == t_memo->folders.end()) {
      std::string resolved = realPath(head);
      if (resolved.empty()) return "";
      it = t_memo->folders.emplace(head, std::move(resolved)).first;
    }
    return it->second;
  }
  struct stat st {};
  if (::lstat(head.c_str(), &st) != 0) {
    if (errno != ENOENT || missing == MissingPath::Nowhere) return "";
  } else if (S_ISLNK(st.st_mode)) {
    return "";
  }
  const std::string folder = head.substr(0, slash);
  auto it = t_memo->folders.find(folder);
  if (it == t_memo->folders.end()) {
    std::string resolved = realPath(folder);
    if (resolved.empty()) return "";
    it = t_memo->folders.emplace(folder, std::move(resolved)).first;
  }
  return (it->second == "/" ? "/" : it->second + "/") + name;
}

}  // namespace

ResolvedFolders::ResolvedFolders() : outer_(t_memo != nullptr) {
  if (!outer_) t_memo = new Memo;
}

ResolvedFolders::~ResolvedFolders() {
  if (!outer_) {
    delete t_memo;
    t_memo = nullptr;
  }
}

std::string resolvedPath(const std::string& path, MissingPath missing) {
  if (path.empty()) {
    errno = ENOENT;
    return "";
  }
  std::string head = withoutTrailingSlashes(mv::accountPath(path));
  if (t_memo)
    if (std::string kept = fromFolder(head, missing); !kept.empty()) return kept;
  std::string target = realPath(head);
  if (!target.empty() || missing == MissingPath::Nowhere) return target;
  const int why = errno;
  std::string rest;
  while (target.empty()) {
    const auto slash = head.rfind('/');
    if (slash == std::string::npos) return "";
    const std::string name = head.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || isLink(head)) return "";
    rest = rest.empty() ? name : name + "/" + rest;
    if (slash == 0) return "/" + rest;
    head = head.substr(0, slash);
    target = realPath(head);
  }
  errno = why;
  return (target == "/" ? "/" : target + "/") + rest;
}

bool inside(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) return false;
  if (folder == "/") return path.front() == '/';
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace host
