// The judgement of the package areas: each alone, a company's four
// together, and every company's against every other's (host/package_areas.h,
// area_judgement.h).
#include "area_judgement.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "host/account.h"
#include "host/data_library_pointers.h"
#include "host/fileio.h"
#include "host/host_files.h"
#include "host/os.h"
#include "host/paths.h"
#include "mv/files.h"
#include "mv/process_state.h"

namespace host {
namespace {

constexpr char kParameterFile[] = "F.BUILD.CONTROL.PARAMETER";
constexpr char kCompanyFile[] = "F.COMPANY";

std::atomic<std::uint64_t> g_walks{0};

PackageArea areaAt(std::size_t i) { return static_cast<PackageArea>(i); }

std::string refusal(PackageArea a, const std::string& path, const std::string& reason) {
  return std::string(packageAreaField(a)) + " - " + path + " " + reason;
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

// What an area must keep clear of besides the other areas: every file of
// the account and the installation's programs. Gathering them resolves
// every file the account names, so it is done once per judgement.
struct Surroundings {
  std::vector<HeldPlace> held;
  std::vector<std::string> installed;
};

Surroundings walkSurroundings() {
  g_walks.fetch_add(1, std::memory_order_relaxed);
  // Most files of the account lie in a few folders: each folder's links
  // are followed once for the walk.
  const ResolvedFolders once;
  return {accountFilePlaces(), installedFolders()};
}

// A path as its text says, from the account: "." and ".." taken as
// written, no link followed.
std::vector<std::string> writtenParts(const std::string& path) {
  std::vector<std::string> parts;
  const std::string whole = mv::accountPath(path);
  std::size_t at = 0;
  while (at <= whole.size()) {
    const std::size_t slash = std::min(whole.find('/', at), whole.size());
    const std::string part = whole.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "/" + parts[i];
  return out.empty() ? "/" : out;
}

std::string writtenPlace(const std::string& path) {
  const std::vector<std::string> parts = writtenParts(path);
  return joined(parts, parts.size());
}

// The folders a path names before its last part, each as its text says
// and as it resolves: an area is judged by what it runs through as well
// as by where it leads, since a link below another area (or a file of the
// account) can be re-pointed by whoever may write there.
std::vector<std::string> throughFolders(const std::string& path) {
  std::vector<std::string> out;
  std::string text = path;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::vector<std::string> names;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t slash = std::min(text.find('/', at), text.size());
    names.push_back(text.substr(at, slash - at));
    at = slash + 1;
  }
  std::string written;
  for (std::size_t k = 0; k + 1 < names.size(); ++k) {
    written += (k == 0 ? "" : "/") + names[k];
    if (names[k].empty() || names[k] == ".") continue;
    out.push_back(writtenPlace(written));
    if (std::string resolved = resolvedPath(written); !resolved.empty()) out.push_back(std::move(resolved));
  }
  return out;
}

bool runsThrough(const std::vector<std::string>& through, const std::string& folder) {
  if (folder.empty()) return false;
  for (const std::string& f : through)
    if (inside(f, folder)) return true;
  return false;
}

// The folder of an area as judged: opened once, its descriptor kept, its
// place read from that descriptor (not by following the path's links).
struct Opened {
  std::shared_ptr<const JudgedFolder> folder;
  std::string place;
};

Opened openFolder(const std::string& path) {
  Opened o;
  auto f = std::make_shared<JudgedFolder>();
  f->fd = mv::io::Fd(::open(mv::accountPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (f->fd && ::fstat(f->fd.get(), &st) == 0) {
    f->id = {st.st_dev, st.st_ino};
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(f->fd.get());
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buf) o.place.assign(buf, static_cast<std::size_t>(n));
  } else {
    f->fd = mv::io::Fd();
  }
  if (o.place.empty()) o.place = resolvedPath(path);
  o.folder = std::move(f);
  return o;
}

std::string judgeAlone(PackageArea a, const std::string& path, const std::string& place,
                       const Surroundings& around) {
  // One path: a field of several values (or marks in one) names no folder.
  if (path.find_first_of("\xFC\xFD\xFE") != std::string::npos) return refusal(a, path, "IS NO ONE PATH");
  if (place.empty()) return refusal(a, path, "LEADS NOWHERE");
  if (!insideInstallation(path)) return refusal(a, path, "IS OUTSIDE THE INSTALLATION");
  const std::vector<std::string> through = throughFolders(path);
  for (const HeldPlace& h : around.held) {
    if (h.name == kDlDataPointer || h.name == kDlFromDataPointer) continue;
    if (inside(h.place, place)) return refusal(a, path, "IS OR HOLDS " + h.name);
    if (inside(place, h.place)) return refusal(a, path, "LIES IN " + h.name);
    if (runsThrough(through, h.place)) return refusal(a, path, "RUNS THROUGH " + h.name);
  }
  for (const std::string& folder : around.installed) {
    if (folder.empty()) continue;
    const std::string name = "THE INSTALLATION'S " + folder.substr(folder.rfind('/') + 1);
    if (inside(folder, place)) return refusal(a, path, "IS OR HOLDS " + name);
    if (inside(place, folder)) return refusal(a, path, "LIES IN " + name);
  }
  return "";
}

// The restore area may lie in a data-library save area: the pack of a unit
// is never a restore area (packageFolderPlace, against every company's).
bool mayLieIn(PackageArea inner, PackageArea outer) {
  return inner == PackageArea::DlRestore && outer == PackageArea::DlSave;
}

std::array<std::string, kPackageAreas> placesOf(const PackageAreas& areas) {
  std::array<std::string, kPackageAreas> places;
  for (std::size_t i = 0; i < kPackageAreas; ++i) places[i] = resolvedPath(areas.path[i]);
  return places;
}

// Whether `path` (area `a`) runs through area `b`, at `place` as judged
// and `written` as its own path says.
bool throughArea(PackageArea a, const std::vector<std::string>& through, PackageArea b, const std::string& place,
                 const std::string& path) {
  if (mayLieIn(a, b)) return false;
  return runsThrough(through, place) || runsThrough(through, writtenPlace(path));
}

// A company's four: each alone, then against each other.
std::string judgeOwn(const PackageAreas& areas, const std::array<std::string, kPackageAreas>& places,
                     const Surroundings& around) {
  for (std::size_t i = 0; i < kPackageAreas; ++i)
    if (std::string r = judgeAlone(areaAt(i), areas.path[i], places[i], around); !r.empty()) return r;
  for (std::size_t i = 0; i < kPackageAreas; ++i) {
    const std::vector<std::string> through = throughFolders(areas.path[i]);
    for (std::size_t j = 0; j < kPackageAreas; ++j) {
      if (i == j) continue;
      const std::string other = std::string("THE ") + packageAreaField(areaAt(j));
      if (places[i] == places[j]) return refusal(areaAt(i), areas.path[i], "IS ALSO " + other);
      if (inside(places[j], places[i]) && !mayLieIn(areaAt(j), areaAt(i)))
        return refusal(areaAt(i), areas.path[i], "HOLDS " + other);
      if (inside(places[i], places[j]) && !mayLieIn(areaAt(i), areaAt(j)))
        return refusal(areaAt(i), areas.path[i], "LIES IN " + other);
      if (throughArea(areaAt(i), through, areaAt(j), places[j], areas.path[j]))
        return refusal(areaAt(i), areas.path[i], "RUNS THROUGH " + other);
    }
  }
  return "";
}

// One area of a company against one of another company: areas of one kind
// may be the very same folder, never one inside the other; of two kinds
// never the same, nor one inside the other but for a restore area in a
// data-library save area.
std::string judgeAcross(PackageArea a, const std::string& path, const std::string& place, PackageArea b,
                        const std::string& theirs, const std::string& company) {
  if (place.empty() || theirs.empty()) return "";
  const std::string other = std::string("THE ") + packageAreaField(b) + " OF " + company;
  if (place == theirs) return a == b ? "" : refusal(a, path, "IS " + other);
  if (inside(place, theirs) && !mayLieIn(a, b)) return refusal(a, path, "LIES IN " + other);
  if (inside(theirs, place) && !mayLieIn(b, a)) return refusal(a, path, "HOLDS " + other);
  return "";
}

std::string judgeAgainst(const PackageAreas& areas, const std::array<std::string, kPackageAreas>& places,
                         const CompanyAreas& other) {
  for (std::size_t i = 0; i < kPackageAreas; ++i) {
    const std::vector<std::string> through = throughFolders(areas.path[i]);
    for (std::size_t j = 0; j < kPackageAreas; ++j) {
      if (std::string r = judgeAcross(areaAt(i), areas.path[i], places[i], areaAt(j), other.places[j], other.company);
          !r.empty())
        return r;
      if (throughArea(areaAt(i), through, areaAt(j), other.places[j], other.areas.path[j]))
        return refusal(areaAt(i), areas.path[i],
                       std::string("RUNS THROUGH THE ") + packageAreaField(areaAt(j)) + " OF " + other.company);
    }
  }
  return "";
}

// The ids (and, when asked, the records) of a host file, for a judgement
// that rests on them: none when the file is not there; a file that is there
// and cannot be read fails.
Status readWhole(std::string_view name, bool records, std::vector<std::pair<std::string, std::string>>& out) {
  out.clear();
  mv::File f;
  mv::Result why;
  if (Status s = openHostFile(name, f, nullptr, &why); !s) {
    if (why.ok() || why.sysErrno == ENOENT) return Status::success();
    return Status::failure("UNABLE TO OPEN " + std::string(name) + ": " + failureCause(why));
  }
  if (f.kind() != mv::FileKind::Hashed)
    return Status::failure("UNABLE TO READ " + std::string(name) + ": " + std::strerror(EISDIR));
  mv::Result r;
  if (records) {
    r = f.forEach([&](std::string_view id, std::string_view rec) {
      out.emplace_back(std::string(id), std::string(rec));
      return true;
    });
  } else {
    std::vector<std::string> ids;
    r = f.selectIds(ids);
    for (std::string& id : ids) out.emplace_back(std::move(id), std::string());
  }
  if (!r) return Status::failure("UNABLE TO READ " + std::string(name) + ": " + failureCause(r));
  return Status::success();
}

// Every company's areas as they take effect: each company of F.COMPANY,
// each with a live parameter record and the company in force, its record's
// areas or the seeded ones.
using SiteKey = std::vector<std::pair<std::string, PackageAreas>>;

Status readSite(SiteKey& site) {
  site.clear();
  std::vector<std::pair<std::string, std::string>> companies, parameters;
  Status s = readWhole(kCompanyFile, false, companies);
  if (s) s = readWhole(kParameterFile, true, parameters);
  if (!s) return Status::failure("THE PACKAGE AREAS CANNOT BE READ: " + s.error);
  std::map<std::string, PackageAreas> byCompany;
  for (const auto& [id, unused] : companies) byCompany[id] = packageAreasOf(mv::Var(""));
  for (const auto& [id, record] : parameters) byCompany[id] = packageAreasOf(mv::Var(record));
  byCompany.try_emplace(areasCompany(), packageAreasOf(mv::Var("")));
  site.assign(byCompany.begin(), byCompany.end());
  return Status::success();
}

std::shared_ptr<const SiteAreas> judgeSite(const SiteKey& key) {
  // The areas' paths and the folders on them share their first folders:
  // each folder's links are followed once for the judgement.
  const ResolvedFolders once;
  auto site = std::make_shared<SiteAreas>();
  const Surroundings around = walkSurroundings();
  // Companies share folders (the seeded areas): each path opened once.
  std::map<std::string, Opened> opened;
  for (const auto& [company, areas] : key) {
    CompanyAreas& c = site->companies.emplace_back();
    c.company = company;
    c.areas = areas;
    for (std::size_t i = 0; i < kPackageAreas; ++i) {
      auto at = opened.find(areas.path[i]);
      if (at == opened.end()) at = opened.emplace(areas.path[i], openFolder(areas.path[i])).first;
      c.folders[i] = at->second.folder;
      c.places[i] = at->second.place;
    }
    c.refusal = judgeOwn(c.areas, c.places, around);
  }
  for (CompanyAreas& c : site->companies)
    for (const CompanyAreas& other : site->companies) {
      if (!c.refusal.empty()) break;
      if (&other != &c) c.refusal = judgeAgainst(c.areas, c.places, other);
    }
  return site;
}

struct Kept {
  std::string account;
  SiteKey key;
  std::shared_ptr<const SiteAreas> site;
};

Kept& kept() {
  static Kept k;
  return k;
}

// A process reset (mv/process_state.h) forgets the judgement, as a new
// process would not have made it.
const bool kResetWithTheProcess = (mv::addProcessReset([] { kept() = Kept{}; }), true);

}  // namespace

const CompanyAreas* SiteAreas::of(const std::string& company) const {
  for (const CompanyAreas& c : companies)
    if (c.company == company) return &c;
  return nullptr;
}

Status judgedSiteAreas(std::shared_ptr<const SiteAreas>& site) {
  site.reset();
  SiteKey key;
  if (Status s = readSite(key); !s) return s;
  Kept& k = kept();
  const std::string account = mv::accountDir();
  if (!k.site || k.account != account || k.key != key) {
    k.site = judgeSite(key);
    k.account = account;
    k.key = std::move(key);
  }
  site = k.site;
  return Status::success();
}

void judgePackageAreasAfresh() { kept().site.reset(); }

std::uint64_t packageAreaWalks() { return g_walks.load(std::memory_order_relaxed); }

std::string packageAreaRefusal(const std::string& company, PackageArea area, const std::string& path) {
  const ResolvedFolders once;
  SiteKey key;
  if (Status s = readSite(key); !s) return refusal(area, path, s.error);
  const std::string place = resolvedPath(path);
  if (std::string r = judgeAlone(area, path, place, walkSurroundings()); !r.empty()) return r;
  const std::vector<std::string> through = throughFolders(path);
  for (const auto& [other, areas] : key) {
    // The company's own four are judged together at the commit.
    if (other == company) continue;
    const auto theirs = placesOf(areas);
    for (std::size_t j = 0; j < kPackageAreas; ++j) {
      if (std::string r = judgeAcross(area, path, place, areaAt(j), theirs[j], other); !r.empty()) return r;
      if (throughArea(area, through, areaAt(j), theirs[j], areas.path[j]))
        return refusal(area, path,
                       std::string("RUNS THROUGH THE ") + packageAreaField(areaAt(j)) + " OF " + other);
    }
  }
  return "";
}

std::string packageAreasRefusal(const std::string& company, const PackageAreas& areas) {
  const ResolvedFolders once;
  SiteKey key;
  if (Status s = readSite(key); !s) return refusal(PackageArea::BconSave, areas.path[0], s.error);
  const auto places = placesOf(areas);
  if (std::string r = judgeOwn(areas, places, walkSurroundings()); !r.empty()) return r;
  for (const auto& [id, theirs] : key) {
    if (id == company) continue;
    CompanyAreas other;
    other.company = id;
    other.areas = theirs;
    other.places = placesOf(theirs);
    if (std::string r = judgeAgainst(areas, places, other); !r.empty()) return r;
  }
  return "";
}

}  // namespace host
