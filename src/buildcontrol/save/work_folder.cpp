// The folder a SAVE builds: made beside the package folder in the save area,
// filled by CONSOLIDATE, PROGRAM and BUILD.INDEX, and put in the package
// folder's place in one step once its digest is written. A reader (a
// release) thus finds the old folder or the new one, whole, never a mix.
// The old folder is then let go under a name of its own and removed after
// the reply: removing thousands of files is most of what a save over an
// earlier one would otherwise wait for.
#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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

std::string osPath(const std::string& path) { return mv::accountPath(path); }

mv::Result osFailure(const std::string& what, int err) {
  return mv::Result::error(what + ": " + std::strerror(err), err);
}

using mv::io::syncFolder;

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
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

// Removes the folder at `path` and all it holds, never following a link.
// A removal that fails leaves what it could not remove for the next SAVE.
void removeTree(const std::string& path) { (void)mv::io::removeTree(AT_FDCWD, path); }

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

// The folders removed by a process of their own, in a session of its own
// and holding none of this process's files (a pipe a caller reads to its
// end included), so that neither the reply nor this process's exit waits
// for it. Where no process can be made, they are removed now.
void removeInBackground(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  reapRemovals(false);
  const pid_t pid = mv::io::calls().fork();
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    for (const std::string& p : paths) removeTree(p);
    ::_exit(0);
  }
  if (pid > 0) {
    oldFolders().removals.push_back(pid);
    return;
  }
  for (const std::string& p : paths) removeTree(p);
}

// The place (an OS path) of `name` with the work name `work` in `area`, as
// the one placing function gives it; "" when it refuses.
std::string placed(const std::string& area, const std::string& name, const std::string& work = "") {
  std::string place;
  if (!host::packageFolderPlace(area, name, place, work)) return "";
  return osPath(place);
}

// The name `name` of `area` is let go under, beside it: unique to the
// process and the save.
std::string letGoName(const std::string& area, const std::string& name) {
  return placed(area, name, host::letGoWorkName(::getpid(), ++oldFolders().letGo));
}

// The old folder, found at `old` after the swap, let go beside the package
// folder `name` of `area`.
void letGo(const std::string& old, const std::string& area, const std::string& name) {
  const std::string goes = letGoName(area, name);
  // Not a durable step: a rename that fails or is lost leaves the old folder
  // under the work folder's name, which the next SAVE removes.
  if (goes.empty() || mv::io::calls().rename(old.c_str(), goes.c_str(), 0) != 0) {
    removeTree(old);
    return;
  }
  if (oldFolders().how == OldFolderRemoval::InBackground) removeInBackground({goes});
}

// The folders the folder `name` of `area` let go (its name, the old-folder
// mark, a number) still standing beside it, each a plain folder placed
// there. A save area that cannot be listed shows none: they wait for a
// later SAVE.
std::vector<std::string> oldFoldersBeside(const std::string& area, const std::string& name) {
  std::vector<std::string> old;
  if (placed(area, name).empty()) return old;
  const std::string prefix = name + kOldPrefix;
  const mv::io::Fd listed = mv::io::Fd::open(osPath(area), O_RDONLY | O_DIRECTORY);
  std::vector<mv::io::FolderEntry> entries;
  if (!listed || mv::io::calls().listFolder(listed.get(), entries) != 0) return old;
  for (const mv::io::FolderEntry& e : entries)
    if (e.name.starts_with(prefix))
      if (std::string place = placed(area, name, e.name.substr(name.size())); !place.empty())
        old.push_back(std::move(place));
  return old;
}

}  // namespace

void setOldFolderRemoval(OldFolderRemoval how) { oldFolders().how = how; }

void waitForOldFolders() { reapRemovals(true); }

bool letGoFolder(const std::string& area, const std::string& name) {
  const std::string folder = placed(area, name);
  if (folder.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) return false;
  const std::string goes = letGoName(area, name);
  if (goes.empty() || mv::io::calls().rename(folder.c_str(), goes.c_str(), 0) != 0) return false;
  removeInBackground({goes});
  return true;
}

void removeOldFoldersOf(const std::string& area, const std::string& name) {
  removeInBackground(oldFoldersBeside(area, name));
}

void removeOldFolders(const SaveCall& s) {
  const std::vector<std::string> old = oldFoldersBeside(s.C.FN_BCON_SAVE.str(), s.H.ID_NEW.str());
  if (oldFolders().how == OldFolderRemoval::InBackground) {
    removeInBackground(old);
    return;
  }
  for (const std::string& p : old) removeTree(p);
}

void setSaveFaultHook(SaveFaultHook h) { hook() = h; }

void saveFault(std::string_view point) {
  if (SaveFaultHook h = hook()) h(point);
}

std::string packageFolderOf(const SaveCall& s) { return s.C.FN_BCON_SAVE.str() + "/" + s.H.ID_NEW.str(); }

std::string workFolderOf(const SaveCall& s) { return packageFolderOf(s) + kWorkSuffix; }

bool workFolderExists(const SaveCall& s) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::symlink_status(osPath(workFolderOf(s)), ec));
}

void dropWorkFolder(const SaveCall& s) {
  if (const std::string work = placed(s.C.FN_BCON_SAVE.str(), s.H.ID_NEW.str(), kWorkSuffix); !work.empty())
    removeTree(work);
}

void abandonWorkFolder(SaveCall& s) {
  dropWorkFolder(s);
  s.C.NUV_BCON_ERR_MSG = mv::Var(packageFolderOf(s) + " - AN ITEM WAS NOT COPIED; THE SAVE IS NOT PUT IN PLACE");
  HANDLE_ERROR(s);
}

mv::Result putWorkFolderInPlace(const SaveCall& s) {
  const std::string& saveArea = s.C.FN_BCON_SAVE.str();
  const std::string& id = s.H.ID_NEW.str();
  std::string work, package, aside;
  for (const auto& [place, suffix] : {std::pair{&work, kWorkSuffix}, {&package, ""}, {&aside, kAsideSuffix}}) {
    if (const host::Status p = host::packageFolderPlace(saveArea, id, *place, suffix); !p)
      return mv::Result::error(p.error, EPERM);
    *place = osPath(*place);
  }
  const std::string area = std::filesystem::path(package).parent_path().string();
  // The new folder must be on disk before anyone can find it in place.
  if (mv::Result r = syncFolder(work); !r) return r;
  if (!exists(package)) {
    if (mv::io::calls().rename(work.c_str(), package.c_str(), 0) != 0) return osFailure(package, errno);
    return syncFolder(area);
  }
  if (mv::io::calls().rename(work.c_str(), package.c_str(), RENAME_EXCHANGE) != 0) {
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return osFailure(package, err);
    // No exchange on this file system: the old folder steps aside first, so
    // a reader may find no folder for an instant, never a mix.
    removeTree(aside);
    if (mv::io::calls().rename(package.c_str(), aside.c_str(), 0) != 0) return osFailure(package, errno);
    if (mv::io::calls().rename(work.c_str(), package.c_str(), 0) != 0) {
      const int e = errno;
      (void)mv::io::calls().rename(aside.c_str(), package.c_str(), 0);
      return osFailure(package, e);
    }
    if (mv::Result r = syncFolder(area); !r) return r;
    saveFault("SWAPPED");
    letGo(aside, saveArea, id);
    return mv::Result::success();
  }
  if (mv::Result r = syncFolder(area); !r) return r;
  saveFault("SWAPPED");
  // The old folder now carries the work folder's name.
  letGo(work, saveArea, id);
  return mv::Result::success();
}

}  // namespace nuv::save
