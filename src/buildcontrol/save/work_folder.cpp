// The folder a SAVE builds: made beside the package folder in the save area,
// filled by CONSOLIDATE, PROGRAM and BUILD.INDEX, and put in the package
// folder's place in one step once its digest is written. A reader (a
// release) thus finds the old folder or the new one, whole, never a mix.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "buildcontrol/save/save.h"
#include "mv/io.h"

namespace nuv::save {
namespace {

// "~" is in no package id, so the name never meets another package's folder.
constexpr char kWorkSuffix[] = "~SAVING";
constexpr char kAsideSuffix[] = "~OLD";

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

}  // namespace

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

void abandonWorkFolder(SaveCall& s) {
  std::error_code ec;
  std::filesystem::remove_all(osPath(workFolderOf(s)), ec);
  s.C.NUV_BCON_ERR_MSG = mv::Var(packageFolderOf(s) + " - AN ITEM WAS NOT COPIED; THE SAVE IS NOT PUT IN PLACE");
  HANDLE_ERROR(s);
}

mv::Result putWorkFolderInPlace(const SaveCall& s) {
  const std::string work = osPath(workFolderOf(s));
  const std::string package = osPath(packageFolderOf(s));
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
    const std::string aside = package + kAsideSuffix;
    std::error_code ec;
    std::filesystem::remove_all(aside, ec);
    if (mv::io::calls().rename(package.c_str(), aside.c_str(), 0) != 0) return osFailure(package, errno);
    if (mv::io::calls().rename(work.c_str(), package.c_str(), 0) != 0) {
      const int e = errno;
      (void)mv::io::calls().rename(aside.c_str(), package.c_str(), 0);
      return osFailure(package, e);
    }
    if (mv::Result r = syncFolder(area); !r) return r;
    saveFault("SWAPPED");
    std::filesystem::remove_all(aside, ec);
    return mv::Result::success();
  }
  if (mv::Result r = syncFolder(area); !r) return r;
  saveFault("SWAPPED");
  // The old folder now carries the work folder's name.
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  return mv::Result::success();
}

}  // namespace nuv::save
