// The folders of the package areas read and copied through descriptors
// (host/package_areas.h).
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "area_judgement.h"
#include "host/package_areas.h"
#include "host/paths.h"
#include "mv/files.h"
#include "mv/io.h"

namespace host {

namespace {

std::string why(int err) { return std::strerror(err); }
std::string why(const mv::Result& r) { return r.sysErrno ? why(r.sysErrno) : r.text; }

// A folder opened below another: a link or anything but a folder is no
// plain folder.
Status folderBelow(int dir, const std::string& name, const std::string& place, mv::io::Fd& folder,
                   bool* absent = nullptr) {
  folder = mv::io::Fd::openAt(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (folder) return Status::success();
  const int err = errno;
  if (absent) *absent = err == ENOENT;
  if (err == ELOOP || err == ENOTDIR) return Status::failure(place + " - IS NO PLAIN FOLDER");
  return Status::failure(place + " - CANNOT BE READ: " + why(err));
}

// One item written into `to` as a new file. Its bytes reach the disk with
// the folder's other items, once the last is written.
Status writePlainItem(const std::string& bytes, const std::string& fromPlace, int to, const std::string& toPlace,
                      const std::string& item) {
  const std::string target = toPlace + "/" + item;
  if (item.empty() || item == "." || item == ".." || item.find('/') != std::string::npos)
    return Status::failure(fromPlace + "/" + item + " - IS NO PLAIN FILE");
  mv::io::Fd out = mv::io::Fd::openAt(to, item, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (!out) return Status::failure(target + " - CANNOT BE WRITTEN: " + why(errno));
  mv::Result r = mv::io::writeAll(out.get(), bytes, target);
  // The unit's items are synced once all are written: each one's writing
  // begun now lets those syncs share the file system's commits.
  if (r) mv::io::startWriteback(out.get());
  if (r) r = out.close(target);
  if (!r) return Status::failure(target + " - CANNOT BE WRITTEN: " + why(r));
  return Status::success();
}

}  // namespace

PlainItem readPlainItemBytes(int from, const std::string& item, const std::string& path, std::string& bytes,
                             mv::Result& failure) {
  bytes.clear();
  if (item.empty() || item == "." || item == ".." || item.find('/') != std::string::npos) return PlainItem::NoPlainFile;
  const mv::io::Fd in = mv::io::Fd::openAt(from, item, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (!in) {
    if (errno == ENOENT) return PlainItem::Missing;
    if (errno == ELOOP) return PlainItem::NoPlainFile;
    failure = mv::Result::error(why(errno), errno);
    return PlainItem::Unreadable;
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) {
    // What it is was not seen, so it is not said to be no plain file.
    failure = mv::Result::error(why(errno), errno);
    return PlainItem::Unreadable;
  }
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return PlainItem::NoPlainFile;
  if (mv::Result r = mv::io::readAll(in.get(), path, [&](std::string_view piece) { bytes.append(piece); }); !r) {
    bytes.clear();
    failure = r;
    return PlainItem::Unreadable;
  }
  return PlainItem::Read;
}

Status readPlainItem(int from, const std::string& fromPlace, const std::string& item, std::string& bytes,
                     bool& found) {
  const std::string source = fromPlace + "/" + item;
  mv::Result failure;
  const PlainItem read = readPlainItemBytes(from, item, source, bytes, failure);
  found = read == PlainItem::Read;
  switch (read) {
    case PlainItem::Read:
    case PlainItem::Missing: return Status::success();
    case PlainItem::NoPlainFile: return Status::failure(source + " - IS NO PLAIN FILE");
    case PlainItem::Unreadable: break;
  }
  return Status::failure(source + " - CANNOT BE READ: " + why(failure));
}

Status openAreaFolder(const std::string& area, const std::vector<std::string>& names, const std::string& place,
                      mv::io::Fd& folder, bool* absent) {
  if (absent) *absent = false;
  AreaFolder judged;
  if (Status s = judgedAreaFolder(area, judged); !s) return s;
  folder = mv::io::Fd();
  if (names.empty()) {
    folder = mv::io::Fd::openAt(judged.fd(), ".", O_RDONLY | O_DIRECTORY);
    if (!folder) return Status::failure(area + " - CANNOT BE READ: " + why(errno));
    return Status::success();
  }
  for (const std::string& name : names) {
    mv::io::Fd below;
    if (Status s = folderBelow(folder ? folder.get() : judged.fd(), name, place, below, absent); !s) return s;
    folder = std::move(below);
  }
  return Status::success();
}

Status copyPlainFolderAfresh(const std::map<std::string, std::string>& source, const std::string& fromPlace,
                             const std::string& area, const std::string& name, bool& made, long& copied) {
  made = false;
  copied = 0;
  AreaFolder judged;
  if (Status s = judgedAreaFolder(area, judged); !s) return s;
  return copyPlainFolderAfresh(source, fromPlace, judged, name, made, copied);
}

Status copyPlainFolderAfresh(const std::map<std::string, std::string>& source, const std::string& fromPlace,
                             const AreaFolder& area, const std::string& name, bool& made, long& copied) {
  made = false;
  copied = 0;
  const std::string place = area.path() + "/" + name;
  const int at = area.fd();
  if (const int err = mv::io::removeTree(at, name); err != 0 && err != ENOENT)
    return Status::failure(place + " - CANNOT BE REMOVED: " + why(err));
  if (mv::io::calls().mkdirat(at, name.c_str(), 0777) != 0) {
    if (errno == EEXIST) return Status::failure(place + " - WAS MADE AGAIN BY ANOTHER PROCESS WHILE IT WAS REFRESHED");
    return Status::failure(place + " - CANNOT BE MADE: " + why(errno));
  }
  made = true;
  mv::io::Fd to;
  if (Status s = folderBelow(at, name, place, to); !s) return s;
  for (const auto& [item, bytes] : source) {
    if (Status s = writePlainItem(bytes, fromPlace, to.get(), place, item); !s) return s;
    ++copied;
  }
  // The unit's own items, then its folder and the folder's name in the
  // area, put on disk once all are written (nobody restores from the folder
  // before this returns): only what this refresh wrote is flushed, so its
  // time does not depend on what others have written to the file system.
  mv::io::Calls& calls = mv::io::calls();
  for (const auto& entry : source) {
    const std::string& item = entry.first;
    const int fd = calls.openat(to.get(), item.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    const bool synced = fd >= 0 && calls.fsync(fd) == 0;
    const int err = errno;
    if (fd >= 0) (void)calls.close(fd);
    if (!synced) return Status::failure(place + "/" + item + " - CANNOT BE SYNCED: " + why(err));
  }
  for (const int fd : {to.get(), at})
    if (calls.fsync(fd) != 0) return Status::failure(place + " - CANNOT BE SYNCED: " + why(errno));
  return Status::success();
}

std::string packageAreaTouchedBy(const std::string& path) {
  std::shared_ptr<const SiteAreas> site;
  if (Status s = judgedSiteAreas(site); !s || !site) return "THE PACKAGE AREAS, WHICH CANNOT BE JUDGED: " + s.error;
  const std::string place = resolvedPath(path);
  if (place.empty()) return "THE PACKAGE AREAS, WHICH CANNOT BE JUDGED: NO PLACE";
  for (const CompanyAreas& c : site->companies)
    for (std::size_t i = 0; i < kPackageAreas; ++i) {
      const std::string& area = c.places[i];
      if (!area.empty() && (inside(place, area) || inside(area, place)))
        return std::string("THE ") + packageAreaField(static_cast<PackageArea>(i)) + " AREA OF " + c.company;
    }
  return "";
}

}  // namespace host
