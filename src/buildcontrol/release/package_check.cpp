// The package folder is compared with the digest item SAVE wrote into it,
// once per verification, before the first activity of an action that reads
// the folder: RELEASE and PGM.RELEASE. DL.RESTORE reads no package folder
// (the action empties RELEASE.PATH): it restores the packs already in the
// data-library restore area, so what it is checked against is those packs.
// A missing, extra or changed file ends the run before anything
// is restored, copied or compiled, and the activity is not listed as run, so
// verifying again after a complete transfer starts where it should. A folder
// saved before the digest existed is released with a line saying so.
//
// A package folder that does not exist is never a folder saved before the
// digest: the run stops there and names it (a release that copies nothing
// from it is no release).
//
// This catches a transfer that arrived incomplete or damaged; whoever can
// change the folder on purpose can write the digest again. What the digest
// cannot vouch for is refused in the same place, digest or not: a folder
// that is a link, or an entry in it that is neither a regular file nor a
// folder, since the release reads items by name and would follow a link to
// a file outside into the live files. The packs DL.RESTORE reads in the
// restore area have no digest, but the same refusal holds for them.
#include <string>
#include <vector>

#include "buildcontrol/package/package.h"
#include "buildcontrol/package_digest.h"
#include "buildcontrol/release/release.h"
#include "host/data_library.h"
#include "host/fileio.h"
#include "host/package_areas.h"
#include "host/users.h"
#include "mv/calls.h"
#include "mv/files.h"

