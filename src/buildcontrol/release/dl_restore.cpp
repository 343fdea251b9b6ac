// REL.DL.DEFINE: the package's data-library packs go back into the host's
// files through the host's own data-library routines, under the lock of the
// data-library parameter record "SYSTEM" for the whole activity. A RELEASE
// first refreshes each definition's folder in the restore area from the
// package folder and restores the unit; PGM.RELEASE and DL.RESTORE only run
// the definitions against what is in place.
//
// A unit the package's restore already did from the package folder as it
// now stands (per its restore note) is neither refreshed nor restored again.
//
// "UNIT RELEASED" is logged once the unit's folder is refreshed and its
// definition restored; once DL.DEFINE.RUN wrote every record it was to
// write, the log says what it did ("UNIT <u> - <n> RECORDS RESTORED", <n>
// the records written, and how many it passed over, already in place or
// live as the pack holds them). Whatever was left undone
// (no definition, the folder not refreshed, the copy failed, a record the
// pack does not hold or another process holds, not judged or not noted) is
// a line of the activity's outcome, and the release goes on with the next
// unit; no later activity runs in that verification.
//
// A definition id becomes part of a folder that is removed with its content,
// so only a plain name (letters, digits, ".", "_", "-"; not "." or "..") is
// refreshed; anything else is skipped with a line before anything is
// touched. The folder refreshed is the unit's own in the restore area, and
// the folder copied from the package's own in the release area, as
// host::packageFolderPlace gives them: never a link, never an area, and
// F.DL.FROM.DATA is written only to lead to the restore area in force. The
// refresh itself goes through folder descriptors, not paths: the unit's
// items are read through the package folder the verification checked, each
// compared with its digest line, and host::copyPlainFolderAfresh writes
// those bytes; a link planted in either area after those looks is never
// followed.
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "buildcontrol/package/package.h"
#include "buildcontrol/package_digest.h"
#include "buildcontrol/release/release.h"
#include "shared/held_lock.h"
#include "host/data_library.h"
#include "host/restore_scope.h"
#include "host/fileio.h"
#include "host/package_areas.h"
#include "mv/calls.h"
#include "mv/io.h"
#include "shared/command_text.h"
#include "shared/host_calls.h"
#include "shared/progress_line.h"

