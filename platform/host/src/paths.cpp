#include "host/paths.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>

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

}  // namespace

std::string resolvedPath(const std::string& path, MissingPath missing) {
  if (path.empty()) {
    errno = ENOENT;
    return "";
  }
  std::string head = withoutTrailingSlashes(mv::accountPath(path));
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
