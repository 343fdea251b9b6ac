// DL.DEFINE.RUN and DL.PARAMETER.RUN: data-library packs (host/data_library.h).
#include "host/data_library.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/account.h"
#include "host/apps.h"
#include "host/commons.h"
#include "host/control_fields.h"
#include "host/company.h"
#include "host/fileio.h"
#include "host/host_files.h"
#include "host/ofs.h"
#include "host/os.h"
#include "host/package_areas.h"
#include "host/paths.h"
#include "host/template.h"
#include "host/users.h"
#include "data_library_internal.h"
#include "private_notes.h"
#include "mv/calls.h"
#include "mv/commons.h"
#include "mv/files.h"
#include "mv/io.h"
#include "mv/plain_name.h"
#include "mv/terminal.h"

namespace host {
namespace {

// The toolkit's common and the slot of its data-library save path, read by
// name so the host needs no toolkit header.
constexpr char kToolkitCommon[] = "NUVANTIS_COMMON";
constexpr std::size_t kToolkitDlSavePathSlot = 28;

// A byte a pack item name keeps as it is; every other is written "%XX".
// The pack's encoding, fixed by the packs already saved: no name rule.
bool safeByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

std::string escapeName(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (safeByte(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A pack being made: "~" is in no unit name.
constexpr char kBuildingSuffix[] = "~NEW";

// One name a folder may be made of, never a way out of its area.
Status checkUnitName(const std::string& id) {
  if (id.empty() || id == "." || id == "..") return Status::failure("DL.DEFINE ID MISSING OR INVALID");
  if (!mv::plainName(id)) return Status::failure("DL.DEFINE ID " + id + " IS NOT A PLAIN NAME");
  return Status::success();
}

std::string pointerPath(const char* pointer) {
  mv::FileLocation loc;
  if (!mv::locateFile(pointer, loc).ok() || !loc.fromVoc) return "";
  return loc.dataPath;
}

std::string saveArea() {
  if (mv::Common* c = mv::findCommon(kToolkitCommon);
      c && c->slots() > kToolkitDlSavePathSlot && !c->isDim(kToolkitDlSavePathSlot)) {
    const mv::Var& path = c->slot(kToolkitDlSavePathSlot);
    if (path.assigned() && !path.empty()) return mv::accountPath(path.str());
  }
  return pointerPath(kDlDataPointer);
}

bool isProgramFile(const std::string& name) {
  const auto endsWith = [&](const char* tail) {
    const std::string t(tail);
    return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
  };
  return endsWith("BP") || endsWith("BP1") || endsWith("BP2");
}

// The package's program files, as the engine around DL.DEFINE.RUN handed
// them in.
std::vector<std::string> packagePrograms() {
  std::vector<std::string> out;
  mv::Common* c = mv::findCommon(kDlPackCommon);
  if (!c || c->slots() < 1 || c->isDim(0)) return out;
  const mv::Var& files = c->slot(0);
  if (!files.assigned()) return out;
  for (long v = 1, n = files.empty() ? 0 : files.dcount(std::string(1, mv::kValueMark)); v <= n; ++v)
    if (std::string f = files.extract(1, v).str(); !f.empty()) out.push_back(std::move(f));
  return out;
}

// "F." and each company's "F<mnemonic>.": the ways to name a file other
// than by its application.
std::vector<std::string> filePrefixes() {
  std::vector<std::string> out{"F."};
  mv::Var ids;
  if (!cacheRead("F.COMPANY", mv::Var("SelectIDs"), ids).ok()) return out;
  for (long i = 1, n = ids.empty() ? 0 : ids.dcount(std::string(1, mv::kFieldMark)); i <= n; ++i) {
    mv::Var company;
    if (!cacheRead("F.COMPANY", ids.extract(i), company).ok()) continue;
    if (const std::string m = company.extract(kCompanyMnemonic).str(); !m.empty()) out.push_back("F" + m + ".");
  }
  return out;
}

// A name that could never be a bare application name: a stage or history
// file ("$"), a path, or a name with "F." or a company's prefix.
bool namesAnotherWay(const std::string& name) {
  if (name.find('$') != std::string::npos || name.find('/') != std::string::npos ||
      name.find("..") != std::string::npos)
    return true;
  for (const std::string& prefix : filePrefixes())
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// The name without its "F." or company prefix (the longest that fits), or
// "" when it has none.
std::string withoutFilePrefix(const std::string& name) {
  std::size_t cut = 0;
  for (const std::string& prefix : filePrefixes())
    if (name.size() > prefix.size() && name.rfind(prefix, 0) == 0) cut = std::max(cut, prefix.size());
  return cut ? name.substr(cut) : std::string();
}

// The places the account's files hold, read once per judgement of a
// definition and only when a name opens.
struct Places {
  const std::vector<HeldPlace>& held() {
    if (!read) {
      all = accountFilePlaces();
      account = resolvedPath(mv::accountDir(), MissingPath::Nowhere);
      read = true;
    }
    return all;
  }
  bool read = false;
  std::vector<HeldPlace> all;
  std::string account;
};

// Whether the file opened under `own` is its own: it lies strictly inside
// the account, and no other file of the account is, holds or lies in its
// place - except another name leading to this very file when the file lies
// under its own name and that other name's does not (an alias or a link,
// refused when that name is read).
bool ownFile(const std::string& own, Places& places) {
  mv::FileLocation at;
  if (!mv::locateFile(own, at)) return false;
  const std::string place = resolvedPath(at.dataPath, MissingPath::Nowhere);
  const std::vector<HeldPlace>& held = places.held();
  const std::string& account = places.account;
  if (place.empty() || account.empty() || place == account || !inside(place, account)) return false;
  const auto underItsName = [&](const std::string& name, const std::string& p) { return p == account + "/" + name; };
  const bool underOwnName = underItsName(own, place);
  for (const HeldPlace& h : held) {
    if (h.name == own || !(inside(h.place, place) || inside(place, h.place))) continue;
    if (underOwnName && h.place == place && !underItsName(h.name, h.place)) continue;
    return false;
  }
  return true;
}

// A file name as a definition lists it, with the "F." of a logical name
// dropped, for comparing with application names.
std::string bareName(const std::string& name) { return name.rfind("F.", 0) == 0 ? name.substr(2) : name; }

// The refusals older than the two forms, kept for the names they name: a
// path, and what the judgement says no pack writes for anyone (the table's
// rows: the account's settings, its private area among them, the sign-on
// names, the counters), asked of the application the name opens and of the
// name itself.
std::string namedRefusal(const std::string& name) {
  if (Status s = checkFileName(name); !s) return name + " - " + s.error;
  if (name.find('/') != std::string::npos || name.find("..") != std::string::npos)
    return name + " - A PATH IS NO FILE OF A PACK";
  const std::string own = name.rfind(".nuv", 0) == 0 ? std::string(kSettingsFile) : bareName(name);
  for (const std::string& application : {applicationOf(name), own}) {
    if (application.empty()) continue;
    ChangeToJudge c;
    c.application = application;
    c.moment = Moment::Restore;
    c.shell = true;  // what no operator's pack writes
    if (const Judgement j = judgeChange(c); j.verdict == Verdict::Refuse) return name + " - " + j.text.str();
  }
  return "";
}

PackFileReading readPackFileName(const std::string& name, const std::vector<std::string>& programFiles,
                                 Places& places) {
  PackFileReading r;
  PackFile& f = r.file;
  f.name = name;
  const std::string refusal = name + " - " + kPackNamesOnlyByApplication;
  r.refusal = namedRefusal(name);
  if (Status s = checkFileName(name); !s) {
    r.outcome = PackFileReading::Outcome::DoesNotOpen;
    r.error = "F." + name + " - INVALID FILE NAME";
    return r;
  }
  const bool program =
      isProgramFile(name) || std::find(programFiles.begin(), programFiles.end(), name) != programFiles.end();
  if (program) {
    f.form = PackFile::Form::Program;
    f.liveName = name;
    // A program file is a folder of sources of its own: never a name that
    // reads another way, a file the table gives a stage (the VOC, a host
    // file), nor a folder set aside for OFS requests.
    if (r.refusal.empty() &&
        (namesAnotherWay(name) || controlStageOf(name) != ControlStage::Outside || isOfsFolder(name)))
      r.refusal = refusal;
    if (!mv::openFile(name, f.live).ok()) {
      r.outcome = PackFileReading::Outcome::DoesNotOpen;
      r.error = name + " - INVALID FILE NAME";
      return r;
    }
  } else {
    f.form = PackFile::Form::DataFile;
    if (r.refusal.empty() && namesAnotherWay(name)) {
      r.refusal = refusal;
      r.bareName = withoutFilePrefix(name);
    }
    std::string physical;
    if (!openHostFile("F." + name, f.live, &physical).ok()) {
      // A file known by that name itself (a folder such as NUV.OFS.IN, the
      // VOC) is no application's; a name that opens nowhere may still be
      // given a file by the release (a VOC pointer), and is read again then.
      mv::File other;
      if (r.refusal.empty() && mv::openFile(name, other).ok()) r.refusal = refusal;
      r.outcome = PackFileReading::Outcome::DoesNotOpen;
      r.error = "F." + name + " - INVALID FILE NAME";
      return r;
    }
    f.liveName = physical;
    mv::Var control;
    const Status known = cacheRead("F.FILE.CONTROL", mv::Var(name), control);
    if (!known && known.error != kRecordNotFound) {
      r.outcome = PackFileReading::Outcome::Refused;
      r.error = r.refusal = "F.FILE.CONTROL " + name + " - " + known.error;
      return r;
    }
    if (known) {
      f.form = PackFile::Form::Application;
      const NauFile nau = unauthorisedFileOf(name);
      if (nau == NauFile::Unreadable) {
        r.outcome = PackFileReading::Outcome::Refused;
        r.error = r.refusal = name + " - " + kFileControlUnreadable;
        return r;
      }
      if (nau == NauFile::Kept) {
        std::string stage;
        if (!openHostFile("F." + name + "$NAU", f.stage, &stage).ok()) {
          r.outcome = PackFileReading::Outcome::Refused;
          r.error = r.refusal = "F." + name + "$NAU - INVALID FILE NAME";
          return r;
        }
        f.stageName = stage;
      }
    }
  }
  if (r.refusal.empty() && (!ownFile(f.liveName, places) || (!f.stageName.empty() && !ownFile(f.stageName, places))))
    r.refusal = refusal;
  if (!r.refusal.empty()) {
    r.outcome = PackFileReading::Outcome::Refused;
    r.error = r.refusal;
    return r;
  }
  r.outcome = PackFileReading::Outcome::Accepted;
  return r;
}

void report(const std::string& line) { mv::crt(mv::Var(line)); }

// The data-library save area in force, as judged, where the toolkit's path
// or F.DL.DATA leads: the pack is made, renamed and removed only through
// the judged folder.
Status judgedSaveArea(const std::string& area, AreaFolder& folder) {
  PackageAreas areas;
  if (Status s = packageAreasInForce(areas); !s) return s;
  const Status judged = judgedAreaFolder(area, folder);
  if (judged && folder.kind() == PackageArea::DlSave) return judged;
  if (!judged && judged.error != area + " - IS NO PACKAGE AREA") return judged;
  return Status::failure(area + " - IS NOT THE " + std::string(packageAreaField(PackageArea::DlSave)) + " AREA " +
                         areas.of(PackageArea::DlSave));
}

// A unit's folder where F.DL.FROM.DATA leads, which must be the restore
// area in force: a pointer the release did not write reads nothing.
Status restoreFolder(const std::string& area, const std::string& unit, std::string& folder) {
  PackageAreas areas;
  if (Status s = packageAreasInForce(areas); !s) return s;
  if (resolvedPath(area) != resolvedPath(areas.of(PackageArea::DlRestore)))
    return Status::failure(std::string(kDlFromDataPointer) + " - " + area + " IS NOT THE " +
                           packageAreaField(PackageArea::DlRestore) + " AREA " + areas.of(PackageArea::DlRestore));
  return packageFolderPlace(area, unit, folder);
}

// `name` of the judged area removed with all it holds, when it is there
// (a link there removed itself, never what it leads to).
Status removeIfThere(const AreaFolder& area, const std::string& name) {
  if (const int err = mv::io::removeTree(area.fd(), name); err != 0 && err != ENOENT)
    return Status::failure("UNABLE TO REMOVE " + area.path() + "/" + name + " " + std::strerror(err));
  return Status::success();
}

// `name` of the judged area made anew.
Status freshFolder(const AreaFolder& area, const std::string& name) {
  if (Status s = removeIfThere(area, name); !s) return s;
  if (mv::io::calls().mkdirat(area.fd(), name.c_str(), 0777) != 0)
    return Status::failure("UNABLE TO CREATE " + area.path() + "/" + name + " " + std::strerror(errno));
  return Status::success();
}

mv::Var joinLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) {
    if (!s.empty()) s += mv::kFieldMark;
    s += l;
  }
  return mv::Var(std::move(s));
}

// The record status of an application's record, and the operator who
// restored it as its inputter: false, and the record untouched, when the
// layout says no inputter field (nothing may wait in "$NAU" in another's
// name).
bool markUnauthorised(Layouts& layouts, const mv::Var& stamp, const std::string& application, mv::Var& rec) {
  const mv::Var* v = layouts.lastField(application);
  if (!v) return false;
  const long inputter = auditField(*v, Audit::Inputter);
  if (!inputter) return false;
  if (const long f = auditField(*v, Audit::RecordStatus)) rec.replace(f, mv::Var(kStatusInau));
  rec.replace(inputter, stamp);
  return true;
}

// A record restored straight into the live file of an application whose
// records run as a user (EB.PHANTOM, MAINLINE.CONTROL, BUILD.CONTROL: those
// a user without the shell may change) is written at once by the operator
// who restored it: he is its inputter and its authoriser, whatever stamps
// the pack held (a stamp the pack carried would let the record run as the
// user it names, and a record without stamps counts as the installation's
// own). Other files keep the record as the pack holds it.
void stampWrittenAtOnce(Layouts& layouts, const mv::Var& stamp, const std::string& application, mv::Var& rec) {
  const ControlStage stage = controlStageOf(application);
  if (stage != ControlStage::AtOnce && stage != ControlStage::Unauthorised) return;
  const mv::Var* v = layouts.lastField(application);
  if (!v) return;
  if (const long f = auditField(*v, Audit::Inputter)) rec.replace(f, stamp);
  if (const long f = auditField(*v, Audit::Authoriser)) rec.replace(f, stamp);
}

using Readings = std::map<std::string, PackFileReading>;

// Each file of the definition read once; the first that is refused, or
// that does not open and never could, refuses them all.
Status readPackFiles(const std::vector<Entry>& entries, const std::vector<std::string>& programFiles, Readings& out) {
  Places places;
  for (const Entry& e : entries) {
    if (out.count(e.file)) continue;
    PackFileReading r = readPackFileName(e.file, programFiles, places);
    if (r.outcome == PackFileReading::Outcome::Refused) return Status::failure(r.error);
    if (!r.refusal.empty()) return Status::failure(r.refusal);
    out.emplace(e.file, std::move(r));
  }
  return Status::success();
}

constexpr char kItemNoPlainFile[] = "IS NO PLAIN FILE IN THE PACK";

using Items = std::map<std::string, mv::Var>;

// The pack folder `<area>/<unit>` open in `folder` when it is a folder and
// no link, opened below its area as the areas' judgement opened it (never
// by the area's path again); its items are read from that folder.
// `absent`, when given, tells a folder that is not there from one that
// cannot be read.
Status packFolderAt(const std::string& packFolder, std::string& at, mv::io::Fd& folder, bool* absent = nullptr) {
  at = mv::accountPath(packFolder);
  if (absent) *absent = false;
  const std::size_t slash = packFolder.rfind('/');
  if (slash == std::string::npos)
    return Status::failure("PACK FOLDER " + packFolder + " CANNOT BE READ: " + std::strerror(ENOTDIR));
  bool missing = false;
  if (Status s = openAreaFolder(packFolder.substr(0, slash), {packFolder.substr(slash + 1)}, packFolder, folder, &missing);
      !s) {
    if (absent) *absent = missing;
    return Status::failure("PACK FOLDER " + packFolder + " CANNOT BE READ: " + (missing ? std::strerror(ENOENT) : s.error));
  }
  return Status::success();
}

// The pack's items the definition lists, read once for both the judgement
// and the write (readPlainItem). An item the pack does not hold is absent;
// one that is there and cannot be read, or is no plain file, refuses the
// pack.
// With `copied` (the items the refresh wrote) the items are taken from it,
// each moved out (the copy is the restore's own), never read again from the
// folder.
Status readPackItems(const std::string& packFolder, const std::vector<Entry>& entries, Items& out,
                     std::map<std::string, std::string>* copied, bool* folderUnreadable) {
  // The manifest comes with the items: it tells a record the save left out
  // (not in its source) from one the pack has lost since. Each item is
  // named as it is taken, not listed first: a unit may list many thousands.
  const auto eachWanted = [&](auto take) -> Status {
    if (Status s = take(std::string(kDlManifestItem), [] { return std::string(kDlManifestItem) + " - "; }); !s)
      return s;
    for (const Entry& e : entries)
      if (Status s = take(packItemName(e.file, e.id), [&e] { return e.file + " " + e.id + " - "; }); !s) return s;
    return Status::success();
  };
  if (copied) {
    return eachWanted([&](const std::string& name, const auto&) {
      const auto it = copied->find(name);
      if (out.count(name) || it == copied->end()) return Status::success();
      std::string bytes = std::move(it->second);
      mv::itemBytesToRecord(bytes);
      out.emplace(name, mv::Var(std::move(bytes)));
      return Status::success();
    });
  }
  std::string at;
  mv::io::Fd folder;
  if (Status s = packFolderAt(packFolder, at, folder); !s) {
    if (folderUnreadable) *folderUnreadable = true;
    return s;
  }
  return eachWanted([&](const std::string& name, const auto& what) {
    if (out.count(name)) return Status::success();
    mv::Var rec;
    bool found = false;
    if (Status s = readPlainItem(folder.get(), at, name, what(), rec, found); !s) return s;
    if (found) out.emplace(name, std::move(rec));
    return Status::success();
  });
}

// The form the judgement is told a file is named in.
PackForm packFormOf(const PackFileReading& r) {
  if (r.outcome != PackFileReading::Outcome::Accepted) return PackForm::Unopened;
  switch (r.file.form) {
    case PackFile::Form::Program: return PackForm::Program;
    case PackFile::Form::Application: return PackForm::Application;
    case PackFile::Form::DataFile: return PackForm::DataFile;
  }
  return PackForm::Unopened;
}

// `entries`: the definition's, parsed once for the judgement and the write.
// Every operator's pack is judged item by item through the one judgement: a
// shell operator's by what no pack writes, anyone else's by the whole rule.
// `folderUnreadable`, when given, says whether the failure is the pack
// folder's own (it could not be opened).
Status judgePack(const std::string& packFolder, const std::vector<Entry>& entries, const mv::Var& operatorId,
                 const std::vector<std::string>& programFiles, Readings& readings, Items& items,
                 std::map<std::string, std::string>* copied = nullptr, bool* folderUnreadable = nullptr) {
  if (Status s = readPackFiles(entries, programFiles, readings); !s) return s;
  const bool shell = userHasCommandShell(operatorId);
  if (Status s = readPackItems(packFolder, entries, items, copied, folderUnreadable); !s) return s;
  for (const Entry& e : entries) {
    const PackFileReading& r = readings.at(e.file);
    const std::string what = e.file + " " + e.id + " - ";
    ChangeToJudge c;
    c.application = e.file;
    c.moment = Moment::Restore;
    c.user = operatorId;
    c.shell = shell;
    c.id = mv::Var(e.id);
    c.packForm = packFormOf(r);
    // The stage the restore writes into, as the one reading opened it.
    c.nau = r.file.stageName.empty() ? NauFile::None : NauFile::Kept;
    if (!shell && c.packForm == PackForm::Application && hasControlFields(e.file)) {
      // The pack's item as the restore will write it, against the live
      // record. An item the pack lacks is judged by its stage alone: the
      // restore writes only what was read here, so it writes nothing then.
      if (const auto item = items.find(packItemName(e.file, e.id)); item != items.end()) {
        c.after = item->second;
        mv::Var live;
        if (r.file.live.read(mv::Var(e.id), live).ok()) c.live = live;
      }
    }
    if (const Judgement j = judgeChange(c); j.verdict == Verdict::Refuse) return Status::failure(what + j.text.str());
  }
  return Status::success();
}

// Shows a failure and leaves it in ETEXT, as the host's routines do.
void fail(Commons& H, const Status& s) {
  for (std::size_t from = 0; from <= s.error.size();) {
    std::size_t to = s.error.find(mv::kFieldMark, from);
    if (to == std::string::npos) to = s.error.size();
    report(s.error.substr(from, to - from));
    from = to + 1;
  }
  H.ETEXT = mv::Var(s.error);
}

}  // namespace

// Field 9's files, each with the ids of its value of field 10. The ids are
// cut from the value in one pass: a definition may list many thousands.
std::vector<Entry> entriesOf(const mv::Var& definition) {
  std::vector<Entry> out;
  const mv::Var files = definition.extract(kDlDefineFileNames);
  const mv::Var ids = definition.extract(kDlDefineRecordNames);
  // At most one entry per id and a file per value: the list is held for a
  // whole restore, at its size rather than grown to twice it.
  out.reserve(static_cast<std::size_t>(std::count(ids.str().begin(), ids.str().end(), mv::kSubValueMark) +
                                       std::count(ids.str().begin(), ids.str().end(), mv::kValueMark) + 1));
  const long n = files.dcount(std::string(1, mv::kValueMark));
  for (long v = 1; v <= n; ++v) {
    const std::string file = files.extract(1, v).str();
    if (file.empty()) continue;
    const std::string those = ids.extract(1, v).str();
    for (std::size_t from = 0; from <= those.size();) {
      std::size_t to = those.find(mv::kSubValueMark, from);
      if (to == std::string::npos) to = those.size();
      if (to > from) out.push_back({file, those.substr(from, to - from)});
      from = to + 1;
    }
  }
  return out;
}

// One item of the pack folder open as `folder` (`at`, from the account, names
// it) read whole by the areas' rule for a plain item (host::readPlainItemBytes:
// never through a link, never waiting on a FIFO, only a file of one name),
// in the pack's own words. False in `found` when the pack does not hold it.
Status readPlainItem(int folder, const std::string& at, const std::string& name, const std::string& what, mv::Var& rec,
                     bool& found) {
  found = false;
  std::string bytes;
  mv::Result failure;
  switch (readPlainItemBytes(folder, name, at + "/" + name, bytes, failure)) {
    case PlainItem::Missing: return Status::success();
    case PlainItem::NoPlainFile: return Status::failure(what + kItemNoPlainFile);
    case PlainItem::Unreadable: return Status::failure(what + "CANNOT BE READ FROM THE PACK: " + failure.text);
    case PlainItem::Read: break;
  }
  mv::itemBytesToRecord(bytes);
  rec = mv::Var(std::move(bytes));
  found = true;
  return Status::success();
}

std::string packItemName(const std::string& file, const std::string& id) {
  return escapeName(file) + "!" + escapeName(id);
}

PackFileReading readPackFile(const std::string& name, const std::vector<std::string>& programFiles) {
  Places places;
  return readPackFileName(name, programFiles, places);
}

PackagePrograms::PackagePrograms(const mv::Var& programFiles) {
  mv::Var& slot = mv::attachCommon(kDlPackCommon, 1).slot(0);
  before_ = slot;
  slot = programFiles;
}

PackagePrograms::~PackagePrograms() { mv::attachCommon(kDlPackCommon, 1).slot(0) = before_; }

Status checkPackToRestore(const std::string& packFolder, const mv::Var& definition, const mv::Var& operatorId,
                          const std::vector<std::string>& programFiles, std::map<std::string, std::string>* read) {
  Readings readings;
  Items items;
  return judgePack(packFolder, entriesOf(definition), operatorId, programFiles, readings, items, read);
}

Status saveDataLibraryPack(const std::string& id, const mv::Var& definition) {
  if (Status s = checkUnitName(id); !s) return s;
  const std::vector<Entry> entries = entriesOf(definition);
  Readings readings;
  if (Status s = readPackFiles(entries, packagePrograms(), readings); !s) return s;
  // The pack is made beside its place, under a name no id can take, and
  // moved there whole once on disk: a reader finds the whole pack or none.
  // Both places in the data-library save area, as the one placing
  // function gives them: never a link, never another area.
  const std::string area = saveArea();
  if (area.empty()) return Status::failure("DATA LIBRARY AREA NOT FOUND");
  AreaFolder at;
  if (Status s = judgedSaveArea(area, at); !s) return s;
  if (Status s = packageFolderIn(at, id, kBuildingSuffix); !s) return s;
  if (Status s = packageFolderIn(at, id, ""); !s) return s;
  const std::string building = id + kBuildingSuffix;
  const std::string folder = area + "/" + id;
  if (Status s = freshFolder(at, building); !s) return s;
  if (Status s = removeIfThere(at, id); !s) {
    (void)mv::io::removeTree(at.fd(), building);
    return s;
  }
  mv::File pack;
  if (mv::Result r = mv::openPath(at.at(building), pack); !r) {
    (void)mv::io::removeTree(at.fd(), building);
    return Status::failure("UNABLE TO OPEN " + folder);
  }
  std::vector<std::string> manifest;
  std::vector<std::pair<std::string, std::string>> items;
  // Each run of a file's records read together, from the file its reading
  // opened; a name that does not open is reported at each of its records,
  // as before.
  std::vector<std::string> ids;
  for (std::size_t from = 0, to; from < entries.size(); from = to) {
    const std::string& name = entries[from].file;
    ids.clear();
    for (to = from; to < entries.size() && entries[to].file == name; ++to) ids.push_back(entries[to].id);
    const PackFileReading& at = readings.at(name);
    if (at.outcome != PackFileReading::Outcome::Accepted) {
      for (std::size_t i = from; i < to; ++i) report(at.error);
      continue;
    }
    const mv::Result read = at.file.live.readEach(ids, [&](std::string_view id, const mv::Result& found, std::string_view rec) {
      if (!found.ok()) {
        report(std::string(id) + " - RECORD MISSING FROM " + name);
        return true;
      }
      items.emplace_back(packItemName(name, std::string(id)), std::string(rec));
      manifest.push_back(name + ">" + std::string(id));
      return true;
    });
    if (!read)
      for (const std::string& id : ids) report(id + " - RECORD MISSING FROM " + name);
  }
  items.emplace_back(kDlDefineItem, definition.str());
  items.emplace_back(kDlManifestItem, joinLines(manifest).str());
  // One flush for the whole pack before it takes its place. A pack that is
  // not whole is removed: no reader takes a part of it for the pack.
  mv::Result r = pack.writeManyIntoNewFolder(items);
  if (r) r = mv::io::renameDurably(at.at(building), at.at(id));
  if (!r) {
    (void)mv::io::removeTree(at.fd(), building);
    return Status::failure("UNABLE TO WRITE THE PACK TO " + folder + " " + r.text);
  }
  return Status::success();
}

namespace {

// What the restore plans of each record it writes, held for the run: the
// record is made again from its pack item at its write, and written only
// when it comes out as this digest says (the note's).
struct PlannedRecord {
  std::uint32_t entry;  // its place among the definition's entries
  std::array<unsigned char, 16> digest;
};

std::array<unsigned char, 16> rawDigest(const std::string& hex) {
  const auto nibble = [](char c) {
    return static_cast<unsigned char>(c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0');
  };
  std::array<unsigned char, 16> out{};
  for (std::size_t i = 0; i < out.size() && 2 * i + 1 < hex.size(); ++i)
    out[i] = static_cast<unsigned char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  return out;
}

// The record a restore writes from the pack's item: as the pack holds it,
// stamped as input by the operator in a "$NAU" file, or as written at once
// by him in the live file of an application whose records run as a user.
// False (the reason in `why`) when it cannot be made.
bool restoredImage(Layouts& layouts, const mv::Var& stamp, const std::string& file, const PackFileReading& t,
                   mv::Var& rec, std::string& why) {
  if (!t.file.stageName.empty() && !markUnauthorised(layouts, stamp, file, rec)) {
    why = file + " HAS NO INPUTTER TO STAMP";
    return false;
  }
  if (t.file.stageName.empty() && t.file.form == PackFile::Form::Application) stampWrittenAtOnce(layouts, stamp, file, rec);
  return true;
}

}  // namespace

// Judged again here, on the files as they resolve now (a release may have
// written a VOC pointer since its first check), and each record written
// into the very file that judgement read. The unit's restore note, naming
// each record to be written and its digest as written, is on disk before
// the first record is: what the authorisation makes live is only what it
// names. A record already where this restore would put it, byte for byte,
// or already live as the package's earlier restore of the unit wrote it, is
// left alone: a stage run again redoes only what it did not complete.
// Every record not written is named, one line each in the failure.
//
// The restore runs in two passes over the pack's items as the judgement
// read them: the plan makes each record, notes it and keeps a compact entry
// of it; the write makes it again and writes it only when it comes out as
// its note says. No record is held twice over for the whole unit.
Status restoreDataLibraryPack(const std::string& id, const mv::Var& definition) {
  if (Status s = checkUnitName(id); !s) return s;
  const std::string area = pointerPath(kDlFromDataPointer);
  if (area.empty()) return Status::failure(std::string(kDlFromDataPointer) + " NOT FOUND");
  // The pack is read only from the restore area in force.
  std::string folder;
  if (Status s = restoreFolder(area, id, folder); !s) return s;
  const std::vector<Entry> entries = entriesOf(definition);
  Readings readings;
  Items items;
  // What the release's refresh copied, the scope's no more: it goes with
  // this restore.
  std::optional<std::map<std::string, std::string>> copied = takeRefreshedCopy(id);
  bool folderUnreadable = false;
  const Status judged = judgePack(folder, entries, commons().OPERATOR, packagePrograms(), readings, items,
                                  copied ? &*copied : nullptr, &folderUnreadable);
  copied.reset();
  if (!judged) return folderUnreadable ? Status::failure("UNIT " + id + " - " + judged.error) : judged;
  const std::string package = packageUnderRelease();
  std::vector<std::string> undone;
  // A RELEASE's stage run again does not write again what the package's
  // earlier restore of the unit left live as written; any other action
  // restores every record it lists. A note that cannot be read is never
  // taken for none: no record is passed over as live on its word, and the
  // unit is refused saying so (fail closed: the next run reads it again).
  // Only the content digest of each earlier record is kept.
  std::map<std::pair<std::string, std::string>, std::string> earlier;
  if (restoreUnderRelease()) {
    notes::RestoreNote before;
    if (const mv::Result r = notes::readRestoreNote(package, id, before); r) {
      for (notes::RestoredRecord& rec : before.records)
        earlier.emplace(std::pair{std::move(rec.path), std::move(rec.id)}, std::move(rec.content));
    } else if (r.outcome != mv::Outcome::NotFound) {
      undone.push_back("UNIT " + id + " - ITS EARLIER RESTORE NOTE CANNOT BE READ: " + r.text +
                       "; NO RECORD WAS PASSED OVER AS ALREADY LIVE ON ITS WORD");
    }
  }
  forgetUnitNote(id);

  std::vector<PlannedRecord> planned;
  planned.reserve(entries.size());
  const mv::Var stamp = operatorStamp(commons());
  // Each file's layout built once for the unit: nothing is written before
  // the last record is planned, and a live record found later is compared
  // with its note through the very layout the note was made with.
  Layouts layouts;
  notes::RestoreNoteText note(package, id, entries.size());
  // What the save put into the pack, by its manifest; a pack without one
  // is taken to hold every record its definition lists. It is looked at
  // only for an item the pack lacks, so it is listed only when one does.
  std::optional<mv::Var> manifestText;
  std::optional<std::set<std::string>> saved;
  if (const auto manifest = items.find(kDlManifestItem); manifest != items.end()) {
    manifestText = std::move(manifest->second);
    items.erase(manifest);
  }
  const auto savedIntoPack = [&](const std::string& name) {
    if (!saved) {
      saved.emplace();
      const mv::Var& m = *manifestText;
      for (long i = 1, n = m.empty() ? 0 : m.dcount(std::string(1, mv::kFieldMark)); i <= n; ++i)
        saved->insert(m.extract(i).str());
    }
    return saved->count(name) != 0;
  };
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    const auto item = items.find(packItemName(e.file, e.id));
    if (item == items.end()) {
      report(e.id + " - NOT IN PACK " + id);
      // A record the save put into the pack and the pack no longer holds
      // is a record not restored, never passed over in silence; one the
      // save left out (its source had none) has nothing to restore.
      if (!manifestText || savedIntoPack(e.file + ">" + e.id))
        undone.push_back(e.file + " " + e.id + " - NOT RESTORED: NOT IN THE PACK");
      continue;
    }
    mv::Var rec = item->second;
    const PackFileReading& t = readings.at(e.file);
    notes::RestoredRecord noted{e.file, e.id, "", "", "", "", recordDigest(rec)};
    std::string why;
    if (t.outcome != PackFileReading::Outcome::Accepted) {
      undone.push_back(e.file + " " + e.id + " - NOT RESTORED: " + t.error);
    } else if (!restoredImage(layouts, stamp, e.file, t, rec, why)) {
      noted.path = t.target().path();
      noted.livePath = t.file.live.path();
      undone.push_back(e.file + " " + e.id + " - NOT RESTORED: " + why);
    } else {
      noted.path = t.target().path();
      noted.livePath = t.file.live.path();
      noted.digest = recordDigest(rec);
      noted.content = contentDigest(layouts, e.file, rec);
      planned.push_back({static_cast<std::uint32_t>(k), rawDigest(noted.digest)});
    }
    note.add(noted);
  }
  saved.reset();
  manifestText.reset();
  if (mv::Result r = note.write(); !r) {
    undone.insert(undone.begin(), "UNIT " + id + " - NOT RESTORED: ITS RESTORE NOTE CANNOT BE WRITTEN: " + r.text);
    planned.clear();
  }
  UnitRestoreCounts counts;

  // The records written batch by batch: what each batch's targets hold is
  // read in one pass per file, and a record found there as its note names
  // it is read again under its hold before it is passed over.
  constexpr std::size_t kBatch = 1024;
  std::vector<std::uint8_t> there;  // per record of the batch: 0 absent, 1 other, 2 as planned
  std::map<const mv::File*, std::vector<std::string>> ids;
  std::map<const mv::File*, std::vector<std::size_t>> at;
  for (std::size_t from = 0; from < planned.size(); from += kBatch) {
    const std::size_t to = std::min(planned.size(), from + kBatch);
    there.assign(to - from, 1);
    ids.clear();
    at.clear();
    for (std::size_t i = from; i < to; ++i) {
      const PackFileReading& t = readings.at(entries[planned[i].entry].file);
      ids[&t.target()].push_back(entries[planned[i].entry].id);
      at[&t.target()].push_back(i - from);
    }
    for (const auto& [file, those] : ids) {
      std::size_t k = 0;
      const std::vector<std::size_t>& places = at[file];
      (void)file->readEach(those, [&](std::string_view, const mv::Result& found, std::string_view rec) {
        const std::size_t i = places[k++];
        if (found.outcome == mv::Outcome::NotFound) there[i] = 0;
        else if (found && rawDigest(recordDigest(mv::Var(std::string(rec)))) == planned[from + i].digest) there[i] = 2;
        return true;
      });
    }
    for (std::size_t i = from; i < to; ++i) {
      const PlannedRecord& p = planned[i];
      const Entry& e = entries[p.entry];
      const PackFileReading& t = readings.at(e.file);
      const auto item = items.find(packItemName(e.file, e.id));
      // The record made again from the item its plan read, and written only
      // as its note names it.
      mv::Var rec = item == items.end() ? mv::Var("") : item->second;
      std::string why;
      if (item == items.end() || !restoredImage(layouts, stamp, e.file, t, rec, why) ||
          rawDigest(recordDigest(rec)) != p.digest) {
        undone.push_back(e.file + " " + e.id + " - NOT RESTORED: IT IS NOT WHAT ITS RESTORE NOTE NAMES");
        continue;
      }
      // An application's record is held, and an authorisation of it left
      // half done settled, before the restored image is written: that
      // authorisation's leftover is gone first, and the restored record is
      // never taken for it.
      std::optional<SettledRecord> held;
      if (t.file.form == PackFile::Form::Application) {
        held.emplace(e.file, t.file.live, mv::Var(e.id));
        if (!held->status()) {
          undone.push_back(e.file + " " + e.id + " - NOT RESTORED: " + held->status().error);
          continue;
        }
      }
      const auto earlierOne = earlier.find({t.target().path(), e.id});
      const bool mayPassOver = there[i - from] == 2 || (there[i - from] == 0 && earlierOne != earlier.end() &&
                                                        !t.file.stageName.empty());
      if (mayPassOver) {
        // Judged again on what the target holds under the hold.
        mv::Var now;
        const bool inTarget = t.target().read(mv::Var(e.id), now).ok();
        if (inTarget && rawDigest(recordDigest(now)) == p.digest) {
          ++counts.alreadyInPlace;
          continue;
        }
        if (!inTarget && earlierOne != earlier.end() && !t.file.stageName.empty() &&
            earlierOne->second == contentDigest(layouts, e.file, rec)) {
          mv::Var live;
          if (t.file.live.read(mv::Var(e.id), live).ok() && contentDigest(layouts, e.file, live) == earlierOne->second) {
            ++counts.alreadyLive;
            continue;
          }
        }
      }
      if (mv::Result r = t.target().write(mv::Var(e.id), rec); !r)
        undone.push_back(e.file + " " + e.id + " - NOT RESTORED: UNABLE TO WRITE IT TO " + e.file + " " + r.text);
      else
        ++counts.restored;
    }
  }
  noteUnitRestore(id, counts);
  if (undone.empty()) return Status::success();
  std::string all;
  for (const std::string& line : undone) all += (all.empty() ? "" : std::string(1, mv::kFieldMark)) + line;
  return Status::failure(all);
}

Status restoreDataLibraryUnit(const std::string& unit, bool overwrite) {
  if (Status s = checkUnitName(unit); !s) return s;
  const std::string area = pointerPath(kDlFromDataPointer);
  if (area.empty()) return Status::failure(std::string(kDlFromDataPointer) + " NOT FOUND");
  std::string folder;
  if (Status s = restoreFolder(area, unit, folder); !s) return s;
  // The definition is read as the pack's items are: never through a link,
  // and from what the refresh copied when it copied the unit.
  mv::Var definition;
  bool found = false;
  if (const auto* copied = refreshedCopy(unit)) {
    if (const auto it = copied->find(kDlDefineItem); it != copied->end()) {
      std::string bytes = it->second;
      mv::itemBytesToRecord(bytes);
      definition = mv::Var(std::move(bytes));
      found = true;
    }
  } else {
    std::string at;
    mv::io::Fd opened;
    bool absent = false;
    // A pack folder that is there and cannot be read is never taken for a
    // unit that is not there.
    if (Status s = packFolderAt(folder, at, opened, &absent); !s && !absent) return s;
    if (opened)
      if (Status s = readPlainItem(opened.get(), at, kDlDefineItem, unit + " " + kDlDefineItem + " - ", definition, found);
          !s)
        return s;
  }
  if (!found) return Status::failure("UNIT " + unit + " NOT FOUND IN " + area);
  mv::File defines;
  if (!openHostFile("F.DL.DEFINE", defines).ok()) return Status::failure("UNABLE TO OPEN F.DL.DEFINE");
  mv::Var existing;
  if (!overwrite && defines.read(mv::Var(unit), existing).ok()) return Status::success();
  // The definition is a DL.DEFINE record like any: held, and a half-done
  // authorisation of it settled, before it is written.
  const SettledRecord held("DL.DEFINE", mv::Var(unit));
  if (!held.status()) return Status::failure("DL.DEFINE " + unit + " - NOT RESTORED: " + held.status().error);
  if (mv::Result r = defines.write(mv::Var(unit), definition); !r)
    return Status::failure("UNABLE TO WRITE " + unit + " TO F.DL.DEFINE " + r.text);
  return Status::success();
}

}  // namespace host

// DL.DEFINE.RUN: the definition in R.NEW, its id in ID.NEW.
MV_ROUTINE("DL.DEFINE.RUN", VRK_DL_2EDEFINE_2ERUN, 0) {
  host::Commons& H = host::prologue();
  const std::string mode = H.R_NEW(host::kDlDefineMode).str();
  const std::string id = H.ID_NEW.str();
  const mv::Var definition = H.R_NEW.build();
  host::Status s = host::Status::success();
  if (mode == "S") s = host::saveDataLibraryPack(id, definition);
  else if (mode == "R") s = host::restoreDataLibraryPack(id, definition);
  else s = host::Status::failure("DL.DEFINE MODE " + mode + " UNKNOWN");
  if (!s) host::fail(H, s);
}

// DL.PARAMETER.RUN(mode, units, overwrite, device)
MV_ROUTINE("DL.PARAMETER.RUN", VRK_DL_2EPARAMETER_2ERUN, 4) {
  host::Commons& H = host::prologue();
  if (args[0]->str() != "R") return;
  const bool overwrite = args[2]->str() == "Y";
  const mv::Var units = *args[1];
  const long n = units.dcount(std::string(1, mv::kValueMark));
  for (long v = 1; v <= n; ++v)
    if (host::Status s = host::restoreDataLibraryUnit(units.extract(1, v).str(), overwrite); !s) host::fail(H, s);
}
