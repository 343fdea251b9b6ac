// DL.DEFINE.RUN and DL.PARAMETER.RUN: data-library packs (host/data_library.h).
#include "host/data_library.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/account.h"
#include "host/apps.h"
#include "host/commons.h"
#include "host/control_fields.h"
#include "host/company.h"
#include "host/fileio.h"
#include "host/host_files.h"
#include "host/os.h"
#include "host/template.h"
#include "host/users.h"
#include "mv/calls.h"
#include "mv/commons.h"
#include "mv/files.h"
#include "mv/io.h"
#include "mv/terminal.h"

namespace host {
namespace {

// The toolkit's common and the slot of its data-library save path, read by
// name so the host needs no toolkit header.
constexpr char kToolkitCommon[] = "NUVANTIS_COMMON";
constexpr std::size_t kToolkitDlSavePathSlot = 28;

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
  for (unsigned char c : id)
    if (!safeByte(c)) return Status::failure("DL.DEFINE ID " + id + " IS NOT A PLAIN NAME");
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

struct Entry {
  std::string file, id;
};

// Field 9's files, each with the ids of its value of field 10. The ids are
// cut from the value in one pass: a definition may list many thousands.
std::vector<Entry> entriesOf(const mv::Var& definition) {
  std::vector<Entry> out;
  const mv::Var files = definition.extract(kDlDefineFileNames);
  const mv::Var ids = definition.extract(kDlDefineRecordNames);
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

bool isProgramFile(const std::string& name) {
  const auto endsWith = [&](const char* tail) {
    const std::string t(tail);
    return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
  };
  return endsWith("BP") || endsWith("BP1") || endsWith("BP2");
}

// Where a listed record lives: a program file by its name, else the host
// application's file for the current company (its "$NAU" file when asked and
// the application keeps one), else a file of that very name.
struct Target {
  mv::File file;
  std::string application;  // "" for a file that is not an application's
  bool unauthorised = false;
};

Status openTarget(const std::string& name, bool forRestore, Target& out) {
  if (!isProgramFile(name)) {
    const NauFile stage = forRestore ? unauthorisedFileOf(name) : NauFile::None;
    if (stage == NauFile::Unreadable) return Status::failure(name + " - ITS FILE.CONTROL RECORD CANNOT BE READ");
    const bool nau = stage == NauFile::Kept;
    if (openHostFile("F." + name + (nau ? "$NAU" : ""), out.file).ok()) {
      out.application = name;
      out.unauthorised = nau;
      return Status::success();
    }
  }
  if (checkFileName(name).ok() && mv::openFile(name, out.file).ok()) return Status::success();
  return Status::failure(name + " - INVALID FILE NAME");
}

void report(const std::string& line) { mv::crt(mv::Var(line)); }

Status removeIfThere(const std::string& folder) {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
    const OsResult r = removeTree(folder);
    if (!r.ok()) return Status::failure("UNABLE TO REMOVE " + folder + " " + r.text);
  }
  return Status::success();
}

// The definition's folder under an area, removed first when asked.
Status freshFolder(const std::string& area, const std::string& id, std::string& folder) {
  if (area.empty()) return Status::failure("DATA LIBRARY AREA NOT FOUND");
  folder = area + "/" + id;
  if (Status s = removeIfThere(folder); !s) return s;
  const OsResult r = makeDirectory(folder);
  if (!r.ok()) return Status::failure("UNABLE TO CREATE " + folder + " " + r.text);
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

// The record status of an application's record, when its layout has one,
// and the operator who restored it as its inputter.
void markUnauthorised(Commons& H, const std::string& application, mv::Var& rec) {
  Layout l;
  if (!layoutOf(application, l)) return;
  if (const long f = auditField(l.V, Audit::RecordStatus)) rec.replace(f, mv::Var(kStatusInau));
  if (const long f = auditField(l.V, Audit::Inputter)) rec.replace(f, mv::cat(H.TNO, "_", H.OPERATOR));
}

// A file name as a definition lists it, with the "F." of a logical name
// dropped, for comparing with application names.
std::string bareName(const std::string& name) { return name.rfind("F.", 0) == 0 ? name.substr(2) : name; }

// Where the restore would write a record of the file: the application's
// file, else the file of that name, as openTarget opens them; "" when
// neither is there (the restore then fails on its own).
std::string placeOf(const std::string& name) {
  mv::FileLocation at;
  if (!isProgramFile(name) && mv::locateFile(physicalName("F." + name), at).ok()) return at.dataPath;
  if (mv::locateFile(name, at).ok()) return at.dataPath;
  return "";
}

// Shows a failure and leaves it in ETEXT, as the host's routines do.
void fail(Commons& H, const Status& s) {
  report(s.error);
  H.ETEXT = mv::Var(s.error);
}

}  // namespace

std::string packItemName(const std::string& file, const std::string& id) {
  return escapeName(file) + "!" + escapeName(id);
}

Status checkPackFile(const std::string& name) {
  if (Status s = checkFileName(name); !s) return Status::failure(name + " - " + s.error);
  if (name.find('/') != std::string::npos || name.find("..") != std::string::npos)
    return Status::failure(name + " - A PATH IS NO FILE OF A PACK");
  const std::string bare = bareName(name);
  if (name.rfind(".nuv", 0) == 0 || bare == kSettingsFile)
    return Status::failure(name + " - THE ACCOUNT'S OWN SETTINGS ARE NO FILE OF A PACK");
  if (bare == "USER.SIGN.ON.NAME" || applicationOf(name) == "USER.SIGN.ON.NAME")
    return Status::failure(name + " - SIGN-ON NAMES ARE NO FILE OF A PACK");
  if (bare == "LOCKING" || applicationOf(name) == "LOCKING")
    return Status::failure(name + " - THE INSTALLATION'S COUNTERS ARE NO FILE OF A PACK");
  if (const std::string place = placeOf(name); !place.empty()) {
    const std::string at = resolvedPath(place), account = resolvedPath(mv::accountDir());
    if (at != account && !within(at, account)) return Status::failure(name + " - LEADS OUTSIDE THE ACCOUNT");
  }
  return Status::success();
}

namespace {
Status checkPackFiles(const mv::Var& definition) {
  const std::vector<Entry> entries = entriesOf(definition);
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (i == 0 || entries[i].file != entries[i - 1].file)
      if (Status s = checkPackFile(entries[i].file); !s) return s;
  return Status::success();
}
}  // namespace

Status checkPackToRestore(const std::string& packFolder, const mv::Var& definition, const mv::Var& operatorId) {
  if (Status s = checkPackFiles(definition); !s) return s;
  // Every operator's pack is judged: a shell operator's by the stages no
  // pack writes, anyone else's by the whole rule.
  const bool shell = userHasCommandShell(operatorId);
  mv::File pack;
  const bool havePack = !shell && mv::openPath(packFolder, pack).ok();
  for (const Entry& e : entriesOf(definition)) {
    if (isProgramFile(e.file)) continue;
    const std::string what = e.file + " " + e.id + " - ";
    const std::string application = bareName(e.file);
    ChangeToJudge c;
    c.application = application;
    c.moment = Moment::Restore;
    c.user = operatorId;
    c.shell = shell;
    c.id = mv::Var(e.id);
    c.nau = unauthorisedFileOf(application);
    if (!shell && hasControlFields(application)) {
      // The pack's item as the restore would write it, against the live
      // record. What the check cannot read it cannot judge: the pack is
      // refused. An item the pack lacks is judged by its stage alone (the
      // restore itself reports it missing).
      mv::Var rec, live;
      const mv::Result r = havePack ? pack.read(mv::Var(packItemName(e.file, e.id)), rec) : mv::Result::error("");
      if (!r && r.outcome != mv::Outcome::NotFound) return Status::failure(what + "THE PACK'S ITEM CANNOT BE READ");
      if (r) {
        c.after = rec;
        Target t;
        if (openTarget(e.file, false, t).ok() && t.file.read(mv::Var(e.id), live).ok()) c.live = live;
      }
    }
    if (const Judgement j = judgeChange(c); j.verdict == Verdict::Refuse)
      return Status::failure(what + j.text.str());
  }
  return Status::success();
}

Status saveDataLibraryPack(const std::string& id, const mv::Var& definition) {
  if (Status s = checkUnitName(id); !s) return s;
  if (Status s = checkPackFiles(definition); !s) return s;
  // The pack is made beside its place, under a name no id can take, and
  // moved there whole once on disk: a reader finds the whole pack or none.
  const std::string area = saveArea();
  std::string building;
  if (Status s = freshFolder(area, id + kBuildingSuffix, building); !s) return s;
  const std::string folder = area + "/" + id;
  if (Status s = removeIfThere(folder); !s) {
    (void)removeTree(building);
    return s;
  }
  mv::File pack;
  if (mv::Result r = mv::openPath(building, pack); !r) {
    (void)removeTree(building);
    return Status::failure("UNABLE TO OPEN " + folder);
  }
  std::vector<std::string> manifest;
  std::vector<std::pair<std::string, std::string>> items;
  // A file opened once for all its records, and each run of its records
  // read together; a name that does not open is reported at each of its
  // records, as before.
  std::map<std::string, Target> opened;
  const std::vector<Entry> entries = entriesOf(definition);
  std::vector<std::string> ids;
  for (std::size_t from = 0, to; from < entries.size(); from = to) {
    const std::string& name = entries[from].file;
    ids.clear();
    for (to = from; to < entries.size() && entries[to].file == name; ++to) ids.push_back(entries[to].id);
    auto at = opened.find(name);
    if (at == opened.end()) {
      Target t;
      if (Status s = openTarget(name, false, t); !s) {
        for (std::size_t i = from; i < to; ++i) report(s.error);
        continue;
      }
      at = opened.emplace(name, std::move(t)).first;
    }
    const mv::Result read = at->second.file.readEach(ids, [&](std::string_view id, const mv::Result& found, std::string_view rec) {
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
  if (r) r = mv::io::renameDurably(building, folder);
  if (!r) {
    (void)removeTree(building);
    return Status::failure("UNABLE TO WRITE THE PACK TO " + folder + " " + r.text);
  }
  return Status::success();
}

Status restoreDataLibraryPack(const std::string& id, const mv::Var& definition) {
  if (Status s = checkUnitName(id); !s) return s;
  const std::string area = pointerPath(kDlFromDataPointer);
  if (area.empty()) return Status::failure(std::string(kDlFromDataPointer) + " NOT FOUND");
  if (Status s = checkPackToRestore(area + "/" + id, definition, commons().OPERATOR); !s) return s;
  mv::File pack;
  if (!mv::openPath(area + "/" + id, pack).ok()) return Status::failure("UNABLE TO OPEN " + area + "/" + id);
  Status last = Status::success();
  for (const Entry& e : entriesOf(definition)) {
    mv::Var rec;
    if (!pack.read(mv::Var(packItemName(e.file, e.id)), rec).ok()) {
      report(e.id + " - NOT IN PACK " + id);
      continue;
    }
    Target t;
    if (Status s = openTarget(e.file, true, t); !s) {
      report(s.error);
      last = s;
      continue;
    }
    if (t.unauthorised) markUnauthorised(commons(), t.application, rec);
    if (mv::Result r = t.file.write(mv::Var(e.id), rec); !r) {
      last = Status::failure("UNABLE TO WRITE " + e.id + " TO " + e.file + " " + r.text);
      report(last.error);
    }
  }
  return last;
}

Status restoreDataLibraryUnit(const std::string& unit, bool overwrite) {
  if (Status s = checkUnitName(unit); !s) return s;
  const std::string area = pointerPath(kDlFromDataPointer);
  if (area.empty()) return Status::failure(std::string(kDlFromDataPointer) + " NOT FOUND");
  mv::File pack;
  mv::Var definition;
  if (!mv::openPath(area + "/" + unit, pack).ok() || !pack.read(mv::Var(kDlDefineItem), definition).ok())
    return Status::failure("UNIT " + unit + " NOT FOUND IN " + area);
  mv::File defines;
  if (!openHostFile("F.DL.DEFINE", defines).ok()) return Status::failure("UNABLE TO OPEN F.DL.DEFINE");
  mv::Var existing;
  if (!overwrite && defines.read(mv::Var(unit), existing).ok()) return Status::success();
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
