// BUILD.CONTROL.LOAD: prepares the engine for one package during the commit
// of a verification or reversal. The package's paths, release order, OFS
// source and live-record policy go into the common block; each directory
// the ACTION uses must open (a failure is stored against its field and the
// set-up goes on); actions that authorise through OFS need the toolkit's
// OFS versions, and a missing one is offered for creation.
//
// PGM.FILE,NUV is checked with the others: the dictionary release commits
// through it, and a target without it would fail that activity.
#include <string>

#include "buildcontrol/package/package.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "host/package_areas.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "shared/nuvantis_common.h"

namespace nuv::package {
namespace {

const char* const kVersions[] = {"VERSION", "STANDARD.SELECTION", "LOCAL.REF.TABLE", "BATCH", "PGM.FILE"};

mv::Var readList(const char* query) {
  static mv::CallCell cell;
  mv::Var q(query), list, option(""), count, error;
  mv::call(cell, "EB.READLIST", {&q, &list, &option, &count, &error});
  return list;
}

void storeEndError(host::Commons& H, const mv::Var& error, long field) {
  H.ETEXT = error;
  H.AF = mv::Var(field);
  static mv::CallCell store;
  mv::call(store, "STORE.END.ERROR", {});
}

// Opens a directory into its file slot; a failure is a commit error.
void openDirectory(host::Commons& H, const mv::Var& path, mv::Var& handle, long field) {
  handle = mv::Var("");
  mv::File f;
  if (!path.empty() && mv::openFile(path.str(), f)) {
    handle = host::fileVariable(f);
    return;
  }
  storeEndError(H, mv::cat(mv::Var("EB-BCON.DATA.FILE.MISSING"), mv::FM, path), field);
}

// The package areas in force, and each path the action uses in its own
// area, judged before any engine writes; a refusal leaves the engines no
// path to act on. A path that passes is handed to the engines as the area's
// own path, not as the package typed it: a typed path that reached the area
// through a link would lead wherever the link leads by the time an engine
// acts.
bool AREAS(host::Commons& H, NuvantisCommon& C, const std::string& action) {
  const auto refuse = [&](const std::string& text, long field) {
    storeEndError(H, mv::Var(text), field);
    for (mv::Var* path : {&C.FN_DL_DATA, &C.FN_DL_RESTORE, &C.FN_BCON_SAVE, &C.FN_BCON_RELEASE}) *path = mv::Var("");
    for (mv::Var* handle : {&C.F_DL_DATA, &C.F_DL_RESTORE, &C.F_BCON_SAVE, &C.F_BCON_RELEASE}) *handle = mv::Var("");
    return false;
  };
  // A run judges every company's areas anew before its first write (a
  // company or a file of the account may have come since the last), and
  // its engines are handed that judgement.
  host::judgePackageAreasAfresh();
  host::PackageAreas areas;
  if (const host::Status s = host::packageAreasJudgedInForce(areas); !s) return refuse(s.error, pkgfield::kAction);
  const struct {
    long field;
    mv::Var& path;
    mv::Var* handle;  // the directory opened from the path, where one is
  } paths[] = {{pkgfield::kSavePath, C.FN_BCON_SAVE, nullptr},
               {pkgfield::kReleasePath, C.FN_BCON_RELEASE, nullptr},
               {pkgfield::kDlSavePath, C.FN_DL_DATA, &C.F_DL_DATA},
               {pkgfield::kDlRestorePath, C.FN_DL_RESTORE, &C.F_DL_RESTORE}};
  for (const auto& p : paths)
    if (const std::string r = packagePathRefusal(action, p.field, p.path); !r.empty()) return refuse(r, p.field);
  for (const auto& p : paths) {
    host::PackageArea area;
    if (!actionUsesArea(action, p.field, area) || p.path.str() == areas.of(area)) continue;
    p.path = mv::Var(areas.of(area));
    if (p.handle) openDirectory(H, p.path, *p.handle, p.field);
  }
  return true;
}

void RESET_AND_COPY(host::Commons& H, NuvantisCommon& C) {
  C.NUV_BCON_DL_FILES_LIST = mv::Var("");
  C.NUV_BCON_REL_PGM_LIST = mv::Var("");
  C.NUV_BCON_OFSS_ID = H.R_NEW(pkgfield::kOfsSourceId);
  C.NUV_BCON_RELEASE_ORDER = H.R_NEW(pkgfield::kReleaseOrder);
  if (C.NUV_BCON_RELEASE_ORDER.empty()) C.NUV_BCON_RELEASE_ORDER = C.NUV_BCON_DEFAULT_RELEASE_ORDER;
  C.NUV_BCON_COMPANY_LIST = readList("SELECT F.COMPANY WITH CONSOLIDATION.MARK EQ \"N\"");
  C.NUV_BCON_MULTI_COMPANY = mv::Var(readList("SELECT F.BATCH LIKE .../...").empty() ? 0 : 1);
  C.NUV_BCON_IF_LIVE_EXISTS = H.R_NEW(pkgfield::kAuthSplInstr);
  C.NUV_BCON_OFS_RET_MSG = mv::Var("");
}

void createVersion(const mv::Var& name, const char* create, mv::Var& exists, NuvantisCommon& C) {
  static mv::CallCell cell;
  mv::Var n = name, flag(create), source = C.NUV_BCON_OFSS_ID;
  mv::call(cell, "BCON.CREATE.VERSION", {&n, &flag, &exists, &source});
}

void CHECK_VERSIONS(host::Commons& H, NuvantisCommon& C) {
  const std::string fn = H.V_FUNCTION.str();
  if (fn != "I" && fn != "C" && fn != "V") return;
  for (const char* application : kVersions) {
    const mv::Var version = mv::cat(mv::Var(application), C.NUV_BCON_STD_VERSION);
    mv::Var exists;
    createVersion(version, "N", exists, C);
    if (!C.NUV_BCON_ERR_MSG.empty()) return;
    if (exists.str() == "Y") continue;
    H.TEXT = mv::cat(version, " - DOES NOT EXIST.CREATE NOW (RECOMMENDED) ?");
    static mv::CallCell ove;
    mv::call(ove, "OVE", {});
    if (!H.TEXT.str().starts_with("Y")) continue;
    createVersion(version, "Y", exists, C);
    if (!C.NUV_BCON_ERR_MSG.empty()) return;
  }
}

}  // namespace
}  // namespace nuv::package

