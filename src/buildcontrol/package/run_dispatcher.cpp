// BUILD.CONTROL.RUN: carries out a verified package's ACTION after the host
// wrote it. Each activity goes to its engine by name (BUILD.CONTROL.SAVE,
// BUILD.CONTROL.RELEASE, BUILD.CONTROL.CLOSE) with the activity in its slot.
// A release skips the activities field 90 already lists (the release frame
// lists only those that completed) and runs none after one that did not
// complete, so a stopped or failed release goes on, at its next
// verification, with the activity that failed; the release details are
// stamped only by the run that finishes the release. A release with every
// activity listed runs nothing and stamps nothing: it says so (or, when its
// folder now holds another save than the one loaded, refuses naming it),
// and a new ACTION RELEASE input runs it afresh.
// What the engines left undone and went on past (leftUndone) makes the
// verification's answer a refusal once the whole run is done. A
// verification that runs any stage starts PROCESS.ERR empty, so the field
// holds only what the last run left; the package's run lock (taken by its
// record check) is given back when the run ends, however it ends.
#include <string>

#include "buildcontrol/package/package.h"
#include "buildcontrol/package_digest.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/conv.h"
#include "mv/files.h"
#include "mv/process_state.h"
#include "mv/terminal.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"
#include "shared/progress_line.h"