namespace nuv::release {
namespace {
namespace pkgfield = nuv::package::pkgfield;

constexpr char kDlParameterFile[] = "F.DL.PARAMETER";
constexpr char kDlParameterId[] = "SYSTEM";

// The data-library lock: every release's restore area is shared, so two
// releases never refresh or restore beside each other. False, with the
// reason, when it could not be taken (another process held it past the
// wait): the activity then touches nothing.
bool lockParameter(HeldLock& held, mv::Var* why = nullptr) {
  mv::File parameters;
  if (const host::Status s = host::openHostFile(kDlParameterFile, parameters); !s) {
    if (why) *why = mv::Var(s.error);
    return false;
  }
  const mv::Result read = held.take(parameters, mv::Var(kDlParameterId), mv::File::LockWait::Wait);
  if (read || read.outcome == mv::Outcome::NotFound) return true;
  if (why)
    *why = mv::Var(read.outcome == mv::Outcome::Locked ? std::string(host::kRecordLocked)
                                                        : read.text.empty() ? std::string("READ ERROR") : read.text);
  return false;
}

// The unit's refusal line for the verification's answer.
std::string notReleased(const mv::Var& id) { return "UNIT " + id.str() + " NOT RELEASED (SEE PROCESS.ERR)"; }

void RUN_DL_DEFINE(Release& r, const mv::Var& id, StageOutcome& out) {
  host::Commons& H = r.H;
  mv::Var record;
  const mv::File* definitions = host::fileOf(r.fDlDefine);
  const mv::Result read = definitions ? definitions->read(id, record) : mv::Result::error("F.DL.DEFINE DOES NOT OPEN");
  if (!read) {
    // A unit without a definition restores nothing: no success is answered
    // for it. One that cannot be read is never taken for one that is not there.
    const std::string why = read.outcome == mv::Outcome::NotFound ? "IT HAS NO DEFINITION IN F.DL.DEFINE"
                                                                  : "ITS DEFINITION CANNOT BE READ: " + read.text;
    r.log(mv::cat(mv::Var("POSSIBLE ERROR IN RELEASE OF "), id));
    out.leave("UNIT " + id.str() + " - NOT RESTORED: " + why, "UNIT " + id.str() + " NOT RESTORED (SEE PROCESS.ERR)");
    return;
  }
  H.R_NEW.parse(record);
  H.R_NEW(5) = mv::Var("R");
  H.ID_NEW = id;
  showProgress(mv::cat(mv::Var("RESTORING "), id));
  static mv::CallCell run;
  const mv::Var etext = H.ETEXT;
  H.ETEXT = mv::Var("");
  mv::call(run, "DL.DEFINE.RUN", {});
  // Each record the restore did not write is one line of ETEXT.
  const mv::Var failed = H.ETEXT;
  H.ETEXT = etext;
  r.log(GET_TIME_NOW(r));
  if (failed.empty()) {
    r.log(host::unitRestoreLine(id.str()));
  } else {
    const std::string notWhole = "UNIT " + id.str() + " NOT RESTORED WHOLE (SEE PROCESS.ERR)";
    for (long i = 1, n = failed.dcount(std::string(1, mv::kFieldMark)); i <= n; ++i)
      out.leave(failed.extract(i).str(), notWhole);
    r.log(mv::Var(notWhole));
  }
  H.ID_NEW = r.context->saved(host::ContextSlot::ID_NEW);
}

// A unit the release could not refresh or restore: named in PROCESS.ERR
// with why, and the verification a refusal.
void UNIT_NOT_RELEASED(Release& r, const mv::Var& id, const mv::Var& why, StageOutcome& out) {
  out.leave("UNIT " + id.str() + " NOT RELEASED: " +
                why.convert(std::string(1, mv::kFieldMark), std::string(1, mv::kSubValueMark)).str(),
            notReleased(id));
  r.H.ETEXT = mv::Var("");
}

void REFRESH_ONE(Release& r, const mv::Var& id, StageOutcome& out) {
  host::Commons& H = r.H;
  if (!plainName(id.str())) {
    const std::string shown = visibleText(id.str());
    r.log(mv::Var("*** DL.DEFINE " + shown + " - NOT ONE PLAIN NAME, NOT RELEASED ***"));
    out.leave("DL.DEFINE " + shown + " - NOT ONE PLAIN NAME, NOT RELEASED", notReleased(mv::Var(shown)));
    return;
  }
  // The unit is copied only from the package's own folder in the release
  // area into the unit's own folder in the restore area, both as the one
  // placing function gives them. Whoever may write either area may change
  // what stands there after that look, so the refresh then acts only
  // through the folders' descriptors, opened from the areas down without
  // following a link: the unit's place is removed and made afresh there,
  // and only plain items of the package's own folder are copied into it.
  const std::string packageId = r.context->saved(host::ContextSlot::ID_NEW).str();
  std::string packagePlace, unitPlace;
  host::Status placed = host::packageFolderPlace(r.C.FN_BCON_RELEASE.str(), packageId, packagePlace);
  if (placed) placed = host::packageFolderPlace(r.C.FN_DL_RESTORE.str(), id.str(), unitPlace);
  const std::string from = packagePlace + "/" + id.str();
  // Every item of the unit is read through the folder the package's check
  // accepted and compared with its digest line before the first is written
  // anywhere: a unit folder or item exchanged since is refused, named, with
  // nothing refreshed or restored.
  std::map<std::string, std::string> items;
  const pkgdigest::CheckedPackage* checked = placed ? checkedPackage(r) : nullptr;
  if (placed && !checked) placed = host::Status::failure(from + " - THE PACKAGE FOLDER WAS NOT CHECKED");
  if (placed) {
    bool found = false;
    mv::Result read = checked->readFolder(id.str(), items, found);
    if (read && !found) read = mv::Result::error(from + " - CANNOT BE READ: " + std::strerror(ENOENT));
    if (!read) placed = host::Status::failure(read.text);
  }
  if (!placed) {
    // Nothing is touched, and the release does not answer as if it were.
    r.log(mv::cat(mv::Var("UNIT "), id, " NOT RELEASED: ", mv::Var(placed.error)));
    UNIT_NOT_RELEASED(r, id, mv::Var(placed.error), out);
    return;
  }
  // A unit this package's restore already did from these very items (a
  // stage run again after another unit failed) is left as it is.
  if (host::unitRestored(id.str(), items)) {
    r.log(mv::cat(mv::Var("UNIT "), id, " ALREADY RESTORED BY THIS PACKAGE"));
    return;
  }
  bool made = false;
  long copied = 0;
  const host::Status refreshed =
      host::copyPlainFolderAfresh(items, from, r.C.FN_DL_RESTORE.str(), id.str(), made, copied);
  if (made) r.log(mv::cat(mv::Var(unitPlace), " - REFRESHED BEFORE BEING RELEASED"));
  // A copy that failed part way leaves the unit's folder short of items: it
  // is not restored from.
  if (!refreshed) {
    const mv::Var why = made ? mv::cat(mv::Var("ITS FOLDER WAS NOT COPIED WHOLE: "), mv::Var(refreshed.error))
                             : mv::Var(refreshed.error);
    r.log(mv::cat(mv::Var("UNIT "), id, " NOT RELEASED: ", why));
    UNIT_NOT_RELEASED(r, id, why, out);
    return;
  }
  r.log(mv::Var(std::to_string(copied) + " ITEMS COPIED FROM " + from + " TO " + unitPlace));
  // The unit is restored from what was copied, as copied: whoever may write
  // the restore area cannot change it between the copy and the restore.
  host::noteRefreshedUnit(id.str(), std::move(items));
  static mv::CallCell unit;
  mv::Var units = id;
  H.ETEXT = mv::Var("");
  mv::call(unit, "DL.PARAMETER.RUN", {&r.saveRestore, &units, &r.overwriting, &r.tapeDevice});
  // A unit the package lists but its folder does not hold (missing, or
  // empty) restores nothing: the release says so instead of running the
  // definition against a restore area that holds nothing of it.
  if (!H.ETEXT.empty()) {
    r.log(mv::cat(mv::Var("UNIT "), id, " NOT RELEASED: ", H.ETEXT));
    UNIT_NOT_RELEASED(r, id, H.ETEXT, out);
    return;
  }
  r.log(mv::cat(mv::Var("UNIT RELEASED - "), id));
  RUN_DL_DEFINE(r, id, out);
}

void REFRESH_AND_RESTORE(Release& r, StageOutcome& out) {
  host::Commons& H = r.H;
  const mv::Var comi = H.COMI, etext = H.ETEXT;
  for (long i = 1, n = r.dlDefinesToRestore.dcount(std::string(1, mv::kValueMark)); i <= n; ++i)
    REFRESH_ONE(r, r.dlDefinesToRestore.extract(1, i), out);
  H.COMI = comi;
  H.ETEXT = etext;
}

StageOutcome REL_DL_DEFINE(Release& r) {
  host::Commons& H = r.H;
  StageOutcome out;
  r.log(GET_TIME_NOW(r));
  if (r.dlDefinesToRestore.empty()) {
    r.log(mv::Var("NO DL.DEFINES TO RELEASE AND RESTORE"));
    return out;
  }
  // Read before the definitions take R_NEW: DL.DEFINE.RUN reads a pack's
  // files as the release's check did, the package's program files included.
  const host::PackagePrograms programs(listedProgramFiles(H, H.R_NEW(pkgfield::kProgramBp)));
  // F.DL.FROM.DATA is written to lead only to the restore area in force.
  if (const std::string refused =
          host::packagePathRefusal(host::PackageArea::DlRestore, r.C.FN_DL_RESTORE.str(), "DL.RESTORE.PATH");
      !refused.empty()) {
    r.C.NUV_BCON_ERR_MSG = mv::Var(refused);
    HANDLE_ERROR(r);
    out.leave(refused);
    return out;
  }
  // Held to the activity's end, however it ends (FATAL.ERROR unwinds).
  HeldLock parameterLock;
  if (mv::Var why; !lockParameter(parameterLock, &why)) {
    END_RUN_UNSTAGED(r, mv::cat(mv::Var(kDlParameterFile), " ", mv::Var(kDlParameterId), " - ", why,
                                ": NO UNIT IS RESTORED WHILE ANOTHER PROCESS HOLDS IT; VERIFY IT AGAIN ONCE THAT RUN HAS ENDED"));
    return out;
  }
  SAVE_COMMON(r);
  const mv::Var pointer = mv::cat(mv::Var("F - From.data.Library Updated by Build Control"), mv::FM, r.C.FN_DL_RESTORE);
  if (!r.voc.write(mv::Var("F.DL.FROM.DATA"), pointer)) {
    r.C.NUV_BCON_ERR_MSG = mv::Var("UNABLE TO UPDATE VOC FOR F.DL.FROM.DATA");
    HANDLE_ERROR(r);
    out.leave("UNABLE TO UPDATE VOC FOR F.DL.FROM.DATA");
  }
  const std::string action = H.R_NEW(pkgfield::kAction).str();
  // The areas are those of the company the package is verified in.
  const host::PackageAreasOfCompany areas(H.ID_COMPANY.str());
  if (!out.completed()) {
    // F.DL.FROM.DATA may lead elsewhere: nothing is restored through it.
  } else if (action == "RELEASE") {
    REFRESH_AND_RESTORE(r, out);
  } else if (action == "PGM.RELEASE" || action == "DL.RESTORE") {
    for (long i = 1, n = r.dlDefinesToRestore.dcount(std::string(1, mv::kValueMark)); i <= n; ++i)
      RUN_DL_DEFINE(r, r.dlDefinesToRestore.extract(1, i), out);
  }
  parameterLock.giveBack();
  RESTORE_COMMON(r);
  return out;
}

}  // namespace

// The package's program files that the company's parameter lists. A
// package loaded from a release folder brings its PROGRAM.BP as it was
// written there, and a name in it is a file a pack writes into as a program
// file: only the parameter's own list (a control field) may name one.
mv::Var listedProgramFiles(host::Commons& H, const mv::Var& packageFiles) {
  mv::Var param, error;
  hostcall::cacheRead(mv::Var("F.BUILD.CONTROL.PARAMETER"), H.ID_COMPANY, param, error);
  const mv::Var listed = error.truth() ? mv::Var("") : param.extract(nuv::package::bparam::kProgramBp);
  mv::Var out("");
  long kept = 0;
  for (long v = 1, n = packageFiles.empty() ? 0 : packageFiles.dcount(std::string(1, mv::kValueMark)); v <= n; ++v) {
    const mv::Var file = packageFiles.extract(1, v);
    long pos = 0;
    if (!file.empty() && listed.locate(file, pos, 1)) out.replace(1, ++kept, file);
  }
  return out;
}

NUV_RELEASE_ACTIVITY("REL.DL.DEFINE", REL_DL_DEFINE);

}  // namespace nuv::release