MV_ROUTINE("BUILD.CONTROL.LOAD", VRK_BUILD_2ECONTROL_2ELOAD, 0) {
  namespace pkgfield = nuv::package::pkgfield;
  host::Commons& H = host::prologue();
  nuv::NuvantisCommon& C = nuv::nuvantisEquate();
  nuv::package::RESET_AND_COPY(H, C);
  C.FN_DL_DATA = H.R_NEW(pkgfield::kDlSavePath);
  nuv::package::openDirectory(H, C.FN_DL_DATA, C.F_DL_DATA, pkgfield::kDlSavePath);
  C.FN_DL_RESTORE = H.R_NEW(pkgfield::kDlRestorePath);
  nuv::package::openDirectory(H, C.FN_DL_RESTORE, C.F_DL_RESTORE, pkgfield::kDlRestorePath);
  C.FN_BCON_SAVE = H.R_NEW(pkgfield::kSavePath);
  C.F_BCON_SAVE = mv::Var("");
  C.FN_BCON_RELEASE = H.R_NEW(pkgfield::kReleasePath);
  C.F_BCON_RELEASE = mv::Var("");
  const std::string action = H.R_NEW(pkgfield::kAction).str();
  // PGM.RELEASE wipes the release path with the action, yet its sources are
  // in the package folder under the release area the package came through:
  // the release area in force.
  if (action == "PGM.RELEASE" && C.FN_BCON_RELEASE.empty()) {
    host::PackageAreas areas;
    if (const host::Status s = host::packageAreasInForce(areas); s)
      C.FN_BCON_RELEASE = mv::Var(areas.of(host::PackageArea::BconRelease));
  }
  // The field check refuses such a path at input; the site's path and a
  // record written by another route meet the rule here, before any write.
  if (const mv::Var refused = nuv::package::outsideRefusal(C.FN_BCON_RELEASE); !refused.empty()) {
    nuv::package::storeEndError(H, refused, pkgfield::kReleasePath);
    C.FN_BCON_RELEASE = mv::Var("");
    return;
  }
  if (!nuv::package::AREAS(H, C, action)) return;
  if (action == "SAVE") {
    nuv::package::openDirectory(H, C.FN_BCON_SAVE, C.F_BCON_SAVE, pkgfield::kSavePath);
  } else if (action == "RELEASE") {
    nuv::package::openDirectory(H, C.FN_BCON_RELEASE, C.F_BCON_RELEASE, pkgfield::kReleasePath);
    nuv::package::CHECK_VERSIONS(H, C);
  } else if (action == "DL.AUTH") {
    nuv::package::CHECK_VERSIONS(H, C);
  }
}
