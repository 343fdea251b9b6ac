// SYSTEM.CALL: directory creation and recursive removal, through the
// runtime's file-system calls.
//
// Removal walks the tree through directory descriptors (mv::io::removeTree),
// so a symbolic link met anywhere in the tree is unlinked as a link and
// nothing outside the tree is ever reached through it.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "host/account.h"
#include "host/commons.h"
#include "host/os.h"
#include "host/paths.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/io.h"

namespace host {
namespace {

OsResult result(int err, const std::string& text) {
  char rc[8];
  std::snprintf(rc, sizeof rc, "RC%03d", err % 1000);
  return OsResult{err, std::string(rc) + " " + text};
}

OsResult fromErrno(int err) { return result(err, err ? std::strerror(err) : "OK"); }

// Only what is there; "" with errno set otherwise.
std::string resolved(const std::string& path) { return resolvedPath(path, MissingPath::Nowhere); }

// The folders the directory service may act in: the installation root and
// the account's areas, each as it resolves.
std::vector<std::string> allowedTrees(const std::string& account) {
  std::vector<std::string> trees;
  const auto slash = account.rfind('/');
  trees.push_back(slash == 0 ? "/" : account.substr(0, slash));
  AccountSettings settings;
  if (readSettings(account, settings))
    for (const std::string& area : settings.areas)
      if (std::string r = resolved(area); !r.empty()) trees.push_back(r);
  return trees;
}

std::string withoutTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

[[nodiscard]] OsResult outside(const char* verb, const std::string& path) {
  return result(EPERM, std::string(verb) + " REFUSED: " + path + " IS OUTSIDE THE INSTALLATION");
}

// The filesystem root, the account directory and its ancestors.
bool protectedPath(const std::string& p, const std::string& account) {
  if (p.empty() || p == "/") return true;
  return account == p || account.rfind(p + "/", 0) == 0;
}

}  // namespace

bool insideInstallation(const std::string& path) {
  const std::string account = resolved(mv::accountDir());
  if (account.empty()) return false;
  const std::string target = resolvedPath(path);
  for (const std::string& tree : allowedTrees(account))
    if (inside(target, tree)) return true;
  return false;
}

bool leadsInsideInstallation(const std::string& name) {
  if (!insideInstallation(name)) return false;
  mv::FileLocation at;
  return !mv::locateFile(name, at) || insideInstallation(at.dataPath);
}

OsResult makeDirectory(const std::string& path) {
  // An empty path names nothing (not the account it would resolve to).
  const std::string target = path.empty() ? path : mv::accountPath(path);
  if (!path.empty()) {
    const std::string p = withoutTrailingSlashes(target);
    const auto slash = p.rfind('/');
    // A missing parent is reported as such; it makes nothing either way.
    if (resolved(slash == 0 ? "/" : p.substr(0, slash)).empty()) return fromErrno(errno);
    if (!insideInstallation(path)) return outside("MKDIR", path);
  }
  if (mv::io::calls().mkdir(target.c_str(), 0777) != 0) return fromErrno(errno);
  return fromErrno(0);
}

OsResult removeTree(const std::string& path) {
  if (path.empty()) return result(EINVAL, "REMOVE_R REFUSED: NO PATH GIVEN");

  std::string p = mv::accountPath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.rfind('/');
  const std::string last = p.substr(slash + 1);
  if (last == "." || last == "..")
    return result(EINVAL, "REMOVE_R REFUSED: " + path + " ENDS IN . OR ..");

  // The account as the file layer sees it and the process's working
  // directory: the same directory whenever a tool runs in an account.
  const std::string account = resolved(mv::accountDir());
  std::error_code ec;
  const std::string cwd = resolved(std::filesystem::current_path(ec).string());
  if (account.empty() || cwd.empty()) return fromErrno(errno);
  const std::string parent = resolved(slash == 0 ? "/" : p.substr(0, slash));
  if (parent.empty()) return fromErrno(errno);
  // The path as named (its own last component not followed) and as it
  // resolves: neither may be the root, the account or an ancestor of it.
  const std::string named = (parent == "/" ? "/" : parent + "/") + last;
  const std::string full = resolved(p);
  for (const std::string* candidate : {&named, &full}) {
    if (candidate->empty()) continue;  // nothing there to resolve
    if (protectedPath(*candidate, account) || protectedPath(*candidate, cwd))
      return result(EPERM, "REMOVE_R REFUSED: " + path +
                               " IS THE ROOT, THE ACCOUNT DIRECTORY OR ONE OF ITS PARENTS");
  }

  if (!insideInstallation(path)) return outside("REMOVE_R", path);

  const mv::io::Fd parentFd = mv::io::Fd::open(parent, O_RDONLY | O_DIRECTORY);
  if (!parentFd) return fromErrno(errno);
  return fromErrno(mv::io::removeTree(parentFd.get(), last));
}

}  // namespace host

// SYSTEM.CALL(verb, "", path, result, code)
MV_ROUTINE("SYSTEM.CALL", VRK_SYSTEM_2ECALL, 5) {
  host::prologue();
  const std::string verb = args[0]->str();
  const std::string path = args[2]->str();
  host::OsResult r;
  if (verb == "MKDIR")
    r = host::makeDirectory(path);
  else if (verb == "REMOVE_R")
    r = host::removeTree(path);
  else
    r = {EINVAL, "RC022 SYSTEM.CALL: UNKNOWN VERB " + verb};
  *args[3] = mv::Var(r.text);
  *args[4] = mv::Var(r.code);
}