namespace nuv::release {


namespace {
namespace pkgfield = nuv::package::pkgfield;

bool readsPackageFolder(const std::string& action) { return action == "RELEASE" || action == "PGM.RELEASE"; }

// A pack that is not there is left to the restore, which says so and goes
// on with the next definition, as it always has.
void checkRestorePacks(Release& r) {
  for (long i = 1, n = r.dlDefinesToRestore.dcount(std::string(1, mv::kValueMark)); i <= n; ++i) {
    const mv::Var id = r.dlDefinesToRestore.extract(1, i);
    const mv::Var pack = mv::cat(r.C.FN_DL_RESTORE, "/", id);
    std::string placed;
    if (const host::Status p = host::packageFolderPlace(r.C.FN_DL_RESTORE.str(), id.str(), placed); !p) {
      r.goAhead = false;
      END_RUN_UNSTAGED(r, mv::cat(mv::Var("PACK FOLDER "), pack, " REFUSED: ", mv::Var(p.error)));
      return;
    }
    const mv::Result plain = pkgdigest::checkPlainFolder(mv::accountPath(pack.str()));
    if (plain) continue;
    r.goAhead = false;
    END_RUN_UNSTAGED(r, mv::cat(mv::Var("PACK FOLDER "), pack, " REFUSED: ", mv::Var(plain.text)));
    return;
  }
}

// The first activity this verification calls: for RELEASE the first one
// REL.STAGE did not list when the verification began (the record as the
// host read it; R.NEW's list grows with every activity run); the other
// actions call one activity only.
bool firstOfVerification(Release& r, const std::string& action) {
  if (action != "RELEASE") return true;
  const mv::Var all = r.C.NUV_BCON_REL_ACTIVITIES;
  const mv::Var stage = r.H.R_OLD(pkgfield::kRelStage);
  for (long i = 1, n = all.dcount(std::string(1, mv::kValueMark)); i <= n; ++i) {
    const mv::Var activity = all.extract(1, i);
    long pos = 0;
    if (!stage.locate(activity, pos, 1)) return activity.str() == r.C.NUV_BCON_REL_ACTIVITY.str();
  }
  return true;
}

}  // namespace

void checkPackageFolder(Release& r) {
  const std::string action = r.H.R_NEW(pkgfield::kAction).str();
  if (action == "DL.RESTORE") return checkRestorePacks(r);
  if (!readsPackageFolder(action) || !firstOfVerification(r, action)) return;
  const mv::Var folder = r.packageFolder();
  // The package's own folder in the release area, never a link.
  std::string placed;
  if (const host::Status p = host::packageFolderPlace(r.C.FN_BCON_RELEASE.str(), r.H.ID_NEW.str(), placed); !p) {
    r.goAhead = false;
    return END_RUN_UNSTAGED(r, mv::cat(mv::Var("PACKAGE FOLDER "), folder, " REFUSED: ", mv::Var(p.error)));
  }
  const std::string item = pkgdigest::digestItemName(r.H.ID_NEW.str());
  mv::File opened;
  const bool exists = mv::openPath(folder.str(), opened).ok() && opened.kind() == mv::FileKind::Directory;
  const pkgdigest::DigestCheck check = exists ? pkgdigest::checkPackageDigest(folder.str(), r.H.ID_NEW.str())
                                              : pkgdigest::DigestCheck{pkgdigest::DigestCheck::Mismatch, "", ""};
  // A release goes on only with the save it loaded: another save copied
  // over the folder since (or one whose digest item is gone) would mix two
  // saves' work in one release.
  const std::string loaded = r.H.R_NEW(pkgfield::kLoadedDigest).str();
  const bool anotherSave = check.kind == pkgdigest::DigestCheck::NoDigest ||
                           (check.kind == pkgdigest::DigestCheck::Ok && loaded != check.itemHash);
  if (exists && action == "RELEASE" && !loaded.empty() && anotherSave) {
    r.goAhead = false;
    return END_RUN_UNSTAGED(r, mv::cat(folder, " IS NOT THE SAVE LOADED; INPUT ACTION=RELEASE AGAIN TO RELEASE IT"));
  }
  if (exists && check.kind == pkgdigest::DigestCheck::Ok) {
    r.log(mv::cat(folder, " - CHECKED AGAINST ", mv::Var(item)));
    return;
  }
  if (exists && check.kind == pkgdigest::DigestCheck::NoDigest) {
    r.log(mv::cat(folder, " - NOT CHECKED: NO ", mv::Var(item)));
    return;
  }
  r.goAhead = false;
  END_RUN_UNSTAGED(
      r, !exists ? mv::cat(mv::Var("PACKAGE FOLDER "), folder, " DOES NOT EXIST")
         : check.kind == pkgdigest::DigestCheck::NotPlain
             ? mv::cat(mv::Var("PACKAGE FOLDER "), folder, " REFUSED: ", mv::Var(check.detail))
             : mv::cat(mv::Var("PACKAGE FOLDER "), folder, " DOES NOT MATCH ", mv::Var(item), ": ", mv::Var(check.detail)));
}

// What the packs would restore is judged before anything is: RELEASE
// reads the packs in the package folder, DL.RESTORE and DL.AUTH those in the
// restore area, each with the definition that will run it. A pack that is
// not there, or has no definition, is left to the restore to report.
// A VOC pointer decides which file a name opens for every later reader, a
// pack's restore included: a release that would write one (RELEASE runs
// REL.FILES.TO.CREATE once) is verified only by an operator with the
// command shell. The refusal of a program release is given before, at
// the verification's record check.
void checkVocPointers(Release& r) {
  if (r.H.R_NEW(pkgfield::kAction).str() != "RELEASE" || r.H.R_NEW(pkgfield::kFilesToCreate).empty()) return;
  long at = 0;
  if (r.H.R_OLD(pkgfield::kRelStage).locate(mv::Var("REL.FILES.TO.CREATE"), at, 1)) return;
  if (!firstOfVerification(r, "RELEASE")) return;
  bool shell = false;
  const host::Status read = host::readCommandShell(r.H.OPERATOR, shell);
  if (read && shell) return;
  r.goAhead = false;
  if (!read) return END_RUN_UNSTAGED(r, mv::cat(mv::Var("PACKAGE "), r.H.ID_NEW, " REFUSED: ", mv::Var(read.error)));
  END_RUN_UNSTAGED(r, mv::cat(mv::Var("PACKAGE "), r.H.ID_NEW,
                              " REFUSED: FILES.TO.CREATE WRITES VOC POINTERS, WHICH ONLY A USER WITH "
                              "COMMAND.SHELL MAY RELEASE"));
}

void checkPackContents(Release& r) {
  const std::string action = r.H.R_NEW(pkgfield::kAction).str();
  const bool fromPackage = action == "RELEASE";
  if (!fromPackage && action != "DL.RESTORE" && action != "DL.AUTH") return;
  if (!firstOfVerification(r, action)) return;
  const mv::File* definitions = host::fileOf(r.fDlDefine);
  std::vector<std::string> programs;
  const mv::Var programFiles = listedProgramFiles(r.H, r.H.R_NEW(pkgfield::kProgramBp));
  for (long v = 1, n = programFiles.empty() ? 0 : programFiles.dcount(std::string(1, mv::kValueMark)); v <= n; ++v)
    programs.push_back(programFiles.extract(1, v).str());
  for (long i = 1, n = r.dlDefinesToRestore.dcount(std::string(1, mv::kValueMark)); i <= n; ++i) {
    const mv::Var id = r.dlDefinesToRestore.extract(1, i);
    const mv::Var pack = fromPackage ? mv::cat(r.packageFolder(), "/", id) : mv::cat(r.C.FN_DL_RESTORE, "/", id);
    // A pack of the restore area is the unit's own folder there.
    if (std::string placed; !fromPackage && !host::packageFolderPlace(r.C.FN_DL_RESTORE.str(), id.str(), placed)) continue;
    mv::Var definition;
    mv::File folder;
    if (fromPackage) {
      if (!mv::openPath(pack.str(), folder).ok() || !folder.read(mv::Var(host::kDlDefineItem), definition).ok()) continue;
    } else if (!definitions || !definitions->read(id, definition).ok()) {
      continue;
    }
    const host::Status judged = host::checkPackToRestore(pack.str(), definition, r.H.OPERATOR, programs);
    if (judged) continue;
    r.goAhead = false;
    END_RUN_UNSTAGED(r, mv::cat(mv::Var("PACK "), id, " REFUSED: ", mv::Var(judged.error)));
    return;
  }
}

}  // namespace nuv::release