namespace nuv::package {
namespace {

struct Run {
  host::Commons& H;
  NuvantisCommon& C;
};


// The engines, each a literal call site of its own.
void SAVE() {
  static mv::CallCell cell;
  mv::call(cell, "BUILD.CONTROL.SAVE", {});
}
void RELEASE() {
  static mv::CallCell cell;
  mv::call(cell, "BUILD.CONTROL.RELEASE", {});
}
void CLOSE() {
  static mv::CallCell cell;
  mv::call(cell, "BUILD.CONTROL.CLOSE", {});
}

long values(const mv::Var& list) { return list.empty() ? 0 : list.dcount(std::string(1, mv::kValueMark)); }

// Whether this verification runs a stage of its ACTION (a RELEASE whose
// stages are all listed in REL.STAGE runs none).
bool runsAStage(Run& r) {
  const std::string action = r.H.R_NEW(pkgfield::kAction).str();
  if (action == "SAVE" || action == "PGM.RELEASE" || action == "DL.RESTORE" || action == "DL.AUTH") return true;
  return action == "RELEASE" && !releaseFinished(r.H, r.C.NUV_BCON_REL_ACTIVITIES);
}

void START(Run& r) {
  host::Commons& H = r.H;
  leftUndone() = mv::Var("");
  aStageFailed() = false;
  const bool logged = H.APPLICATION.str() == "BUILD.CONTROL" && H.V_FUNCTION.str() == "V" &&
                      !r.C.NUV_BCON_MESSAGE.empty();
  r.C.NUV_BCON_UPDATE_PROCESS_INFO = mv::Var(logged ? 1 : 0);
  hostcall::opf("F.BUILD.CONTROL");
  if (logged && runsAStage(r)) H.R_NEW(pkgfield::kProcessErr) = mv::Var("");
  // A release being continued keeps its log.
  if (logged && H.R_NEW(pkgfield::kClrProcessLog).str() == "Y" && H.R_NEW(pkgfield::kRelStage).empty()) {
    H.R_NEW(pkgfield::kActivity) = mv::Var("");
    H.R_NEW(pkgfield::kProcessInfo) = mv::Var("");
  }
  r.C.NUV_BCON_AUTH_FILE_LIST = mv::Var("");
  r.C.NUV_BCON_DL_FILES_LIST_FOR_LT = mv::Var("");
}

void SAVE_LOOP(Run& r) {
  const mv::Var activities = r.C.NUV_BCON_SAVE_ACTIVITIES;
  for (long i = 1, n = values(activities); i <= n; ++i) {
    r.C.NUV_BCON_SAVE_ACTIVITY = activities.extract(1, i);
    showProgress(r.C.NUV_BCON_SAVE_ACTIVITY);
    SAVE();
  }
  showProgress(mv::Var(""));
}

// False when every activity was already listed: nothing ran.
bool RELEASE_LOOP(Run& r) {
  const mv::Var activities = r.C.NUV_BCON_REL_ACTIVITIES;
  bool ran = false;
  for (long i = 1, n = values(activities); i <= n && !aStageFailed(); ++i) {
    r.C.NUV_BCON_REL_ACTIVITY = activities.extract(1, i);
    if (stageListed(r.H.R_NEW(pkgfield::kRelStage), r.C.NUV_BCON_REL_ACTIVITY.str())) continue;
    showProgress(r.C.NUV_BCON_REL_ACTIVITY);
    ran = true;
    RELEASE();
  }
  showProgress(mv::Var(""));
  return ran;
}

// A release with nothing left to run answers with an override saying so,
// and is no refusal: the package was released.
void NOTHING_LEFT(Run& r) {
  if (!r.C.NUV_BCON_UPDATE_PROCESS_INFO.truth()) return;
  r.H.TEXT = mv::Var("NOTHING LEFT TO RUN; INPUT ACTION=RELEASE AGAIN TO RUN IT AFRESH");
  static mv::CallCell ove;
  mv::call(ove, "OVE", {});
}

void RELEASE_DETAILS(Run& r) {
  host::Commons& H = r.H;
  stampReleaseDetails(H);
  // Written after the host's own write, under the package's run lock.
  (void)writePackageRecord(H, hostcall::opf("F.BUILD.CONTROL"));
}

void RESULTS(Run& r) {
  host::Commons& H = r.H;
  const mv::Var enquiry("BUILD.CONTROL.RESULTS");
  if (H.TTYPE.index("GUI", 1) || !H.ZEHACTIVE.truth()) {
    mv::Var request = enquiry;
    request.replace(2, 1, mv::Var("@ID"));
    request.replace(3, 1, mv::Var("EQ"));
    request.replace(4, 1, H.ID_NEW);
    static mv::CallCell display;
    mv::call(display, "ENQUIRY.DISPLAY", {&request});
  } else if (H.OFS_SOURCE_REC.extract(2).str() == "SESSION") {
    mv::Var task = mv::cat(enquiry, " @ID EQ ", H.ID_NEW);
    static mv::CallCell next;
    mv::call(next, "EB.SET.NEXT.TASK", {&task});
  }
}

// What the engines left undone makes the verification a refusal, once its
// whole order of work is done and logged.
void REFUSE_IF_LEFT_UNDONE(Run& r) {
  const mv::Var& undone = leftUndone();
  if (undone.empty()) return;
  std::string text;
  for (long i = 1, n = undone.dcount(std::string(1, mv::kFieldMark)); i <= n; ++i)
    text += (text.empty() ? "" : "; ") + undone.extract(i).str();
  r.H.TEXT = mv::Var(text);
  static mv::CallCell fatal;
  mv::Var routine("BUILD.CONTROL.RUN");
  mv::call(fatal, "FATAL.ERROR", {&routine});
}

void singleActivity(Run& r, const char* activity) {
  r.C.NUV_BCON_REL_ACTIVITY = mv::Var(activity);
  RELEASE();
  RESULTS(r);
}

void DISPATCH(Run& r) {
  const std::string action = r.H.R_NEW(pkgfield::kAction).str();
  if (r.H.V_FUNCTION.str() == "R") {
    r.C.NUV_BCON_SAVE_ACTIVITY = mv::Var("CONSOLIDATE");
    r.C.NUV_BCON_UPDATE_PROCESS_INFO = mv::Var(0);
    showProgress(mv::Var("Checking if Unit Exists"));
    SAVE();
    showProgress(mv::Var(""));
  } else if (action == "CLOSE") {
    CLOSE();
  } else if (action == "SAVE") {
    SAVE_LOOP(r);
    RESULTS(r);
  } else if (action == "RELEASE") {
    if (!RELEASE_LOOP(r)) {
      // Finished: a newer save in its folder is not passed over in silence.
      const mv::Var refusal = finishedReleaseRefusal(r.H, r.C.FN_BCON_RELEASE);
      if (refusal.empty()) return NOTHING_LEFT(r);
      noteLeftUndone(refusal);
    } else if (!r.C.NUV_BCON_UPDATE_PROCESS_INFO.truth() && !aStageFailed()) {
      // Logged, the frame stamps the release it finishes in the very write
      // that lists its last activity, so a run stopped after that write is
      // never stamped twice, nor left unstamped, and a refused try is never
      // stamped. Unlogged (function B), a run whose every stage completed
      // is the one that released it.
      RELEASE_DETAILS(r);
    }
    RESULTS(r);
  } else if (action == "PGM.RELEASE") {
    singleActivity(r, "REL.PROGRAM");
  } else if (action == "DL.RESTORE") {
    singleActivity(r, "REL.DL.DEFINE");
  } else if (action == "DL.AUTH") {
    singleActivity(r, "AUTH.DL.RESTORE");
  }
  REFUSE_IF_LEFT_UNDONE(r);
}

}  // namespace

mv::Var& leftUndone() {
  static mv::Var undone("");
  return undone;
}

void noteLeftUndone(const mv::Var& text) {
  if (!text.empty()) leftUndone().replace(-1, text);
}

bool& aStageFailed() {
  static bool failed = false;
  return failed;
}

bool writePackageRecord(host::Commons& H, const mv::Var& handle) {
  const mv::File* file = host::fileOf(handle);
  const mv::Result written =
      file ? file->write(H.ID_NEW, H.R_NEW.build()) : mv::Result::error("F.BUILD.CONTROL DOES NOT OPEN");
  if (written) return true;
  const mv::Var text = mv::cat(mv::Var("PACKAGE "), H.ID_NEW, " - ITS RECORD CANNOT BE WRITTEN: ", mv::Var(written.text));
  mv::crt(text);
  noteLeftUndone(text);
  return false;
}

void stampReleaseDetails(host::Commons& H) {
  const mv::Var stamp = mv::cat(mv::Var("AT "), mv::oconv(mv::TIME(), mv::Var("MTS")), " ",
                                mv::oconv(mv::DATE(), mv::Var("D")));
  H.R_NEW(pkgfield::kReleaseDate).insert(1, 1, stamp);
  H.R_NEW(pkgfield::kReleaseVersion).insert(1, 1, H.R_SPF_SYSTEM.extract(8));
  H.R_NEW(pkgfield::kReleaseUser).insert(1, 1, H.OPERATOR);
}

bool stageListed(const mv::Var& relStage, std::string_view activity) {
  for (long i = 1, n = values(relStage); i <= n; ++i)
    if (relStage.extract(1, i).str() == activity) return true;
  return false;
}

mv::Var finishedReleaseRefusal(host::Commons& H, const mv::Var& releaseArea) {
  const std::string loaded = H.R_NEW(pkgfield::kLoadedDigest).str();
  if (loaded.empty()) return mv::Var("");
  const mv::Var folder = mv::cat(releaseArea, "/", H.ID_NEW);
  mv::File opened;
  if (!mv::openPath(folder.str(), opened).ok() || opened.kind() != mv::FileKind::Directory) return mv::Var("");
  const pkgdigest::DigestCheck check = pkgdigest::checkPackageDigest(folder.str(), H.ID_NEW.str());
  if (check.kind == pkgdigest::DigestCheck::Ok && check.itemHash == loaded) return mv::Var("");
  return mv::cat(folder, " IS NOT THE SAVE LOADED; INPUT ACTION=RELEASE AGAIN TO RELEASE IT");
}

bool releaseFinished(host::Commons& H, const mv::Var& activities) {
  for (long i = 1, n = values(activities); i <= n; ++i)
    if (!stageListed(H.R_NEW(pkgfield::kRelStage), activities.extract(1, i).str())) return false;
  return true;
}

namespace {
[[maybe_unused]] const bool kResetWithTheProcess = (mv::addProcessReset([] {
                                                      leftUndone() = mv::Var("");
                                                      aStageFailed() = false;
                                                    }),
                                                    true);
}  // namespace

}  // namespace nuv::package

MV_ROUTINE("BUILD.CONTROL.RUN", VRK_BUILD_2ECONTROL_2ERUN, 0) {
  const nuv::package::RunLockHeld runLock;
  nuv::package::Run run{host::prologue(), nuv::nuvantisEquate()};
  nuv::package::START(run);
  nuv::package::DISPATCH(run);
  run.C.NUV_BCON_UPDATE_PROCESS_INFO = mv::Var(0);
}
