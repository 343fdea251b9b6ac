// SAVE.DL.DEFINE: every data-library definition of field 19 checked, then
// saved as a pack by the host's DL.DEFINE.RUN in the company of field 20,
// under the data-library lock the frame holds until CONSOLIDATE has copied
// the packs; each unit saved is noted for CONSOLIDATE's check of its copy.
// The nested run needs the input context of a DL.DEFINE record, so the
// package's context is copied aside and put back at the end.
#include <filesystem>
#include <string>
#include <vector>

#include "buildcontrol/package/package.h"
#include "buildcontrol/save/save.h"
#include "host/context_guard.h"
#include "host/data_library.h"
#include "host/fileio.h"
#include "host/os.h"
#include "host/package_areas.h"
#include "mv/calls.h"
#include "mv/dim.h"
#include "mv/system.h"
#include "shared/host_calls.h"

namespace nuv::save {
namespace pkgfield = nuv::package::pkgfield;
namespace {

constexpr long kDlMode = 5, kDlFiles = 9, kDlRecords = 10;

// What the nested run of DL.DEFINE changes and the package's context needs
// back: the release's list and COMI, which carries the pack's path.
constexpr host::ContextSlots kSaveContext =
    host::context::kApplication |
    host::ContextSlots{host::ContextSlot::E,      host::ContextSlot::ETEXT, host::ContextSlot::COMI,
                       host::ContextSlot::F_FILE, host::ContextSlot::ID_NEW, host::ContextSlot::R_NEW,
                       host::ContextSlot::F,      host::ContextSlot::N,      host::ContextSlot::T};

long valueCount(const mv::Var& field) { return field.empty() ? 0 : field.dcount(std::string(1, mv::kValueMark)); }

// One value of field 9 with the ids of its value of field 10; a file
// without an id keeps an empty one, which the check reports missing.
struct FileIds {
  std::string file;
  std::vector<std::string> ids;
};

// The ids are cut from their value in one pass: a definition may list many
// thousands.
std::vector<FileIds> filesOf(const mv::Var& definition) {
  std::vector<FileIds> out;
  const mv::Var files = definition.extract(kDlFiles), records = definition.extract(kDlRecords);
  for (long v = 1, n = valueCount(files); v <= n; ++v) {
    FileIds& f = out.emplace_back(FileIds{files.extract(1, v).str(), {}});
    const std::string ids = records.extract(1, v).str();
    for (std::size_t from = 0;;) {
      const std::size_t to = ids.find(mv::kSubValueMark, from);
      f.ids.push_back(ids.substr(from, to == std::string::npos ? std::string::npos : to - from));
      if (to == std::string::npos) break;
      from = to + 1;
    }
  }
  return out;
}

std::vector<std::string> valuesOf(const mv::Var& field) {
  std::vector<std::string> out;
  for (long v = 1, n = valueCount(field); v <= n; ++v) out.push_back(field.extract(1, v).str());
  return out;
}

// CHECK.DL.DEFINE: the first file that does not open, record that is not
// there, or record that runs as a user without its saver's approval goes
// into slot 0; after them, a file a pack may not name (the one reading of a
// pack's file name, host/data_library.h, which the save and the release
// make too). A file's records are read together, in one pass. The pack
// DL.DEFINE.RUN writes after it is judged again where CONSOLIDATE integrates
// it.
bool CHECK_DL_DEFINE(SaveCall& s, const mv::Var& id, const mv::Var& definition, const mv::Dim& package) {
  host::Commons& H = s.H;
  s.C.NUV_BCON_ERR_MSG = mv::Var("");
  s.checkFollow = mv::Var("");
  H.ETEXT = mv::Var("");
  if (std::string why = folderNameRefusal(id, "DL.DEFINE"); !why.empty()) {
    s.C.NUV_BCON_ERR_MSG = mv::Var(why);
    return false;
  }
  if (const host::Status p = host::packageFolderNameRefusal(host::PackageArea::DlSave, id.str()); !p) {
    s.C.NUV_BCON_ERR_MSG = mv::Var(p.error);
    return false;
  }
  const std::vector<std::string> programs = valuesOf(package(pkgfield::kProgramBp));
  for (const FileIds& f : filesOf(definition)) {
    std::string error;
    const host::PackFileReading reading = host::readPackFile(f.file, programs);
    const mv::File* file = reading.outcome == host::PackFileReading::Outcome::DoesNotOpen ? nullptr : &reading.file.live;
    if (!file) {
      error = reading.error;
      // "F." + name that does not open says nothing of what to write: a
      // name no file could make acceptable gets the naming rule after it.
      if (!reading.refusal.empty())
        s.checkFollow = mv::Var(reading.bareName.empty()
                                    ? reading.refusal
                                    : reading.refusal + ": WRITE THE BARE APPLICATION NAME, " + reading.bareName);
    }
    // A file that cannot be read at all misses its first record. A record
    // that runs as a user goes only with its saver's approval.
    if (file && !file->readEach(f.ids, [&](std::string_view record, const mv::Result& found, std::string_view rec) {
          if (!found.ok()) error = std::string(record) + " - RECORD MISSING FROM " + f.file;
          else error = runRefusal(f.file, mv::Var(std::string(record)), mv::Var(std::string(rec)), H.OPERATOR);
          return error.empty();
        }))
      error = f.ids.front() + " - RECORD MISSING FROM " + f.file;
    if (error.empty() && reading.outcome == host::PackFileReading::Outcome::Refused) error = reading.error;
    if (!error.empty()) {
      s.C.NUV_BCON_ERR_MSG = mv::Var(error);
      return false;
    }
  }
  return true;
}

void loadCompany(const mv::Var& company) {
  static mv::CallCell cell;
  mv::Var c = company;
  mv::call(cell, "LOAD.COMPANY", {&c});
}

void NOT_SAVED(SaveCall& s, const mv::Var& id);

// The last save's pack, a folder of one file per record, is let go instead
// of removed before the new one is written: its removal goes on beside the
// save. Only the unit's own plain folder in the data-library save area
// (host/package_areas.h); anything else is left alone.
void letGoPack(const mv::Var& area, const mv::Var& id) {
  removeOldFoldersOf(area.str(), id.str());
  (void)letGoFolder(area.str(), id.str());
}

void SAVE_ONE(SaveCall& s, const mv::Var& id, const mv::Var& definition, const mv::Var& company,
              const mv::Var& origCompany, const mv::Var& programFiles) {
  host::Commons& H = s.H;
  H.R_NEW.parse(definition);
  H.R_NEW(kDlMode) = mv::Var("S");
  H.ID_NEW = id;
  showProgress(mv::cat(mv::Var("SAVING "), id));
  // The unit's folder in the data-library save area as judged, as the one
  // placing function gives it: the DELETE below removes nothing else, and
  // reaches it through the judged folder, never the area's path again.
  host::AreaFolder at;
  host::Status placed = host::judgedAreaFolder(s.C.FN_DL_DATA.str(), at);
  if (placed) placed = host::packageFolderIn(at, id.str());
  if (!placed) {
    s.C.NUV_BCON_ERR_MSG = mv::Var(placed.error);
    NOT_SAVED(s, id);
    return;
  }
  H.COMI = mv::Var(at.at(id.str()));
  H.ETEXT = mv::Var("");
  letGoPack(s.C.FN_DL_DATA, id);
  filePath("DELETE");
  H.COMI = mv::Var(s.C.FN_DL_DATA.str() + "/" + id.str());
  s.line(mv::cat(H.COMI, " - REFRESHED BEFORE BEING SAVED"));
  if (!company.empty() && company != H.ID_COMPANY) {
    loadCompany(company);
    // The company just loaded is the current one: it shows in both places.
    s.line(mv::cat(mv::Var("CURRENT COMPANY="), H.ID_COMPANY, ". FROM COMPANY (", H.ID_COMPANY, ") - LOADED"));
  }
  static mv::CallCell run;
  H.ETEXT = mv::Var("");
  {
    const host::PackagePrograms programs(programFiles);
    mv::call(run, "DL.DEFINE.RUN", {});
  }
  // A pack that could not be written is not saved, whatever came before it.
  if (!H.ETEXT.empty()) {
    s.C.NUV_BCON_ERR_MSG = H.ETEXT;
    loadCompany(origCompany);
    NOT_SAVED(s, id);
    return;
  }
  noteUnitSaved(id.str());
  s.stamp();
  s.line(mv::cat(id, " - SAVED FROM ", H.ID_COMPANY));
  loadCompany(origCompany);
}

// A definition not saved goes into PROCESS.ERR with its check's text, and
// the verification answers a refusal naming it once the save's order of
// work is done (BUILD.CONTROL.RUN).
void NOT_SAVED(SaveCall& s, const mv::Var& id) {
  host::Commons& H = s.H;
  const mv::Var follow = s.checkFollow;
  s.checkFollow = mv::Var("");
  mv::Var why = s.C.NUV_BCON_ERR_MSG;
  if (!follow.empty()) why = mv::cat(why, "; ", follow);
  s.notSaved.replace(-1, mv::cat(id, " - NOT SAVED: ", why));
  s.notSavedIds.push_back(id.str());
  if (!H.ZEHACTIVE.truth()) {
    static mv::CallCell rem, ove;
    H.TEXT = mv::cat(id, " - NOT SAVED. ", why);
    mv::call(rem, "REM", {});
    H.TEXT = mv::Var("CONTINUE WITH SAVING THE REST OF THE PACKAGE?");
    mv::call(ove, "OVE", {});
    if (!H.TEXT.str().starts_with("Y")) {
      H.TEXT = s.C.NUV_BCON_ERR_MSG;
      static mv::CallCell fatal;
      mv::Var routine = mv::system(40);
      mv::call(fatal, "FATAL.ERROR", {&routine});
    }
  } else {
    HANDLE_ERROR(s);
  }
  if (!follow.empty()) s.line(mv::cat(mv::Var("** "), follow, " **"));
  s.line(mv::cat(id, " - ** NOT SAVED ** ", s.C.NUV_BCON_ERR_MSG));
  // An earlier save's pack of this definition is no part of this save
  // (only the pack of a plain name: any other never reaches the area).
  letGoPack(s.C.FN_DL_DATA, id);
}

}  // namespace

void SAVE_DL_DEFINE(SaveCall& s) {
  host::Commons& H = s.H;
  const mv::Var origCompany = H.ID_COMPANY;
  // The packs go into the areas of the company the package is verified in,
  // whichever company each definition's records are read from.
  const host::PackageAreasOfCompany areas(origCompany.str());
  const host::ContextGuard saved(kSaveContext);
  const mv::Dim& package = saved.savedDim(host::ContextSlot::R_NEW);
  mv::File defines;
  H.F_FILE = mv::openFile("F.DL.DEFINE", defines).ok() ? host::fileVariable(defines) : mv::Var("");
  const mv::Var ids = package(pkgfield::kDlDefine), companies = package(pkgfield::kFromCompany);
  s.stamp();
  s.line(mv::cat(mv::Var(valueCount(ids)), " DL.DEFINES LOADED FOR SAVING"));
  if (!ids.empty()) {
    H.APPLICATION = mv::Var("DL.DEFINE");
    H.V_FUNCTION = mv::Var("GET.THE.MATRIX");
    static mv::CallCell matrix;
    mv::call(matrix, "DL.DEFINE", {});
    H.V_FUNCTION = mv::Var("V");
    s.inDlLoop = true;
    for (long x = 1, n = valueCount(ids); x <= n; ++x) {
      const mv::Var id = ids.extract(1, x);
      // An empty id would make the whole data-library area the pack's folder.
      if (id.empty()) {
        s.line(mv::Var("DL.DEFINE " + std::to_string(x) + " - EMPTY ID, SKIPPED"));
        continue;
      }
      mv::Var definition;
      if (!defines.isOpen() || !defines.read(id, definition).ok()) definition = package(pkgfield::kDesc);
      if (CHECK_DL_DEFINE(s, id, definition, package)) SAVE_ONE(s, id, definition, companies.extract(1, x), origCompany, package(pkgfield::kProgramBp));
      else NOT_SAVED(s, id);
    }
    s.inDlLoop = false;
  }
  showProgress(mv::Var(""));
  if (!s.notSavedIds.empty()) {
    std::string names;
    for (const std::string& id : s.notSavedIds) names += " " + id;
    package::noteLeftUndone(mv::Var("DL.DEFINES NOT SAVED (SEE PROCESS.ERR):" + names));
  }
}

}  // namespace nuv::save
