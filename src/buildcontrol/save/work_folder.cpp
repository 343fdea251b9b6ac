// The folder a SAVE builds: made beside the package folder in the save area,
// filled by CONSOLIDATE, PROGRAM and BUILD.INDEX, and put in the package
// folder's place in one step once its digest is written. A reader (a
// release) thus finds the old folder or the new one, whole, never a mix.
// The old folder is then let go under a name of its own and removed after
// the reply: removing thousands of files is most of what a save over an
// earlier one would otherwise wait for.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "buildcontrol/save/save.h"
#include "host/package_areas.h"
#include "mv/io.h"

namespace nuv::save {
namespace {

// "~" is in no package id, so the name never meets another package's folder.
// Every one of these names is placed by host::packageFolderPlace.
constexpr const char* kWorkSuffix = host::kWorkSaving;
constexpr const char* kAsideSuffix = host::kWorkAside;
// An old folder let go: "<id>~OLD.<pid>.<n>", unique to the process and save.
constexpr char kOldPrefix[] = "~OLD.";

SaveFaultHook& hook() {
  static SaveFaultHook h = nullptr;
  return h;
}

mv::Result osFailure(const std::string& what, int err) {
  return mv::Result::error(what + ": " + std::strerror(err), err);
}

using mv::io::syncFolder;

// The area as its judgement opened it: every name below is placed in it
// (host::packageFolderIn) and acted on through its descriptor, never
// through the area's path again.
bool judged(const std::string& area, host::AreaFolder& at) { return host::judgedAreaFolder(area, at).ok(); }

bool placedIn(const host::AreaFolder& at, const std::string& name, const std::string& work = "") {
  return host::packageFolderIn(at, name, work).ok();
}

// What stands at `name` of the area, not followed: whether it is there,
// and a folder.
bool standsAt(const host::AreaFolder& at, const std::string& name, bool* folder = nullptr) {
  struct stat st {};
  if (::fstatat(at.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (folder) *folder = S_ISDIR(st.st_mode);
  return true;
}

struct OldFolders {
  OldFolderRemoval how = OldFolderRemoval::InBackground;
  std::vector<pid_t> removals;  // processes removing folders, not yet waited for
  long letGo = 0;
};

OldFolders& oldFolders() {
  static OldFolders o;
  return o;
}

// Removes `name` of the area and all it holds, never following a link.
// A removal that fails leaves what it could not remove for the next SAVE.
void removeTree(int area, const std::string& name) { (void)mv::io::removeTree(area, name); }

// Finished removals waited for, so none is left a zombie.
void reapRemovals(bool wait) {
  std::vector<pid_t>& r = oldFolders().removals;
  std::erase_if(r, [wait](pid_t pid) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    return got != 0;  // done, or not ours to wait for any more
  });
}

// The folders `names` of the area removed by a process of their own, in a
// session of its own and holding none of this process's files but the
// area's folder (a pipe a caller reads to its end included), so that
// neither the reply nor this process's exit waits for it. Where no process
// can be made, they are removed now.
void removeInBackground(const host::AreaFolder& at, const std::vector<std::string>& names) {
  if (names.empty()) return;
  reapRemovals(false);
  const pid_t pid = mv::io::calls().fork();
  if (pid == 0) {
    ::setsid();
    constexpr int kArea = STDERR_FILENO + 1;
    if (at.fd() != kArea) ::dup2(at.fd(), kArea);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::close_range(kArea + 1, ~0U, 0);
    for (const std::string& n : names) removeTree(kArea, n);
    ::_exit(0);
  }
  if (pid > 0) {
    oldFolders().removals.push_back(pid);
    return;
  }
  for (const std::string& n : names) removeTree(at.fd(), n);
}

// The name `name` of the area is let go under, beside it: unique to the
// process and the save; "" when it is not placed there.
std::string letGoName(const host::AreaFolder& at, const std::string& name) {
  const std::string work = host::letGoWorkName(::getpid(), ++oldFolders().letGo);
  return placedIn(at, name, work) ? name + work : "";
}

bool renameIn(const host::AreaFolder& at, const std::string& from, const std::string& to, unsigned flags = 0) {
  return mv::io::calls().rename(at.at(from).c_str(), at.at(to).c_str(), flags) == 0;
}

// The old folder, found at `old` of the area after the swap, let go beside
// the package folder `name`.
void letGo(const host::AreaFolder& at, const std::string& old, const std::string& name) {
  const std::string goes = letGoName(at, name);
  // Not a durable step: a rename that fails or is lost leaves the old folder
  // under the work folder's name, which the next SAVE removes.
  if (goes.empty() || !renameIn(at, old, goes)) {
    removeTree(at.fd(), old);
    return;
  }
  if (oldFolders().how == OldFolderRemoval::InBackground) removeInBackground(at, {goes});
}

// The folders the folder `name` of the area let go (its name, the
// old-folder mark, a number) still standing beside it, each a plain folder
// placed there. An area that cannot be listed shows none: they wait for a
// later SAVE.
std::vector<std::string> oldFoldersBeside(const host::AreaFolder& at, const std::string& name) {
  std::vector<std::string> old;
  if (!placedIn(at, name)) return old;
  const std::string prefix = name + kOldPrefix;
  std::vector<mv::io::FolderEntry> entries;
  if (mv::io::calls().listFolder(at.fd(), entries) != 0) return old;
  for (const mv::io::FolderEntry& e : entries)
    if (e.name.starts_with(prefix) && placedIn(at, name, e.name.substr(name.size()))) old.push_back(e.name);
  return old;
}

}  // namespace

void setOldFolderRemoval(OldFolderRemoval how) { oldFolders().how = how; }

void waitForOldFolders() { reapRemovals(true); }

bool letGoFolder(const std::string& area, const std::string& name) {
  host::AreaFolder at;
  if (!judged(area, at) || !placedIn(at, name)) return false;
  bool folder = false;
  if (!standsAt(at, name, &folder) || !folder) return false;
  const std::string goes = letGoName(at, name);
  if (goes.empty() || !renameIn(at, name, goes)) return false;
  removeInBackground(at, {goes});
  return true;
}

void removeOldFoldersOf(const std::string& area, const std::string& name) {
  host::AreaFolder at;
  if (judged(area, at)) removeInBackground(at, oldFoldersBeside(at, name));
}

void removeOldFolders(const SaveCall& s) {
  host::AreaFolder at;
  if (!judged(s.C.FN_BCON_SAVE.str(), at)) return;
  const std::vector<std::string> old = oldFoldersBeside(at, s.H.ID_NEW.str());
  if (oldFolders().how == OldFolderRemoval::InBackground) {
    removeInBackground(at, old);
    return;
  }
  for (const std::string& n : old) removeTree(at.fd(), n);
}

void setSaveFaultHook(SaveFaultHook h) { hook() = h; }

void saveFault(std::string_view point) {
  if (SaveFaultHook h = hook()) h(point);
}

std::string packageFolderOf(const SaveCall& s) { return s.C.FN_BCON_SAVE.str() + "/" + s.H.ID_NEW.str(); }

std::string workFolderOf(const SaveCall& s) { return packageFolderOf(s) + kWorkSuffix; }

bool workFolderExists(const SaveCall& s) {
  host::AreaFolder at;
  bool folder = false;
  return judged(s.C.FN_BCON_SAVE.str(), at) && standsAt(at, s.H.ID_NEW.str() + kWorkSuffix, &folder) && folder;
}

void dropWorkFolder(const SaveCall& s) {
  host::AreaFolder at;
  if (judged(s.C.FN_BCON_SAVE.str(), at) && placedIn(at, s.H.ID_NEW.str(), kWorkSuffix))
    removeTree(at.fd(), s.H.ID_NEW.str() + kWorkSuffix);
}

void abandonWorkFolder(SaveCall& s) {
  dropWorkFolder(s);
  s.C.NUV_BCON_ERR_MSG = mv::Var(packageFolderOf(s) + " - AN ITEM WAS NOT COPIED; THE SAVE IS NOT PUT IN PLACE");
  HANDLE_ERROR(s);
}

mv::Result putWorkFolderInPlace(const SaveCall& s) {
  const std::string& saveArea = s.C.FN_BCON_SAVE.str();
  const std::string& id = s.H.ID_NEW.str();
  host::AreaFolder at;
  if (const host::Status j = host::judgedAreaFolder(saveArea, at); !j) return mv::Result::error(j.error, EPERM);
  for (const char* suffix : {kWorkSuffix, "", kAsideSuffix})
    if (const host::Status p = host::packageFolderIn(at, id, suffix); !p) return mv::Result::error(p.error, EPERM);
  const std::string work = id + kWorkSuffix, package = id, aside = id + kAsideSuffix;
  const std::string shown = packageFolderOf(s);
  // The new folder must be on disk before anyone can find it in place.
  if (mv::Result r = syncFolder(at.at(work)); !r) return r;
  if (!standsAt(at, package)) {
    if (!renameIn(at, work, package)) return osFailure(shown, errno);
    return syncFolder(at.at("."));
  }
  if (!renameIn(at, work, package, RENAME_EXCHANGE)) {
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return osFailure(shown, err);
    // No exchange on this file system: the old folder steps aside first, so
    // a reader may find no folder for an instant, never a mix.
    removeTree(at.fd(), aside);
    if (!renameIn(at, package, aside)) return osFailure(shown, errno);
    if (!renameIn(at, work, package)) {
      const int e = errno;
      (void)renameIn(at, aside, package);
      return osFailure(shown, e);
    }
    if (mv::Result r = syncFolder(at.at(".")); !r) return r;
    saveFault("SWAPPED");
    letGo(at, aside, id);
    return mv::Result::success();
  }
  if (mv::Result r = syncFolder(at.at(".")); !r) return r;
  saveFault("SWAPPED");
  // The old folder now carries the work folder's name.
  letGo(at, work, id);
  return mv::Result::success();
}

}  // namespace nuv::save
