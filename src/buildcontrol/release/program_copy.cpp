// REL.PROGRAM: each program row of the package (field 7) has its items
// copied from the package folder into its release program file (field 10,
// or the row's own program file) and handed to BCON.PGM.RELEASE, which
// compiles and catalogues them; a row naming a saved list ("SL-name-...")
// gets that list copied into "&SAVEDLISTS&" first. Rows are walked one by
// one, so a program file named twice is released twice. Copy failures show
// only in the copied output, and every item found is handed on.
//
// Names from the package and from the package folder's entries reach the
// COPY commands as quoted items; an entry that cannot be quoted (a quote, a
// mark or a control character in its name) is left out with a line.
//
// Each routine the program release could not compile or catalogue goes
// into PROCESS.ERR, and the sign-off names them, so the verification that
// compiled is a refusal saying which did not (the live source was replaced
// all the same; the report in "&HOLD&" has the whole output).
//
// After a program release the operator is told to sign in again and is
// signed off, once the frame has logged the activity, so the next
// verification goes on with the next activity in a process that finds the
// released routines. A run that logs nothing (function "B") could not skip
// REL.PROGRAM on a restart, so it is not signed off: its later activities
// run on in the same verification and call no released routine.
#include <string>

#include "buildcontrol/package/package.h"
#include "buildcontrol/release/release.h"
#include "host/data_library.h"
#include "host/package_areas.h"
#include "mv/calls.h"
#include "mv/exec.h"
#include "mv/select.h"
#include "mv/terminal.h"
#include "shared/command_text.h"
#include "shared/progress_line.h"

