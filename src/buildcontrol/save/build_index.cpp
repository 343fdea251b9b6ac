// BUILD.INDEX: the index record BCON_<id> in the work folder, the saved
// lists the program lines name, the folder's digest, the work folder put in
// the package folder's place, then the save history,
// the save audit entry and, when asked, the installation document.
#include <string>

#include "buildcontrol/package/package.h"
#include "buildcontrol/package_digest.h"
#include "buildcontrol/save/save.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/conv.h"
#include "mv/exec.h"

namespace nuv::save {
namespace pkgfield = nuv::package::pkgfield;
namespace {

// Sub-values joined with nothing here, unlike PROGRAM: a list name held in
// one sub-value comes out the same either way. False when a list could not
// be copied (the work folder is then abandoned).
bool COPY_SAVED_LISTS(SaveCall& s, const std::string& savePath) {
  host::Commons& H = s.H;
  const mv::Var files = H.R_NEW(pkgfield::kProgramBp);
  const long n = files.empty() ? 0 : files.dcount(std::string(1, mv::kValueMark));
  const std::string toPath = savePath + "/" + kSavedListsFolder;
  bool first = true;
  mv::CopyBatch copies;
  for (long x = 1; x <= n; ++x) {
    const mv::Var command = H.R_NEW(pkgfield::kSelectCmd).extract(1, x).convert(std::string(1, mv::kSubValueMark), "");
    if (!command.str().starts_with("SL-")) continue;
    if (first) {
      first = false;
      const mv::Var comi = H.COMI;
      H.COMI = mv::Var(toPath);
      RENEW_FOLDER(s);
      H.COMI = comi;
    }
    copyItems(s, kSavedListsFile, toPath, {command.field("-", 2).str()});
  }
  for (const std::string& line : copies.finish()) s.line(mv::Var(line));
  if (!copies.failed()) return true;
  abandonWorkFolder(s);
  return false;
}

// The digest last, then the folder in place: a folder without its digest is
// never the package folder.
void WRITE_DIGEST(SaveCall& s, const std::string& workPath) {
  const std::string item = pkgdigest::digestItemName(s.H.ID_NEW.str());
  if (mv::Result r = pkgdigest::writePackageDigest(workPath, s.H.ID_NEW.str()); !r) {
    s.C.NUV_BCON_ERR_MSG = mv::Var("UNABLE TO WRITE " + item + " - " + r.text);
    HANDLE_ERROR(s);
    return;
  }
  s.line(mv::Var(item + " - DIGEST WRITTEN"));
  saveFault("DIGEST");
  if (mv::Result r = putWorkFolderInPlace(s); !r) {
    s.C.NUV_BCON_ERR_MSG = mv::Var(packageFolderOf(s) + " - NOT PUT IN PLACE: " + r.text);
    HANDLE_ERROR(s);
    return;
  }
  s.line(mv::Var(packageFolderOf(s) + " - IN PLACE"));
}

void WRITE_INDEX(SaveCall& s) {
  host::Commons& H = s.H;
  s.stamp();
  const mv::Var index = H.R_NEW.build();
  const mv::Var indexId = mv::cat(mv::Var("BCON_"), H.ID_NEW);
  if (std::string why = folderNameRefusal(H.ID_NEW, "PACKAGE ID"); !why.empty()) {
    s.C.NUV_BCON_ERR_MSG = mv::Var(why);
    HANDLE_ERROR(s);
    return;
  }
  if (!workFolderExists(s)) {
    s.C.NUV_BCON_ERR_MSG = mv::Var(packageFolderOf(s) + " - NO SAVE UNDER WAY: CONSOLIDATE MAKES THE FOLDER");
    HANDLE_ERROR(s);
    return;
  }
  const std::string savePath = workFolderOf(s);
  mv::File folder;
  if (!mv::openFile(savePath, folder).ok()) {
    s.C.NUV_BCON_ERR_MSG = mv::Var("UNABLE TO OPEN " + packageFolderOf(s));
    HANDLE_ERROR(s);
    return;
  }
  s.C.NUV_BCON_ERR_MSG = mv::Var("");
  if (!folder.write(indexId, index).ok()) {
    s.line(mv::Var("** UNABLE TO BUILD INDEX **"));
    s.C.NUV_BCON_ERR_MSG = mv::Var("UNABLE TO BUILD INDEX");
    HANDLE_ERROR(s);
    return;
  }
  s.line(mv::cat(indexId, " - INDEX BUILT"));
  saveFault("INDEX");
  if (COPY_SAVED_LISTS(s, savePath) && UNITS_STILL_WHOLE(s)) WRITE_DIGEST(s, savePath);
}

void UPDATE_SAVE_HISTORY(SaveCall& s) {
  host::Commons& H = s.H;
  const mv::Var stamp =
      mv::cat(mv::Var("AT "), mv::oconv(mv::DATE(), mv::Var("D")), " ", mv::oconv(mv::TIME(), mv::Var("MTS")));
  H.R_NEW(pkgfield::kSavedDate).insert(1, 1, stamp);
  H.R_NEW(pkgfield::kSavedVersion).insert(1, 1, H.R_SPF_SYSTEM.extract(8));
  H.R_NEW(pkgfield::kSavedUser).insert(1, 1, H.OPERATOR);
}

}  // namespace

void BUILD_INDEX(SaveCall& s) {
  host::Commons& H = s.H;
  WRITE_INDEX(s);
  // History and audit follow whatever became of the index.
  UPDATE_SAVE_HISTORY(s);
  static mv::CallCell audit, doc;
  mv::Var operation("SAVE");
  mv::call(audit, "BCON.MAINTAIN.AUDIT", {&operation});
  if (H.R_NEW(pkgfield::kGenInstallDoc).str() == "YES") mv::call(doc, "BCON.GENERATE.DOC", {});
}

}  // namespace nuv::save
