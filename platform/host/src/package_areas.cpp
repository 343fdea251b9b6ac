// The package areas and the place of a package folder in them
// (host/package_areas.h).
#include "host/package_areas.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "host/account.h"
#include "host/commons.h"
#include "host/data_library.h"
#include "host/fileio.h"
#include "host/host_files.h"
#include "host/os.h"
#include "host/paths.h"
#include "mv/files.h"
#include "mv/plain_name.h"

namespace host {
namespace {

struct AreaRow {
  const char* field;
  long position;
  const char* seeded;
};
constexpr AreaRow kRows[kPackageAreas] = {
    {"BCON.SAVE.PATH", 6, "../F.BCON.DATA/SAVE"},
    {"BCON.RELEASE.PATH", 7, "../F.BCON.DATA/RELEASE"},
    {"DL.SAVE.PATH", 8, "../F.DL.DATA"},
    {"DL.RESTORE.PATH", 9, "../F.DL.DATA/DL.RESTORE"},
};
constexpr char kParameterFile[] = "F.BUILD.CONTROL.PARAMETER";

const AreaRow& row(PackageArea a) { return kRows[static_cast<std::size_t>(a)]; }
PackageArea areaAt(std::size_t i) { return static_cast<PackageArea>(i); }

// The company whose areas are in force while a PackageAreasOfCompany lives.
std::string& companyInForce() {
  static std::string company;
  return company;
}

// The installation's own folders of programs and their parts: an area
// there would let a save replace what runs.
std::vector<std::string> installedFolders() {
  std::vector<std::string> out;
  const std::string account = resolvedPath(mv::accountDir(), MissingPath::Nowhere);
  if (account.empty()) return out;
  const auto slash = account.rfind('/');
  const std::string root = slash == 0 ? "" : account.substr(0, slash);
  for (const char* name : {"bin", "lib", "include", "share", "interfaces"})
    out.push_back(resolvedPath(root + "/" + name));
  AccountSettings settings;
  if (readSettings(account, settings))
    for (const std::string* dir : {&settings.binDir, &settings.libDir, &settings.includeDir})
      if (!dir->empty()) out.push_back(resolvedPath(*dir));
  return out;
}

std::string refusal(PackageArea a, const std::string& path, const std::string& reason) {
  return std::string(row(a).field) + " - " + path + " " + reason;
}

// One area alone; `held` read once for all four.
std::string judgeAlone(PackageArea a, const std::string& path, const std::vector<HeldPlace>& held,
                       const std::vector<std::string>& installed) {
  // One path: a field of several values (or marks in one) names no folder.
  if (path.find_first_of("\xFC\xFD\xFE") != std::string::npos) return refusal(a, path, "IS NO ONE PATH");
  const std::string place = resolvedPath(path);
  if (place.empty()) return refusal(a, path, "LEADS NOWHERE");
  if (!insideInstallation(path)) return refusal(a, path, "IS OUTSIDE THE INSTALLATION");
  for (const HeldPlace& h : held) {
    if (h.name == kDlDataPointer || h.name == kDlFromDataPointer) continue;
    if (inside(h.place, place)) return refusal(a, path, "IS OR HOLDS " + h.name);
    if (inside(place, h.place)) return refusal(a, path, "LIES IN " + h.name);
  }
  for (const std::string& folder : installed) {
    if (folder.empty()) continue;
    const std::string name = "THE INSTALLATION'S " + folder.substr(folder.rfind('/') + 1);
    if (inside(folder, place)) return refusal(a, path, "IS OR HOLDS " + name);
    if (inside(place, folder)) return refusal(a, path, "LIES IN " + name);
  }
  return "";
}

// The restore area may lie in the data-library save area: the pack of a
// unit is never the restore area (packageFolderPlace).
bool mayLieIn(PackageArea inner, PackageArea outer) {
  return inner == PackageArea::DlRestore && outer == PackageArea::DlSave;
}

Status readParameter(const std::string& company, mv::Var& parameter) {
  parameter = mv::Var("");
  if (company.empty()) return Status::success();
  const mv::Result r = readRecordForCheck(kParameterFile, company, parameter);
  if (r.outcome == mv::Outcome::NotFound) {
    parameter = mv::Var("");
    return Status::success();
  }
  if (!r) return Status::failure("THE PACKAGE AREAS CANNOT BE READ: " + r.text);
  return Status::success();
}

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool knownWorkName(const std::string& work) {
  if (work.empty() || work == kWorkSaving || work == kWorkAside || work == kWorkNew) return true;
  const std::string prefix = std::string(kWorkAside) + ".";
  if (work.rfind(prefix, 0) != 0) return false;
  const std::string rest = work.substr(prefix.size());
  const auto dot = rest.find('.');
  return dot != std::string::npos && digits(rest.substr(0, dot)) && digits(rest.substr(dot + 1));
}

Status nameRefusal(const std::string& name, const std::string& work) {
  if (!mv::plainName(name)) return Status::failure(name + " - NO PACKAGE FOLDER NAME: NOT ONE PLAIN NAME");
  if (name.front() == '.') return Status::failure(name + " - NO PACKAGE FOLDER NAME: IT BEGINS WITH \".\"");
  if (!knownWorkName(work)) return Status::failure(name + work + " - NO PACKAGE FOLDER NAME: NO WORK NAME");
  return Status::success();
}

// The place in its area, judged against the four: never an area, never
// holding one.
Status placeRefusal(const std::string& place, const PackageAreas& areas) {
  const std::string resolved = resolvedPath(place);
  if (resolved.empty()) return Status::failure(place + " - IS NO PLAIN FOLDER");
  for (std::size_t i = 0; i < kPackageAreas; ++i)
    if (inside(resolvedPath(areas.path[i]), resolved))
      return Status::failure(place + " - WOULD BE OR HOLD THE " + kRows[i].field + " AREA");
  return Status::success();
}

}  // namespace

const char* packageAreaField(PackageArea area) { return row(area).field; }
long packageAreaPosition(PackageArea area) { return row(area).position; }
const char* seededPackageArea(PackageArea area) { return row(area).seeded; }

PackageAreas packageAreasOf(const mv::Var& parameter) {
  PackageAreas areas;
  for (std::size_t i = 0; i < kPackageAreas; ++i) {
    const std::string path = parameter.empty() ? std::string() : parameter.extract(kRows[i].position).str();
    areas.path[i] = path.empty() ? kRows[i].seeded : path;
  }
  return areas;
}

Status packageAreasInForce(PackageAreas& areas) {
  const std::string company = companyInForce().empty() ? commons().ID_COMPANY.str() : companyInForce();
  mv::Var parameter;
  if (Status s = readParameter(company, parameter); !s) return s;
  areas = packageAreasOf(parameter);
  return Status::success();
}

PackageAreasOfCompany::PackageAreasOfCompany(std::string company) : before_(std::move(companyInForce())) {
  companyInForce() = std::move(company);
}
PackageAreasOfCompany::~PackageAreasOfCompany() { companyInForce() = std::move(before_); }

std::string packageAreaRefusal(PackageArea area, const std::string& path) {
  return judgeAlone(area, path, accountFilePlaces(), installedFolders());
}

std::string packageAreasRefusal(const PackageAreas& areas) {
  const std::vector<HeldPlace> held = accountFilePlaces();
  const std::vector<std::string> installed = installedFolders();
  for (std::size_t i = 0; i < kPackageAreas; ++i)
    if (std::string r = judgeAlone(areaAt(i), areas.path[i], held, installed); !r.empty()) return r;
  std::array<std::string, kPackageAreas> places;
  for (std::size_t i = 0; i < kPackageAreas; ++i) places[i] = resolvedPath(areas.path[i]);
  for (std::size_t i = 0; i < kPackageAreas; ++i)
    for (std::size_t j = 0; j < kPackageAreas; ++j) {
      if (i == j) continue;
      const std::string other = std::string("THE ") + kRows[j].field;
      if (places[i] == places[j]) return refusal(areaAt(i), areas.path[i], "IS ALSO " + other);
      if (inside(places[j], places[i]) && !mayLieIn(areaAt(j), areaAt(i)))
        return refusal(areaAt(i), areas.path[i], "HOLDS " + other);
      if (inside(places[i], places[j]) && !mayLieIn(areaAt(i), areaAt(j)))
        return refusal(areaAt(i), areas.path[i], "LIES IN " + other);
    }
  return "";
}

std::string packagePathRefusal(PackageArea area, const std::string& path, const std::string& field) {
  PackageAreas areas;
  if (Status s = packageAreasInForce(areas); !s) return field + " - " + path + " " + s.error;
  const std::string& own = areas.of(area);
  const std::string place = resolvedPath(path);
  if (path.empty() || place.empty() || place != resolvedPath(own))
    return field + " - " + path + " IS NOT THE " + packageAreaField(area) + " AREA " + own;
  if (std::string r = packageAreasRefusal(areas); !r.empty()) return field + " - " + path + " IS REFUSED: " + r;
  return "";
}

std::string letGoWorkName(long pid, long n) {
  return std::string(kWorkAside) + "." + std::to_string(pid) + "." + std::to_string(n);
}

Status packageFolderPlace(const std::string& area, const std::string& name, std::string& place,
                          const std::string& work) {
  place.clear();
  if (Status s = nameRefusal(name, work); !s) return s;
  PackageAreas areas;
  if (Status s = packageAreasInForce(areas); !s) return s;
  const std::string at = resolvedPath(area);
  bool known = false;
  for (const std::string& a : areas.path) known = known || (!at.empty() && at == resolvedPath(a));
  if (!known) return Status::failure(area + " - IS NO PACKAGE AREA");
  if (std::string r = packageAreasRefusal(areas); !r.empty()) return Status::failure(area + " - " + r);
  const std::string candidate = area + "/" + name + work;
  if (Status s = placeRefusal(candidate, areas); !s) return s;
  struct stat st {};
  if (::lstat(mv::accountPath(candidate).c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return Status::failure(candidate + " - IS NO PLAIN FOLDER");
  } else if (errno != ENOENT) {
    return Status::failure(candidate + " - CANNOT BE LOOKED AT: " + std::strerror(errno));
  }
  place = candidate;
  return Status::success();
}

Status packageNameCheck(const std::string& name) { return nameRefusal(name, ""); }

Status packageFolderNameRefusal(PackageArea kind, const std::string& name) {
  if (Status s = nameRefusal(name, ""); !s) return s;
  PackageAreas areas;
  if (Status s = packageAreasInForce(areas); !s) return s;
  return placeRefusal(areas.of(kind) + "/" + name, areas);
}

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

// One item of `from` copied into `to` as a new file.
Status copyPlainItem(int from, const std::string& fromPlace, int to, const std::string& toPlace,
                     const std::string& item, std::map<std::string, std::string>* kept) {
  const std::string target = toPlace + "/" + item;
  std::string bytes;
  bool missing = false;
  if (Status s = readPlainItem(from, fromPlace, item, bytes, missing); !s) return s;
  mv::io::Fd out = mv::io::Fd::openAt(to, item, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (!out) return Status::failure(target + " - CANNOT BE WRITTEN: " + why(errno));
  mv::Result r = mv::io::writeAll(out.get(), bytes, target);
  if (r) r = mv::io::syncFile(out.get(), target);
  if (r) r = out.close(target);
  if (!r) return Status::failure(target + " - CANNOT BE WRITTEN: " + why(r));
  if (kept) (*kept)[item] = std::move(bytes);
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
  if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return PlainItem::NoPlainFile;
  if (mv::Result r = mv::io::readAll(in.get(), path, [&](std::string_view piece) { bytes.append(piece); }); !r) {
    bytes.clear();
    failure = r;
    return PlainItem::Unreadable;
  }
  return PlainItem::Read;
}

Status readPlainItem(int from, const std::string& fromPlace, const std::string& item, std::string& bytes,
                     bool& missing) {
  const std::string source = fromPlace + "/" + item;
  mv::Result failure;
  const PlainItem read = readPlainItemBytes(from, item, source, bytes, failure);
  missing = read == PlainItem::Missing;
  switch (read) {
    case PlainItem::Read: return Status::success();
    case PlainItem::NoPlainFile: return Status::failure(source + " - IS NO PLAIN FILE");
    case PlainItem::Missing: return Status::failure(source + " - CANNOT BE READ: " + why(ENOENT));
    case PlainItem::Unreadable: break;
  }
  return Status::failure(source + " - CANNOT BE READ: " + why(failure));
}

Status openAreaFolder(const std::string& area, const std::vector<std::string>& names, const std::string& place,
                      mv::io::Fd& folder, bool* absent) {
  if (absent) *absent = false;
  folder = mv::io::Fd::open(mv::accountPath(area), O_RDONLY | O_DIRECTORY);
  if (!folder) return Status::failure(area + " - CANNOT BE READ: " + why(errno));
  for (const std::string& name : names) {
    mv::io::Fd below;
    if (Status s = folderBelow(folder.get(), name, place, below, absent); !s) return s;
    folder = std::move(below);
  }
  return Status::success();
}

Status copyPlainFolderAfresh(int from, const std::string& fromPlace, const std::string& area, const std::string& name,
                             bool& made, long& copied, std::map<std::string, std::string>* items) {
  if (items) items->clear();
  made = false;
  copied = 0;
  const std::string place = area + "/" + name;
  mv::io::Fd at;
  if (Status s = openAreaFolder(area, {}, area, at); !s) return s;
  if (const int err = mv::io::removeTree(at.get(), name); err != 0 && err != ENOENT)
    return Status::failure(place + " - CANNOT BE REMOVED: " + why(err));
  if (mv::io::calls().mkdirat(at.get(), name.c_str(), 0777) != 0) {
    if (errno == EEXIST) return Status::failure(place + " - WAS MADE AGAIN BY ANOTHER PROCESS WHILE IT WAS REFRESHED");
    return Status::failure(place + " - CANNOT BE MADE: " + why(errno));
  }
  made = true;
  mv::io::Fd to;
  if (Status s = folderBelow(at.get(), name, place, to); !s) return s;
  std::vector<mv::io::FolderEntry> entries;
  if (mv::io::calls().listFolder(from, entries) != 0)
    return Status::failure(fromPlace + " - CANNOT BE READ: " + why(errno));
  for (const mv::io::FolderEntry& e : entries) {
    if (Status s = copyPlainItem(from, fromPlace, to.get(), place, e.name, items); !s) return s;
    ++copied;
  }
  if (mv::Result r = mv::io::syncFile(to.get(), place); !r)
    return Status::failure(place + " - CANNOT BE SYNCED: " + why(r));
  if (mv::Result r = mv::io::syncFile(at.get(), area); !r) return Status::failure(area + " - CANNOT BE SYNCED: " + why(r));
  return Status::success();
}

}  // namespace host
