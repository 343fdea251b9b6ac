// CONSOLIDATE: the package folder made anew with a copy of each data-library
// pack of field 19, each copy judged for what it carries that runs as a
// user; under function R the folder is only removed.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "buildcontrol/package/package.h"
#include "buildcontrol/package_digest.h"
#include "buildcontrol/save/save.h"
#include "host/fileio.h"
#include "host/package_areas.h"
#include "mv/exec.h"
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
  // own, in the save area, never a link and never another area.
  std::string packagePlace, workPlace;
  for (const auto& [place, work] : {std::pair{&packagePlace, ""}, {&workPlace, host::kWorkSaving}})
    if (const host::Status p = host::packageFolderPlace(s.C.FN_BCON_SAVE.str(), H.ID_NEW.str(), *place, work); !p) {
      s.C.NUV_BCON_ERR_MSG = mv::Var(p.error);
      s.goAhead = false;
      return;
    }
  // Old folders of earlier saves go in every case, a package removed included.
  removeOldFolders(s);
  const mv::Var package(packagePlace), work(workPlace);
  const bool removing = H.APPLICATION.str() == "BUILD.CONTROL" && H.V_FUNCTION.str() == "R";
  for (const mv::Var& path : removing ? std::vector<mv::Var>{work, package} : std::vector<mv::Var>{work}) {
    H.COMI = path;
    H.ETEXT = mv::Var("");
    filePath("DELETE", "UD");
    if (!H.ETEXT.empty()) {
      s.C.NUV_BCON_ERR_MSG = mv::cat(package, " - ", H.ETEXT);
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
    s.C.NUV_BCON_ERR_MSG = mv::cat(package, " - ", H.ETEXT);
    s.goAhead = false;
  }
}

bool holdsAnything(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::directory_iterator first(folder, ec);
  return !ec && first != std::filesystem::directory_iterator();
}

void INTEGRATE(SaveCall& s, mv::CopyBatch& copies, const mv::Var& id, const std::string& workFolder,
               std::vector<std::string>& integrated) {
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
  if (!host::openHostFile("F.DL.DEFINE", defines).ok() || !defines.read(id, definition).ok()) return;
  // A definition the save left out has no pack: the package gets no folder
  // for it, never an empty one, and no line says it was integrated.
  std::string pack;
  if (const host::Status p = host::packageFolderPlace(s.C.FN_DL_DATA.str(), id.str(), pack); !p) {
    s.line(mv::cat(id, " - ", mv::Var(p.error), ", NOT INTEGRATED"));
    return;
  }
  if (!holdsAnything(mv::accountPath(pack))) {
    s.line(mv::cat(id, " - NO PACK SAVED, NOT INTEGRATED"));
    return;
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

// The data-library area is shared by every package: a pack there may have
// been written again since this save's check of its definition. What the
// package carries is judged where nobody else writes, in its work folder;
// a unit refused there takes the whole save down, as the folder cannot be
// put in place short of it. False when one was refused.
bool JUDGE_INTEGRATED(SaveCall& s, const std::vector<std::string>& integrated) {
  for (const std::string& id : integrated) {
    const std::string why = packRunRefusal(workFolderOf(s) + "/" + id, s.H.OPERATOR);
    if (why.empty()) continue;
    dropWorkFolder(s);
    s.C.NUV_BCON_ERR_MSG = mv::Var(id + " - NOT SAVED: " + why);
    UPDATE_BCON(s);
    HANDLE_ERROR(s);
    return false;
  }
  return true;
}

// The packs' items get their names together once all are written; false
// when one could not be copied (the work folder is then abandoned).
bool INTEGRATE_ALL(SaveCall& s, const mv::Var& ids, long n) {
  mv::CopyBatch copies;
  // The digest takes the hashes of the items as they are written.
  copies.watchNewItems(pkgdigest::noteWrittenFile);
  std::vector<std::string> integrated;
  for (long x = 1; x <= n; ++x) INTEGRATE(s, copies, ids.extract(1, x), workFolderOf(s), integrated);
  for (const std::string& line : copies.finish()) s.line(mv::Var(line));
  if (!copies.failed()) return JUDGE_INTEGRATED(s, integrated);
  abandonWorkFolder(s);
  return false;
}

}  // namespace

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
