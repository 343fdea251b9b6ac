// The package folder is compared with the digest item SAVE wrote into it,
// once per verification, before the first activity of an action that reads
// the folder: RELEASE and PGM.RELEASE. DL.RESTORE reads no package folder
// (the action empties RELEASE.PATH): it restores the packs already in the
// data-library restore area, so what it is checked against is those packs.
// A missing, extra or changed file, or no digest item at all, ends the run
// before anything is restored, copied or compiled, and the activity is not
// listed as run, so verifying again after a complete transfer starts where
// it should.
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
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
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
#include "mv/io.h"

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
    const std::string activity = all.extract(1, i).str();
    if (!package::stageListed(stage, activity)) return activity == r.C.NUV_BCON_REL_ACTIVITY.str();
  }
  return true;
}

}  // namespace

namespace {

// The check a verification made, kept for its later calls in this process.
// A call that finds the package folder no longer the one held (another
// folder there by name, or another package) checks afresh, so it is never
// handed a folder other than the one it reads through.
struct HeldCheck {
  std::string package, folder;
  pkgdigest::CheckedPackage checked;
  struct stat digest {};  // the digest item as the check found it
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

HeldCheck& heldCheck() {
  static HeldCheck held;
  return held;
}

// Whether the folder at `folder` is still the one held open, holding the
// digest item the check read. The held descriptor keeps its inode, so the
// same device and inode is that folder. Anything else (another folder or
// digest item put there since) is checked afresh, against the save loaded.
bool stillHeld(const HeldCheck& held, const std::string& area, const std::string& package, const std::string& folder) {
  if (!held.checked.checked() || held.package != package || held.folder != folder) return false;
  struct stat open {}, there {}, digest {};
  mv::io::Fd now;
  if (!host::openAreaFolder(area, {package}, folder, now) || ::fstat(now.get(), &there) != 0) return false;
  if (::fstatat(now.get(), pkgdigest::digestItemName(package).c_str(), &digest, AT_SYMLINK_NOFOLLOW) != 0 ||
      !sameFile(digest, held.digest))
    return false;
  mv::io::Fd same;
  if (!held.checked.openFolder("", same) || ::fstat(same.get(), &open) != 0) return false;
  return open.st_dev == there.st_dev && open.st_ino == there.st_ino && open.st_nlink > 0;
}

}  // namespace

// The folder is read once, through one descriptor: its digest item, the
// lines it lists and the hash of each file. The stages take the folder's
// items only through that descriptor, each compared with the line this
// check accepted, so a folder or item exchanged after it brings in nothing
// it did not accept. A verification's first call checks afresh (one that
// resumes after a kill included); its later calls go on with that check.
namespace {

// The check itself, its refusal ending the run; true when it holds the
// folder it accepted.
bool checkAndHold(Release& r, const std::string& action) {
  const mv::Var folder = r.packageFolder();
  const std::string package = r.H.ID_NEW.str();
  HeldCheck& held = heldCheck();
  held = HeldCheck{};
  // The package's own folder in the release area, never a link.
  std::string placed;
  if (const host::Status p = host::packageFolderPlace(r.C.FN_BCON_RELEASE.str(), package, placed); !p) {
    r.goAhead = false;
    END_RUN_UNSTAGED(r, mv::cat(mv::Var("PACKAGE FOLDER "), folder, " REFUSED: ", mv::Var(p.error)));
    return false;
  }
  const std::string item = pkgdigest::digestItemName(package);
  // Opened below the release area as its judgement opened it, never by the
  // area's path again: a link on that path re-pointed since leads nowhere.
  mv::io::Fd opened;
  bool absent = false;
  if (const host::Status s = host::openAreaFolder(r.C.FN_BCON_RELEASE.str(), {package}, folder.str(), opened, &absent);
      !s) {
    r.goAhead = false;
    END_RUN_UNSTAGED(r, absent ? mv::cat(mv::Var("PACKAGE FOLDER "), folder, " DOES NOT EXIST")
                               : mv::cat(mv::Var("PACKAGE FOLDER "), folder, " REFUSED: ", mv::Var(s.error)));
    return false;
  }
  struct stat digest {};
  if (::fstatat(opened.get(), item.c_str(), &digest, AT_SYMLINK_NOFOLLOW) != 0) digest = {};
  pkgdigest::CheckedPackage checked;
  const pkgdigest::DigestCheck check = pkgdigest::checkPackageFolderAt(std::move(opened), folder.str(), package, &checked);
  // A release goes on only with the save it loaded: another save copied
  // over the folder since (or one whose digest item is gone) would mix two
  // saves' work in one release.
  const std::string loaded = r.H.R_NEW(pkgfield::kLoadedDigest).str();
  const bool anotherSave = check.kind == pkgdigest::DigestCheck::NoDigest ||
                           (check.kind == pkgdigest::DigestCheck::Ok && loaded != check.itemHash);
  if (action == "RELEASE" && !loaded.empty() && anotherSave) {
    r.goAhead = false;
    END_RUN_UNSTAGED(r, mv::cat(folder, " IS NOT THE SAVE LOADED; INPUT ACTION=RELEASE AGAIN TO RELEASE IT"));
    return false;
  }
  if (check.kind == pkgdigest::DigestCheck::Ok) {
    r.log(mv::cat(folder, " - CHECKED AGAINST ", mv::Var(item)));
    held = HeldCheck{package, folder.str(), std::move(checked), digest};
    r.checked = &held.checked;
    return true;
  }
  // Every save writes the digest: a folder without one vouches for nothing
  // the release would take from it.
  r.goAhead = false;
  END_RUN_UNSTAGED(
      r, check.kind == pkgdigest::DigestCheck::NoDigest
             ? mv::cat(mv::Var("PACKAGE FOLDER "), folder, " REFUSED: IT HAS NO ", mv::Var(item))
         : check.kind == pkgdigest::DigestCheck::NotPlain
             ? mv::cat(mv::Var("PACKAGE FOLDER "), folder, " REFUSED: ", mv::Var(check.detail))
             : mv::cat(mv::Var("PACKAGE FOLDER "), folder, " DOES NOT MATCH ", mv::Var(item), ": ", mv::Var(check.detail)));
  return false;
}

}  // namespace

void checkPackageFolder(Release& r) {
  const std::string action = r.H.R_NEW(pkgfield::kAction).str();
  if (action == "DL.RESTORE") return checkRestorePacks(r);
  if (!readsPackageFolder(action)) return;
  if (firstOfVerification(r, action)) {
    (void)checkAndHold(r, action);
    return;
  }
  // A later call of the verification goes on with its check while the
  // folder standing there is the one it holds, and checks afresh when
  // another stands there. With no folder there it checks nothing: a step
  // that reads the folder then finds none checked and refuses.
  if (HeldCheck& held = heldCheck();
      stillHeld(held, r.C.FN_BCON_RELEASE.str(), r.H.ID_NEW.str(), r.packageFolder().str())) {
    r.checked = &held.checked;
    return;
  }
  struct stat there {};
  if (!r.H.ID_NEW.empty() && ::lstat(mv::accountPath(r.packageFolder().str()).c_str(), &there) == 0)
    (void)checkAndHold(r, action);
}

const pkgdigest::CheckedPackage* checkedPackage(Release& r) {
  if (r.checked) return r.checked;
  const std::string action = r.H.R_NEW(pkgfield::kAction).str();
  if (!readsPackageFolder(action)) return nullptr;
  return checkAndHold(r, action) ? r.checked : nullptr;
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
  if (package::stageListed(r.H.R_OLD(pkgfield::kRelStage), "REL.FILES.TO.CREATE")) return;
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
    std::map<std::string, std::string> items;
    if (fromPackage) {
      // The pack as the package's check accepted it: its definition and
      // items read through the checked folder, each compared with its
      // digest line, and judged as read.
      const pkgdigest::CheckedPackage* checked = checkedPackage(r);
      if (!checked) {
        r.goAhead = false;
        return END_RUN_UNSTAGED(r, mv::cat(mv::Var("PACK "), id, " REFUSED: THE PACKAGE FOLDER WAS NOT CHECKED"));
      }
      bool found = false;
      mv::Result read = checked->readFolder(id.str(), items, found);
      const auto defined = items.find(host::kDlDefineItem);
      if (read && (!found || defined == items.end())) continue;
      if (!read) {
        r.goAhead = false;
        return END_RUN_UNSTAGED(r, mv::cat(mv::Var("PACK "), id, " REFUSED: ", mv::Var(read.text)));
      }
      std::string bytes = defined->second;
      mv::itemBytesToRecord(bytes);
      definition = mv::Var(std::move(bytes));
    } else if (!definitions || !definitions->read(id, definition).ok()) {
      continue;
    }
    const host::Status judged =
        host::checkPackToRestore(pack.str(), definition, r.H.OPERATOR, programs, fromPackage ? &items : nullptr);
    if (judged) continue;
    r.goAhead = false;
    END_RUN_UNSTAGED(r, mv::cat(mv::Var("PACK "), id, " REFUSED: ", mv::Var(judged.error)));
    return;
  }
}

}  // namespace nuv::release
