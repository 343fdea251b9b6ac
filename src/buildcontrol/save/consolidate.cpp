// CONSOLIDATE: the package folder made anew with a copy of each data-library
// pack of field 19, each copy judged for what it carries that runs as a
// user and, for a unit SAVE.DL.DEFINE saved in this run, for being its whole
// pack; under function R the folder is only removed.
//
// A unit whose definition or pack cannot be read, or whose copy is not its
// whole pack, is named in PROCESS.ERR and the save is refused whole: the
// folder cannot be put in place short of it. A definition that is not there
// and a pack folder that is absent or empty are no failure of the read: the
// unit has no pack to integrate (SAVE.DL.DEFINE left it out). BUILD.INDEX
// asks again, before the digest, that each unit saved is still whole in the
// folder about to be put in place (UNITS_STILL_WHOLE).
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "buildcontrol/package/package.h"
#include "buildcontrol/package_digest.h"
#include "buildcontrol/save/save.h"
#include "host/fileio.h"
#include "host/data_library.h"
#include "host/package_areas.h"
#include "mv/exec.h"
#include "mv/io.h"
#include "shared/command_text.h"

namespace nuv::save {
namespace pkgfield = nuv::package::pkgfield;
namespace {

// COMI and ETEXT as they were, back at the end of a step.
struct KeepInput {
  host::Commons& H;
  mv::Var comi, etext;
  explicit KeepInput(host::Commons& h) : H(h), comi(h.COMI), etext(h.ETEXT) {}
  ~KeepInput() {
    H.COMI = comi;
    H.ETEXT = etext;
  }
};

// The work folder made anew (a work folder a stopped SAVE left goes with
// it); under function R the package folder and any work folder are removed.
void RENEW_PACKAGE_FOLDER(SaveCall& s) {
  host::Commons& H = s.H;
  KeepInput keep(H);
  if (std::string why = folderNameRefusal(H.ID_NEW, "PACKAGE ID"); !why.empty()) {
    s.C.NUV_BCON_ERR_MSG = mv::Var(why);
    s.goAhead = false;
    return;
  }
  // Both folders where the one placing function puts them: the package's
  // own, in the save area as judged, never a link and never another area.
  // They are removed and made through the judged folder (a path the OS
  // resolves from its descriptor), never through the area's path again.
  const std::string& area = s.C.FN_BCON_SAVE.str();
  const std::string& id = H.ID_NEW.str();
  host::AreaFolder at;
  host::Status placed = host::judgedAreaFolder(area, at);
  for (const char* work : {"", host::kWorkSaving})
    if (placed) placed = host::packageFolderIn(at, id, work);
  if (!placed) {
    s.C.NUV_BCON_ERR_MSG = mv::Var(placed.error);
    s.goAhead = false;
    return;
  }
  // Old folders of earlier saves go in every case, a package removed included.
  removeOldFolders(s);
  const mv::Var package(area + "/" + id);
  const mv::Var work(at.at(id + host::kWorkSaving)), packageAt(at.at(id));
  // What the service answers names the folders as the area's path does.
  const auto shown = [&](const mv::Var& etext) { return etext.change(at.at(""), area + "/"); };
  const bool removing = H.APPLICATION.str() == "BUILD.CONTROL" && H.V_FUNCTION.str() == "R";
  for (const mv::Var& path : removing ? std::vector<mv::Var>{work, packageAt} : std::vector<mv::Var>{work}) {
    H.COMI = path;
    H.ETEXT = mv::Var("");
    filePath("DELETE", "UD");
    if (!H.ETEXT.empty()) {
      s.C.NUV_BCON_ERR_MSG = mv::cat(package, " - ", shown(H.ETEXT));
      s.goAhead = false;
      return;
    }
  }
  if (removing) {
    s.goAhead = false;
    s.C.NUV_BCON_ERR_MSG = mv::Var("");
    s.line(mv::cat(package, " - DELETED"));
    return;
  }
  H.COMI = work;
  filePath("CREATE.AS.IS", "UD");
  if (!H.ETEXT.empty()) {
    s.C.NUV_BCON_ERR_MSG = mv::cat(package, " - ", shown(H.ETEXT));
    s.goAhead = false;
  }
}

std::string notSaved(const mv::Var& id, const std::string& why) { return id.str() + " - NOT SAVED: " + why; }

// What the pack folder at `folder` holds: Nothing when it is absent or
// empty (no pack saved), else Something, or Unreadable with the reason.
enum class PackHolds { Nothing, Something, Unreadable };
PackHolds packHolds(const std::string& folder, std::string& why) {
  const mv::io::Fd listed = mv::io::Fd::open(folder, O_RDONLY | O_DIRECTORY);
  if (!listed && errno == ENOENT) return PackHolds::Nothing;
  std::vector<mv::io::FolderEntry> entries;
  if (!listed || mv::io::calls().listFolder(listed.get(), entries) != 0) {
    why = std::strerror(errno);
    return PackHolds::Unreadable;
  }
  return entries.empty() ? PackHolds::Nothing : PackHolds::Something;
}

void INTEGRATE(SaveCall& s, mv::CopyBatch& copies, const mv::Var& id, const std::string& workFolder,
               std::vector<std::string>& integrated, std::vector<std::string>& refused) {
  host::Commons& H = s.H;
  KeepInput keep(H);
  if (id.empty()) {
    s.line(mv::Var("DL.DEFINE - EMPTY ID, NOT INTEGRATED"));
    return;
  }
  if (std::string why = folderNameRefusal(id, "DL.DEFINE"); !why.empty()) {
    s.line(mv::Var(why + ", NOT INTEGRATED"));
    return;
  }
  mv::File defines;
  mv::Var definition;
  const host::Status opened = host::openHostFile("F.DL.DEFINE", defines);
  const mv::Result read = opened ? defines.read(id, definition) : mv::Result::error(opened.error);
  // A definition that is not there has no pack: the package gets no folder
  // for it, never an empty one, and no line says it was integrated.
  if (read.outcome == mv::Outcome::NotFound) return;
  if (!read) {
    refused.push_back(notSaved(id, "F.DL.DEFINE " + id.str() + " CANNOT BE READ: " + read.text));
    return;
  }
  std::string pack;
  if (const host::Status p = host::packageFolderPlace(s.C.FN_DL_DATA.str(), id.str(), pack); !p) {
    s.line(mv::cat(id, " - ", mv::Var(p.error), ", NOT INTEGRATED"));
    return;
  }
  // A definition the save left out has no pack.
  std::string why;
  switch (packHolds(mv::accountPath(pack), why)) {
    case PackHolds::Nothing: s.line(mv::cat(id, " - NO PACK SAVED, NOT INTEGRATED")); return;
    case PackHolds::Unreadable: refused.push_back(notSaved(id, pack + " CANNOT BE READ: " + why)); return;
    case PackHolds::Something: break;
  }
  showProgress(mv::cat(mv::Var("INTEGRATING "), id));
  const std::string copy = workFolder + "/" + id.str();
  H.COMI = mv::Var(copy);
  RENEW_FOLDER(s);
  // After one failed renewal no further pack is copied.
  if (!s.C.NUV_BCON_ERR_MSG.empty()) return;
  // Made just now inside the work folder, which nobody reads before it is
  // in place.
  copies.intoNewFolder(copy);
  s.line(mv::Var("COPY FROM " + pack + " TO " + copy + " ALL"));
  if (!commandItemSafe(pack) || !commandItemSafe(copy)) {
    s.line(mv::Var(visibleText(pack) + " - NOT COPIED: NAME NOT ALLOWED IN A COMMAND"));
    return;
  }
  s.lines(execute("COPY FROM " + quotedItem(pack) + " TO " + quotedItem(copy) + " ALL"));
  s.line(mv::cat(id, " - INTEGRATED"));
  integrated.push_back(id.str());
}

// "" when the copy of a unit's pack at `copy` holds every item its
// !MANIFEST lists (the records DL.DEFINE.RUN saved, one line "FILE>ID"
// each) and no other but the pack's own two, else why not.
std::string manifestRefusal(const std::string& copy) {
  mv::File folder;
  if (const mv::Result r = mv::openPath(copy, folder); !r)
    return r.sysErrno == ENOENT ? "ITS PACK IS NOT IN THE PACKAGE" : copy + " CANNOT BE READ: " + r.text;
  mv::Var manifest;
  if (const mv::Result r = folder.read(mv::Var(host::kDlManifestItem), manifest); !r)
    return std::string(host::kDlManifestItem) +
           (r.outcome == mv::Outcome::NotFound ? " IS NOT IN THE PACK" : " CANNOT BE READ: " + r.text);
  std::set<std::string> listed{host::kDlDefineItem, host::kDlManifestItem};
  for (long i = 1, n = manifest.dcount(std::string(1, mv::kFieldMark)); i <= n; ++i) {
    const std::string line = manifest.extract(i).str();
    if (line.empty()) continue;
    const std::size_t at = line.find('>');
    if (at == std::string::npos) return std::string(host::kDlManifestItem) + " CANNOT BE READ: " + visibleText(line);
    listed.insert(host::packItemName(line.substr(0, at), line.substr(at + 1)));
  }
  std::vector<std::string> items;
  if (const mv::Result r = folder.selectIds(items); !r) return copy + " CANNOT BE LISTED: " + r.text;
  const std::set<std::string> there(items.begin(), items.end());
  for (const std::string& item : listed)
    if (!there.count(item)) return "ITEM " + visibleText(item) + " OF ITS " + host::kDlManifestItem + " IS NOT IN THE PACK";
  for (const std::string& item : items)
    if (!listed.count(item)) return "ITEM " + visibleText(item) + " IS NONE ITS " + host::kDlManifestItem + " LISTS";
  return "";
}

// Each unit saved in this run whose copy in the work folder is not its
// whole pack, refused with why (after `cause`).
void refuseUnitsNotWhole(const SaveCall& s, const std::string& cause, std::vector<std::string>& refused) {
  const std::string work = workFolderOf(s);
  for (const std::string& id : unitsSavedThisRun(s.H.ID_NEW.str()))
    if (const std::string why = manifestRefusal(work + "/" + id); !why.empty())
      refused.push_back(notSaved(mv::Var(id), cause + why));
}

// The save refused for `refused`, the work folder dropped.
bool REFUSE_SAVE(SaveCall& s, const std::vector<std::string>& refused) {
  if (refused.empty()) return true;
  dropWorkFolder(s);
  // A renewal that failed before says so first.
  std::string text = s.C.NUV_BCON_ERR_MSG.str();
  for (const std::string& line : refused) text += (text.empty() ? "" : "; ") + line;
  s.C.NUV_BCON_ERR_MSG = mv::Var(text);
  UPDATE_BCON(s);
  HANDLE_ERROR(s);
  return false;
}

// The data-library area is shared by every package: what the package
// carries is judged where nobody else writes, in its work folder. Each unit
// saved in this run must be there whole, and no copy may carry what runs as
// a user without the saver's approval (the pack may have been written again
// since this save's check of its definition). A unit refused here, or one
// INTEGRATE could not read, takes the whole save down, as the folder cannot
// be put in place short of it. False when one was refused.
bool JUDGE_INTEGRATED(SaveCall& s, const std::vector<std::string>& integrated, std::vector<std::string> refused) {
  const std::string work = workFolderOf(s);
  refuseUnitsNotWhole(s, "", refused);
  for (const std::string& id : integrated)
    if (const std::string why = packRunRefusal(work + "/" + id, s.H.OPERATOR); !why.empty())
      refused.push_back(notSaved(mv::Var(id), why));
  return REFUSE_SAVE(s, refused);
}

// The packs' items get their names together once all are written; false
// when one could not be copied (the work folder is then abandoned) or the
// save was refused.
bool INTEGRATE_ALL(SaveCall& s, const mv::Var& ids, long n) {
  mv::CopyBatch copies;
  // The digest takes the hashes of the items as they are written.
  copies.watchNewItems(pkgdigest::noteWrittenFile);
  std::vector<std::string> integrated, refused;
  for (long x = 1; x <= n; ++x) INTEGRATE(s, copies, ids.extract(1, x), workFolderOf(s), integrated, refused);
  for (const std::string& line : copies.finish()) s.line(mv::Var(line));
  if (!copies.failed()) return JUDGE_INTEGRATED(s, integrated, std::move(refused));
  abandonWorkFolder(s);
  return false;
}

}  // namespace

bool UNITS_STILL_WHOLE(SaveCall& s) {
  std::vector<std::string> refused;
  refuseUnitsNotWhole(s, "A FOLDER OF THE PACKAGE OF THE SAME NAME TOOK ITS PLACE: ", refused);
  return REFUSE_SAVE(s, refused);
}

void CONSOLIDATE(SaveCall& s) {
  host::Commons& H = s.H;
  s.stamp();
  RENEW_PACKAGE_FOLDER(s);
  if (s.goAhead) {
    s.line(mv::Var(packageFolderOf(s) + " - REFRESHED FOR CONSOLIDATION"));
    const mv::Var ids = H.R_NEW(pkgfield::kDlDefine);
    if (ids.empty()) {
      s.line(mv::Var("NO DL.DEFINES TO INTEGRATE"));
    } else {
      const long n = ids.dcount(std::string(1, mv::kValueMark));
      s.line(mv::cat(mv::Var(n), " - DL.DEFINES TO BE INTEGRATED"));
      if (!INTEGRATE_ALL(s, ids, n)) {
        showProgress(mv::Var(""));
        return;
      }
    }
    saveFault("CONSOLIDATED");
  }
  if (!s.goAhead && !s.C.NUV_BCON_ERR_MSG.empty()) HANDLE_ERROR(s);
  showProgress(mv::Var(""));
}

}  // namespace nuv::save
