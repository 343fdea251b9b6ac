// The package areas and the place of a package folder in them
// (host/package_areas.h).
#include "host/package_areas.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "area_judgement.h"
#include "host/commons.h"
#include "host/fileio.h"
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

// The company whose areas are in force while a PackageAreasOfCompany lives.
std::string& companyInForce() {
  static std::string company;
  return company;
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

// The place in its area, judged against every company's areas as judged:
// never an area, never holding one. The company in force's come first, so
// a refusal names its own area before another's that is the same folder.
Status placeRefusal(const std::string& place, const std::string& resolved, const SiteAreas& site,
                    const CompanyAreas& own) {
  if (resolved.empty()) return Status::failure(place + " - IS NO PLAIN FOLDER");
  const auto holds = [&](const CompanyAreas& c, const std::string& whose) -> Status {
    for (std::size_t i = 0; i < kPackageAreas; ++i)
      if (inside(c.places[i], resolved))
        return Status::failure(place + " - WOULD BE OR HOLD THE " + kRows[i].field + " AREA" + whose);
    return Status::success();
  };
  if (Status s = holds(own, ""); !s) return s;
  for (const CompanyAreas& c : site.companies)
    if (&c != &own)
      if (Status s = holds(c, " OF " + c.company); !s) return s;
  return Status::success();
}

// The judgement of every company's areas and the entry of the company in
// force; a failure when they cannot be read.
Status judgedOwn(std::shared_ptr<const SiteAreas>& site, const CompanyAreas*& own) {
  own = nullptr;
  if (Status s = judgedSiteAreas(site); !s) return s;
  own = site->of(areasCompany());
  if (!own) return Status::failure("THE PACKAGE AREAS OF " + areasCompany() + " WERE NOT JUDGED");
  return Status::success();
}

// The device and inode of the folder `path` opens; false when it does not.
bool folderIdOf(const std::string& path, FolderId& id) {
  const mv::io::Fd at(::open(mv::accountPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!at || ::fstat(at.get(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

// Whether an area whose folder was not there when judged is there now.
bool madeSinceJudged(const CompanyAreas& own) {
  FolderId id;
  for (std::size_t i = 0; i < kPackageAreas; ++i)
    if ((!own.folders[i] || !own.folders[i]->fd) && folderIdOf(own.areas.path[i], id)) return true;
  return false;
}

// Which of `own`'s areas `path` names: the one of that very text, else the
// one whose judged folder it opens. -1 for none.
int areaNamed(const CompanyAreas& own, const std::string& path) {
  for (std::size_t i = 0; i < kPackageAreas; ++i)
    if (!path.empty() && own.areas.path[i] == path) return static_cast<int>(i);
  FolderId id;
  if (path.empty() || !folderIdOf(path, id)) return -1;
  for (std::size_t i = 0; i < kPackageAreas; ++i)
    if (own.folders[i] && own.folders[i]->fd && own.folders[i]->id == id) return static_cast<int>(i);
  return -1;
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

std::string areasCompany() {
  return companyInForce().empty() ? commons().ID_COMPANY.str() : companyInForce();
}

Status packageAreasInForce(PackageAreas& areas) {
  mv::Var parameter;
  if (Status s = readParameter(areasCompany(), parameter); !s) return s;
  areas = packageAreasOf(parameter);
  return Status::success();
}

PackageAreasOfCompany::PackageAreasOfCompany(std::string company) : before_(std::move(companyInForce())) {
  companyInForce() = std::move(company);
}
PackageAreasOfCompany::~PackageAreasOfCompany() { companyInForce() = std::move(before_); }

Status packageAreasJudgedInForce(PackageAreas& areas) {
  std::shared_ptr<const SiteAreas> site;
  const CompanyAreas* own = nullptr;
  if (Status s = judgedOwn(site, own); !s) return s;
  areas = own->areas;
  if (!own->refusal.empty()) return Status::failure(own->refusal);
  return Status::success();
}

std::string packagePathRefusal(PackageArea area, const std::string& path, const std::string& field) {
  std::shared_ptr<const SiteAreas> site;
  const CompanyAreas* own = nullptr;
  if (Status s = judgedOwn(site, own); !s) return field + " - " + path + " " + s.error;
  const std::size_t i = static_cast<std::size_t>(area);
  // The area by its text, or by the folder it opens (a missing area, not
  // opened when judged, by where its path would lead).
  bool leads = !path.empty() && path == own->areas.path[i];
  if (!leads && !path.empty()) {
    FolderId id;
    if (own->folders[i] && own->folders[i]->fd)
      leads = folderIdOf(path, id) && id == own->folders[i]->id;
    else
      leads = !own->places[i].empty() && resolvedPath(path) == own->places[i];
  }
  if (!leads) return field + " - " + path + " IS NOT THE " + packageAreaField(area) + " AREA " + own->areas.path[i];
  if (!own->refusal.empty()) return field + " - " + path + " IS REFUSED: " + own->refusal;
  return "";
}

std::string letGoWorkName(long pid, long n) {
  return std::string(kWorkAside) + "." + std::to_string(pid) + "." + std::to_string(n);
}

std::string AreaFolder::at(const std::string& name) const {
  return "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
}

Status judgedAreaFolder(const std::string& area, AreaFolder& folder) {
  folder = AreaFolder();
  std::shared_ptr<const SiteAreas> site;
  const CompanyAreas* own = nullptr;
  if (Status s = judgedOwn(site, own); !s) return s;
  int i = areaNamed(*own, area);
  // An area whose folder was not there when judged (made since, as a first
  // refresh makes the restore area) is judged afresh, with its folder.
  const auto unopened = [&](int at) {
    return at < 0 || !own->folders[static_cast<std::size_t>(at)] || !own->folders[static_cast<std::size_t>(at)]->fd;
  };
  if (unopened(i) && madeSinceJudged(*own)) {
    judgePackageAreasAfresh();
    if (Status s = judgedOwn(site, own); !s) return s;
    i = areaNamed(*own, area);
  }
  if (i < 0) return Status::failure(area + " - IS NO PACKAGE AREA");
  if (!own->refusal.empty()) return Status::failure(area + " - " + own->refusal);
  const auto& judged = own->folders[static_cast<std::size_t>(i)];
  if (!judged || !judged->fd) return Status::failure(area + " - CANNOT BE READ: " + std::strerror(ENOENT));
  folder.site_ = std::move(site);
  folder.own_ = own;
  folder.fd_ = judged->fd.get();
  folder.kind_ = static_cast<PackageArea>(i);
  folder.path_ = area;
  return Status::success();
}

Status packageFolderIn(const AreaFolder& area, const std::string& name, const std::string& work) {
  if (Status s = nameRefusal(name, work); !s) return s;
  if (!area.site_ || !area.own_ || area.fd_ < 0) return Status::failure(area.path_ + " - IS NO PACKAGE AREA");
  const std::string candidate = area.path_ + "/" + name + work;
  // The place as the judged folder holds it: its name is one plain name,
  // so it is the judged folder's place and that name.
  const std::string& judged = area.own_->places[static_cast<std::size_t>(area.kind_)];
  if (Status s = placeRefusal(candidate, judged.empty() ? judged : judged + "/" + name + work, *area.site_, *area.own_);
      !s)
    return s;
  struct stat st {};
  if (::fstatat(area.fd_, (name + work).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISDIR(st.st_mode)) return Status::failure(candidate + " - IS NO PLAIN FOLDER");
  } else if (errno != ENOENT) {
    return Status::failure(candidate + " - CANNOT BE LOOKED AT: " + std::strerror(errno));
  }
  return Status::success();
}

Status packageFolderPlace(const std::string& area, const std::string& name, std::string& place,
                          const std::string& work) {
  place.clear();
  if (Status s = nameRefusal(name, work); !s) return s;
  AreaFolder folder;
  if (Status s = judgedAreaFolder(area, folder); !s) return s;
  if (Status s = packageFolderIn(folder, name, work); !s) return s;
  place = area + "/" + name + work;
  return Status::success();
}

Status packageNameCheck(const std::string& name) { return nameRefusal(name, ""); }

Status packageFolderNameRefusal(PackageArea kind, const std::string& name) {
  if (Status s = nameRefusal(name, ""); !s) return s;
  std::shared_ptr<const SiteAreas> site;
  const CompanyAreas* own = nullptr;
  if (Status s = judgedOwn(site, own); !s) return s;
  const std::string& judged = own->places[static_cast<std::size_t>(kind)];
  return placeRefusal(own->areas.of(kind) + "/" + name, judged.empty() ? judged : judged + "/" + name, *site, *own);
}

}  // namespace host