namespace nuv::release {
namespace {
namespace pkgfield = nuv::package::pkgfield;


// Runs one command with its output captured into the log.
void executeLogged(Release& r, const std::string& command) {
  mv::Var output;
  mv::execute(command, output);
  if (!output.empty()) r.log(output);
}

// One item from `from` into `to`: the logged line is the plain form, the
// executed one quotes every name. An id beginning "$" (an object item or a
// list whose name says so) takes the old form with its target stacked.
// A name no command could carry is refused with a line naming it.
void copyItem(Release& r, const mv::Var& from, const mv::Var& to, const mv::Var& id) {
  r.log(mv::cat(mv::Var("COPY FROM "), from, " TO ", to, " ", id, " OVERWRITING"));
  for (const mv::Var* name : {&from, &to, &id}) {
    if (commandItemSafe(name->str())) continue;
    r.log(mv::cat(mv::Var("*** "), mv::Var(visibleText(name->str())), " - NAME REFUSED, NOT COPIED ***"));
    return;
  }
  if (!id.empty() && id.str()[0] == '$') {
    mv::pushData(mv::Var("(" + quotedItem(to.str())));
    executeLogged(r, "COPY " + quotedItem(from.str()) + " " + quotedItem(id.str()) + " (BO");
  } else {
    executeLogged(r, "COPY FROM " + quotedItem(from.str()) + " TO " + quotedItem(to.str()) + " " +
                         quotedItem(id.str()) + " OVERWRITING");
  }
}

void COPY_PROGRAMS(Release& r, const mv::Var& programBp) {
  host::Commons& H = r.H;
  r.C.NUV_BCON_REL_PGM_LIST = mv::Var("");
  const mv::Var fromPath = mv::cat(r.C.FN_BCON_RELEASE, "/", H.ID_NEW, "/", programBp);
  mv::Var selList("");
  long count = 0;
  std::string packagePlace;
  if (const host::Status p = host::packageFolderPlace(r.C.FN_BCON_RELEASE.str(), H.ID_NEW.str(), packagePlace); !p) {
    // The sources are read only from the package's own folder in the
    // release area.
    r.log(mv::cat(mv::Var("*** "), mv::Var(p.error), " - NOT SELECTED ***"));
  } else if (programBp.empty()) {
    // The path would be the package folder itself: its index record, digest
    // and packs are not programs.
  } else if (!commandItemSafe(fromPath.str())) {
    r.log(mv::cat(mv::Var("*** "), mv::Var(visibleText(fromPath.str())), " - NAME REFUSED, NOT SELECTED ***"));
  } else {
    mv::Var ignored;
    mv::execute("SELECT " + quotedItem(fromPath.str()), ignored);
    for (mv::Var id; mv::readNext(id);) {
      // A name no command could carry is never copied, so it is not released.
      if (!commandItemSafe(id.str())) {
        r.log(mv::cat(mv::Var("*** "), mv::Var(visibleText(id.str())), " - NAME REFUSED, NOT COPIED ***"));
        continue;
      }
      selList.replace(-1, id);
      ++count;
    }
  }
  r.C.NUV_BCON_REL_PGM_LIST = selList;
  if (count == 0) {
    r.log(mv::cat(mv::Var("NO PROGRAMS IN "), fromPath, " TO BE RELEASED"));
    return;
  }
  r.log(mv::cat(mv::Var("RELEASING PROGRAMS FROM "), fromPath, " TO ", r.releaseBp));
  // The items get their names together after one flush, instead of two
  // syncs each, and all before the program release looks for them; an item
  // that could not be named is logged after the copy lines.
  mv::CopyBatch copies;
  for (long i = 1; i <= count; ++i) copyItem(r, fromPath, r.releaseBp, selList.extract(i));
  for (const std::string& line : copies.finish()) r.log(mv::Var(line));
  // A program left as it was is never released as if it had been replaced;
  // REL.STAGE does not list the activity, so the next RELEASE copies again.
  if (copies.failed()) {
    r.C.NUV_BCON_REL_PGM_LIST = mv::Var("");
    END_RUN_UNSTAGED(r, mv::cat(r.releaseBp, " - A PROGRAM WAS NOT COPIED; NONE RELEASED"));
  }
}

void REL_PROGRAM(Release& r) {
  host::Commons& H = r.H;
  static mv::CallCell release;
  r.log(GET_TIME_NOW(r));
  failedRoutines() = mv::Var("");
  const mv::Var programBps = H.R_NEW(pkgfield::kProgramBp);
  if (programBps.empty()) {
    r.log(mv::Var("NO PROGRAMS TO BE RELEASED"));
    return;
  }
  const long rows = programBps.dcount(std::string(1, mv::kValueMark));
  for (long x = 1; x <= rows; ++x) {
    r.C.NUV_BCON_REL_PGM_LIST = mv::Var("");
    const mv::Var programBp = programBps.extract(1, x);
    const mv::Var given = H.R_NEW(pkgfield::kReleaseBp).extract(1, x);
    r.releaseBp = given.empty() ? programBp : given;
    const mv::Var selectCmd = H.R_NEW(pkgfield::kSelectCmd).extract(1, x).convert(std::string(1, mv::kSubValueMark), "");
    if (std::string placed; selectCmd.str().rfind("SL-", 0) == 0 &&
                            host::packageFolderPlace(r.C.FN_BCON_RELEASE.str(), H.ID_NEW.str(), placed)) {
      const mv::Var fromSl = mv::cat(r.packageFolder(), "/SAVEDLISTS");
      copyItem(r, fromSl, mv::Var("&SAVEDLISTS&"), selectCmd.field("-", 2));
    }
    if (r.releaseBp.empty()) {
      r.log(mv::Var("RELEASE.BP - NOT SUPPLIED"));
      continue;
    }
    // The programs are copied into a program file of the account, judged as
    // a pack's program file is: never a folder set aside for OFS requests,
    // a file the host needs, or a name that reads another way.
    if (const host::PackFileReading target = host::readPackFile(r.releaseBp.str(), {r.releaseBp.str()});
        !target.refusal.empty())
      END_RUN_UNSTAGED(r, mv::cat(mv::Var("RELEASE.BP "), mv::Var(target.refusal)));
    showProgress(mv::Var("BUILDING PGM.LIST"));
    COPY_PROGRAMS(r, programBp);
    showProgress(mv::Var(""));
    releaseFault("REL.PROGRAM COPIED");
    if (r.C.NUV_BCON_REL_PGM_LIST.empty()) {
      r.log(mv::cat(mv::Var("NO PROGRAMS TO BE RELEASED TO "), r.releaseBp));
      continue;
    }
    const long count = r.C.NUV_BCON_REL_PGM_LIST.dcount(std::string(1, mv::kFieldMark));
    r.log(mv::cat(mv::Var(count), " PROGRAMS (Including INSERTs), marked for Release"));
    r.tempResultsArr.replace(-1, mv::cat(mv::Var("FOR "), r.releaseBp));
    mv::call(release, "BCON.PGM.RELEASE", {&r.releaseBp, &r.processInfo, &r.tempResultsArr});
    r.needToLogout = true;
  }
  r.routineErrors = failedRoutines();
}

// "NOT COMPILED OR NOT CATALOGUED: A B - " before the advice, or "".
mv::Var failedNames(const Release& r) {
  const mv::Var& failures = r.routineErrors;
  if (failures.empty()) return mv::Var("");
  std::string names;
  for (long i = 1, n = failures.dcount(std::string(1, mv::kFieldMark)); i <= n; ++i)
    names += " " + failures.extract(i).field(" ", 1).str();
  return mv::Var("NOT COMPILED OR NOT CATALOGUED (SEE PROCESS.ERR):" + names + " - ");
}

void SIGN_OFF_ADVICE(Release& r) {
  if (!r.C.NUV_BCON_UPDATE_PROCESS_INFO.truth()) return;
  static mv::CallCell ove, signOff;
  r.H.TEXT = mv::Var("NEED TO SIGN OUT AND SIGN IN AGAIN, AFTER PROGRAM RELEASE");
  mv::call(ove, "OVE", {});
  // The sign-off ends the verification before the run can answer for what
  // an earlier activity left undone: the advice names it too.
  std::string undone;
  const mv::Var& left = package::leftUndone();
  for (long i = 1, n = left.empty() ? 0 : left.dcount(std::string(1, mv::kFieldMark)); i <= n; ++i)
    undone += left.extract(i).str() + " - ";
  r.H.TEXT = mv::cat(mv::Var(undone), failedNames(r), "NEED TO SIGN OUT AND SIGN IN AGAIN, AFTER PROGRAM RELEASE");
  mv::call(signOff, "SIGN.OFF", {});
}

}  // namespace

NUV_RELEASE_ACTIVITY("REL.PROGRAM", REL_PROGRAM, SIGN_OFF_ADVICE);

}  // namespace nuv::release
