// The reload of a saved package: the release path typed into field 6 (ACTION
// "RELEASE") names the release area of the parameter (host/package_areas.h),
// whose folder <path>/<package id> holds
// the index record BCON_<package id>, the whole record as it was saved. A
// new record takes it without a question; a described one only when the
// operator asks again during field input. The reload replaces the record as
// a whole, the host's audit fields included, and ACTION becomes "RELEASE".
//
// The folder is checked against its digest item BCON_<package id>.DIGEST
// first, and the sha-256 of that item is kept in LOADED.DIGEST: a release
// verified again goes on only with the very save it loaded (the same one
// copied again after a fault is that save), and a newer save needs a new
// ACTION RELEASE input. A folder without a digest item is refused: every
// save writes one.
//
// ACTION=RELEASE input alone reloads a package whose release finished or
// whose folder holds another save than the one loaded, from the record's
// own RELEASE.PATH; RELEASE.PATH, OFS.SOURCE.ID, RELEASE.ORDER and
// AUTH.SPL.INSTR keep the record's values (or those typed in the same
// input), so the advice a refusal gives works as typed.
#include <fcntl.h>

#include <iterator>
#include <string_view>

#include "buildcontrol/package/field_check.h"
#include "buildcontrol/package_digest.h"
#include "host/fileio.h"
#include "host/package_areas.h"
#include "mv/calls.h"
#include "mv/io.h"
#include "shared/activity_table.h"

namespace nuv::package {
namespace {

bool wantsReload(FieldCheck& c) {
  host::Commons& H = c.H;
  if (!H.R_NEW(pkgfield::kDesc).truth()) return true;
  if (!c.fieldInput()) return false;
  H.TEXT = mv::Var("RELOAD PACKAGE AGAIN ?");
  static mv::CallCell ove;
  mv::call(ove, "OVE", {});
  return H.TEXT.str().starts_with("Y");
}

void RELOAD_PACKAGE(FieldCheck& c, bool askedAgain = false) {
  host::Commons& H = c.H;
  const mv::Var indexId = mv::cat(mv::Var("BCON_"), H.ID_NEW);
  // The package's own folder in the release area, never a link.
  std::string place;
  if (const host::Status s = host::packageFolderPlace(H.COMI.str(), H.ID_NEW.str(), place); !s) {
    c.C.F_BCON_RELEASE = mv::Var("");
    H.E = mv::Var(s.error);
    return;
  }
  c.C.FN_BCON_RELEASE = mv::Var(place);
  // A package already loaded is only checked again at its commit: what is
  // left of its release checks the folder itself, and one with nothing
  // left to run needs no folder at all.
  const bool loading = !H.R_NEW(pkgfield::kDesc).truth() || c.fieldInput();
  mv::File folder;
  if (!mv::openFile(c.C.FN_BCON_RELEASE.str(), folder)) {
    c.C.F_BCON_RELEASE = mv::Var("");
    if (!loading) return;
    // The area may well be there: what is missing is the package's folder.
    return c.refuse("EB-BCON.DATA.FILE.MISSING", {mv::cat(H.COMI, "/", H.ID_NEW)});
  }
  c.C.F_BCON_RELEASE = host::fileVariable(folder);
  mv::Var index;
  if (!folder.read(indexId, index)) {
    if (!loading) return;
    return c.refuse("EB-BCON.RELEASE.DATA.NOT.FOUND", {indexId});
  }
  if (!askedAgain && !wantsReload(c)) return;
  // Only a load looks at the digest: the release's own check of the folder
  // is the one its verification makes. The index is loaded from the bytes
  // read through the folder the check accepted and compared with its
  // digest line, never from the read above, which only tells whether it is
  // there.
  const std::string shown = mv::cat(H.COMI, "/", H.ID_NEW).str();
  const std::string digestItem = pkgdigest::digestItemName(H.ID_NEW.str());
  pkgdigest::CheckedPackage checked;
  // Opened below the release area as its judgement opened it, never by the
  // area's path again.
  mv::io::Fd opened;
  const host::Status open = host::openAreaFolder(H.COMI.str(), {H.ID_NEW.str()}, shown, opened);
  const pkgdigest::DigestCheck check =
      open ? pkgdigest::checkPackageFolderAt(std::move(opened), shown, H.ID_NEW.str(), &checked)
           : pkgdigest::DigestCheck{pkgdigest::DigestCheck::Mismatch, open.error, ""};
  // Every save writes a digest: a folder without one is no save to load.
  if (check.kind == pkgdigest::DigestCheck::NoDigest) {
    H.E = mv::Var("PACKAGE FOLDER " + shown + " REFUSED: IT HAS NO " + digestItem);
    return;
  }
  if (check.kind != pkgdigest::DigestCheck::Ok) {
    H.E = mv::Var("PACKAGE FOLDER " + shown + " DOES NOT MATCH " + digestItem + ": " + check.detail);
    return;
  }
  std::string bytes;
  bool found = false;
  if (const mv::Result read = checked.readItem(indexId.str(), bytes, found); !read || !found) {
    H.E = mv::Var("PACKAGE FOLDER " + shown + " DOES NOT MATCH " + digestItem + ": " +
                  (read ? shown + "/" + indexId.str() + " - NOT IN THE DIGEST" : read.text));
    return;
  }
  mv::itemBytesToRecord(bytes);
  const mv::Var loaded(std::move(bytes));
  // A folder the release would make, and point a VOC entry at, in a package
  // area is refused before anything of the index is taken.
  const mv::Var files = loaded.extract(pkgfield::kFilesToCreate);
  for (long v = 1, n = files.empty() ? 0 : files.dcount(std::string(1, mv::kValueMark)); v <= n; ++v) {
    const std::string path = files.extract(1, v).str();
    if (const std::string area = host::packageAreaTouchedBy(path); !path.empty() && !area.empty()) {
      H.E = mv::Var("FILES.TO.CREATE - " + path + " IS, HOLDS OR LIES IN " + area);
      return;
    }
  }
  H.R_NEW.clear();
  H.R_NEW.parse(loaded);
  H.R_NEW(pkgfield::kAction) = mv::Var("RELEASE");
  H.R_NEW(pkgfield::kLoadedDigest) = mv::Var(check.itemHash);
  // The states of "RELEASE" come from the field check of field 3.
  const mv::Var keepComi = H.COMI, keepAf = H.AF;
  H.COMI = mv::Var("RELEASE");
  H.AF = mv::Var(pkgfield::kAction);
  static mv::CallCell checkFields;
  mv::call(checkFields, "BCON.CHECK.FIELDS", {});
  H.COMI = keepComi;
  H.AF = keepAf;
}

// The fields a reload keeps from the record when ACTION=RELEASE is input
// alone: where the release reads from and how it authorises are the
// release side's, not the save's.
constexpr long kKeptOnReload[] = {pkgfield::kReleasePath, pkgfield::kOfsSourceId, pkgfield::kReleaseOrder,
                                  pkgfield::kAuthSplInstr};

}  // namespace

void RELEASE_AGAIN(FieldCheck& c) {
  host::Commons& H = c.H;
  static bool reloading = false;
  // Only ACTION as typed into an input: a new record is loaded by its
  // RELEASE.PATH, and the reload's own check of ACTION must not start
  // another.
  if (reloading || !c.fieldInput() || H.V_FUNCTION.str() != "I" || H.COMI.str() != "RELEASE" ||
      !H.R_NEW(pkgfield::kDesc).truth())
    return;
  const mv::Var area = H.R_NEW(pkgfield::kReleasePath);
  if (area.empty()) return;
  std::string place;
  if (!host::packageFolderPlace(area.str(), H.ID_NEW.str(), place)) return;
  mv::Var all("");
  for (const std::string_view name : listedActivities(Engine::Release)) all.replace(1, -1, mv::Var(std::string(name)));
  const bool finished = releaseFinished(H, all);
  const bool anotherSave = !finishedReleaseRefusal(H, mv::Var(place)).empty();
  if (!finished && !anotherSave) return;
  mv::Var kept[std::size(kKeptOnReload)];
  for (std::size_t i = 0; i < std::size(kKeptOnReload); ++i) kept[i] = H.R_NEW(kKeptOnReload[i]);
  const mv::Var keepComi = H.COMI;
  H.COMI = area;
  {
    // Cleared however the reload ends.
    struct Reloading {
      Reloading() { reloading = true; }
      ~Reloading() { reloading = false; }
      Reloading(const Reloading&) = delete;
      Reloading& operator=(const Reloading&) = delete;
    } during;
    RELOAD_PACKAGE(c, true);
  }
  H.COMI = keepComi;
  if (!H.E.empty()) return;
  for (std::size_t i = 0; i < std::size(kKeptOnReload); ++i) H.R_NEW(kKeptOnReload[i]) = kept[i];
}

void RELEASE_PATH(FieldCheck& c) {
  host::Commons& H = c.H;
  if (!H.COMI.truth() || !plainPath(c)) return;
  // A release area elsewhere on the machine would let its packages restore
  // into this one; nothing is read from it. Where the action uses the path,
  // it is the release area of the parameter.
  if (const mv::Var refused = outsideRefusal(H.COMI); !refused.empty()) {
    H.E = refused;
    return;
  }
  if (!inItsArea(c)) return;
  if (!c.actionIs("RELEASE")) return;
  RELOAD_PACKAGE(c);
  // The site's defaults for the company handling, also after a refusal.
  if (H.R_NEW(pkgfield::kFunctionality).str().empty()) {
    H.R_NEW(pkgfield::kFunctionality) = c.C.NUV_BCON_PARAM.extract(bparam::kFunctionality);
    H.R_NEW(pkgfield::kDelOtherCompRecs) = c.C.NUV_BCON_PARAM.extract(bparam::kDelOtherCompRecs);
  }
  if (c.interactive()) rebuildScreen();
}

}  // namespace nuv::package
