// BUILD.CONTROL.RELEASE: the frame every release activity runs in. It sets
// up one call, runs the activity named in NUV$BCON.REL.ACTIVITY, and always
// ends with the log write. The activity answers with its StageOutcome, and
// the log write alone decides from it: an activity completed when it left
// nothing undone and no error text (the error slot, an OFS failure); then
// REL.STAGE lists it, so a later RELEASE goes on with the activities not yet
// run. One that did not complete is not listed, its lines go into
// PROCESS.ERR, its refusal lines into the verification's answer, and the
// dispatcher runs no later activity in that verification; the next one runs
// it again. The log flag decides only whether anything is written: a run
// that logs nothing stops at a failed activity all the same.
// A listed activity this build has no step for ends the run instead.
//
// The log write takes the package record from R.NEW, so it must never run
// while R.NEW holds anything else (the data-library steps restore the
// context before the frame writes). A write of the record that fails is
// said on the terminal and makes the verification a refusal: REL.STAGE and
// PROCESS.ERR on disk are then not what the run did.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "buildcontrol/package/package.h"
#include "buildcontrol/release/release.h"
#include "host/data_library.h"
#include "host/restore_scope.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/conv.h"
#include "shared/host_calls.h"

namespace nuv::release {
namespace pkgfield = nuv::package::pkgfield;

void checkPackageFolder(Release& r);  // package_check.cpp
void checkPackContents(Release& r);   // package_check.cpp
void checkVocPointers(Release& r);    // package_check.cpp

namespace {

const std::string kVm(1, mv::kValueMark);

long valueCount(const mv::Var& field) { return field.empty() ? 0 : field.dcount(kVm); }

long valuePosition(const mv::Var& field, const mv::Var& name) {
  for (long i = 1, n = valueCount(field); i <= n; ++i)
    if (field.extract(1, i).str() == name.str()) return i;
  return 0;
}

void INITIALISE(Release& r) {
  r.C.NUV_BCON_ERR_MSG = mv::Var("");
  r.C.NUV_BCON_DL_FILES_RETRY_LIST = mv::Var("");
  r.dlDefinesToRestore = r.H.R_NEW(pkgfield::kDlDefine);
  r.toCompanies = r.H.R_NEW(pkgfield::kToCompany);
  r.fDlDefine = hostcall::opf("F.DL.DEFINE");
  r.fBuildControl = hostcall::opf("F.BUILD.CONTROL");
  if (!mv::openFile("DL.BP", r.dlBp)) {
    r.C.NUV_BCON_ERR_MSG = mv::Var("UNABLE TO OPEN DL.BP");
    r.goAhead = false;
  }
}

void OPEN_FILES(Release& r) {
  if (mv::openFile("VOC", r.voc)) return;
  r.C.NUV_BCON_ERR_MSG = mv::Var("UNABLE TO OPEN VOC");
  HANDLE_ERROR(r);
  r.goAhead = false;
}

// The package record as R.NEW holds it, written back. A write that fails
// leaves the record on disk saying something else than the run did: the
// terminal says so and the verification answers a refusal.
void WRITE_RECORD(Release& r) {
  if (!package::writePackageRecord(r.H, r.fBuildControl)) package::aStageFailed() = true;
}

// Lists the activity in ACTIVITY before its work starts, so the next call
// of an activity whose process dies before the closing log write finds it
// there without REL.STAGE listing it, and knows it is going on with it.
void NOTE_START(Release& r) {
  host::Commons& H = r.H;
  resumingActivity() = false;
  if (!r.C.NUV_BCON_UPDATE_PROCESS_INFO.truth() || H.ID_NEW.empty()) return;
  const mv::Var activity = r.C.NUV_BCON_REL_ACTIVITY;
  mv::Var& names = H.R_NEW(pkgfield::kActivity);
  if (valuePosition(names, activity)) {
    resumingActivity() = !package::stageListed(H.R_NEW(pkgfield::kRelStage), activity.str());
    return;
  }
  mv::Var& info = H.R_NEW(pkgfield::kProcessInfo);
  if (names.extract(1, 1).empty()) {
    names = activity;
    info = mv::Var("");
  } else {
    const long n = valueCount(names);
    names.replace(1, n + 1, activity);
    info.replace(1, n + 1, mv::Var(""));
  }
  WRITE_RECORD(r);
}

StageOutcome PROCESS_ACTIVITY(Release& r, const Activity& activity) {
  if (activity.step) return activity.step(r);
  return {};
}

}  // namespace

// UPDATE.BCON: the activity's lines logged, and what it answered turned into
// PROCESS.ERR, REL.STAGE and the verification's answer. `stage` false
// leaves REL.STAGE alone, for a call that did no work of its activity at
// all.
void UPDATE_BCON(Release& r, const StageOutcome& outcome, bool stage) {
  host::Commons& H = r.H;
  // Whether the activity completed is decided whatever the log flag: a
  // run that writes no log (function B) still stops at the first activity
  // that did not, and answers a refusal naming what it left undone.
  const bool failed =
      !outcome.completed() || !r.C.NUV_BCON_ERR_MSG.empty() || !r.C.NUV_BCON_OFS_RET_MSG.empty();
  const bool logged = r.C.NUV_BCON_UPDATE_PROCESS_INFO.truth() && !H.ID_NEW.empty();
  const mv::Var activity = r.C.NUV_BCON_REL_ACTIVITY;
  if (failed) {
    std::vector<std::string> refusal = outcome.summary;
    if (!logged) {
      // No PROCESS.ERR to point at: the answer carries the lines.
      for (const std::string& line : outcome.undone) refusal.push_back(line);
      if (!r.C.NUV_BCON_ERR_MSG.empty()) refusal.push_back(r.C.NUV_BCON_ERR_MSG.str());
      for (long i = 1, n = r.C.NUV_BCON_OFS_RET_MSG.empty() ? 0 : r.C.NUV_BCON_OFS_RET_MSG.dcount(std::string(1, mv::kFieldMark));
           i <= n; ++i)
        refusal.push_back(r.C.NUV_BCON_OFS_RET_MSG.extract(i).str());
    }
    if (refusal.empty()) refusal.push_back(activity.str() + " NOT COMPLETED (SEE PROCESS.ERR)");
    for (const std::string& line : refusal) {
      long at = 0;
      if (!package::leftUndone().locate(mv::Var(line), at)) package::noteLeftUndone(mv::Var(line));
    }
    package::aStageFailed() = true;
  }
  if (!logged) {
    r.processInfo = mv::Var("");
    r.C.NUV_BCON_OFS_RET_MSG = mv::Var("");
    return;
  }
  const mv::Var lines = r.processInfo.convert(std::string(1, mv::kFieldMark), std::string(1, mv::kSubValueMark));
  mv::Var& names = H.R_NEW(pkgfield::kActivity);
  mv::Var& info = H.R_NEW(pkgfield::kProcessInfo);
  if (const long p = valuePosition(names, activity)) {
    info.replace(1, p, lines);
  } else if (!names.extract(1, 1).empty()) {
    // Filled up to the names' count first, so the lines land beside their
    // name even when 82 was shorter than 81.
    const long n = valueCount(names);
    names.replace(1, n + 1, activity);
    info.replace(1, n + 1, lines);
  } else {
    names = activity;
    info = lines;
  }
  mv::Var& errors = H.R_NEW(pkgfield::kProcessErr);
  if (!r.C.NUV_BCON_OFS_RET_MSG.empty())
    errors.replace(1, -1, r.C.NUV_BCON_OFS_RET_MSG.convert(std::string(1, mv::kFieldMark), kVm));
  // A line carries no mark of its own: kept as one value, it must not break
  // the record into extra fields or values.
  for (const std::string& line : outcome.undone)
    errors.replace(1, -1, mv::Var(line).convert(std::string(1, mv::kFieldMark) + kVm, std::string(2, mv::kSubValueMark)));
  // An error value carries its parameters behind a field mark; kept as one
  // value, they must not break the record into extra fields.
  if (!r.C.NUV_BCON_ERR_MSG.empty())
    errors.replace(1, -1, r.C.NUV_BCON_ERR_MSG.convert(std::string(1, mv::kFieldMark), std::string(1, mv::kSubValueMark)));
  mv::Var& stages = H.R_NEW(pkgfield::kRelStage);
  if (stage && !package::aStageFailed() && !package::stageListed(stages, activity.str())) {
    stages.replace(1, -1, activity);
    // The activity that finishes a RELEASE carries its release details in
    // the same write.
    if (H.R_NEW(pkgfield::kAction).str() == "RELEASE" && package::releaseFinished(H, r.C.NUV_BCON_REL_ACTIVITIES))
      package::stampReleaseDetails(H);
  }
  WRITE_RECORD(r);
  r.processInfo = mv::Var("");
  r.C.NUV_BCON_OFS_RET_MSG = mv::Var("");
}

void StageOutcome::leave(std::string line, std::string summaryLine) {
  undone.push_back(std::move(line));
  if (!summaryLine.empty() && std::find(summary.begin(), summary.end(), summaryLine) == summary.end())
    summary.push_back(std::move(summaryLine));
}

void StageOutcome::add(StageOutcome other) {
  for (std::string& line : other.undone) undone.push_back(std::move(line));
  for (std::string& line : other.summary)
    if (std::find(summary.begin(), summary.end(), line) == summary.end()) summary.push_back(std::move(line));
}

namespace {
RoutineAnswer*& innermostAnswer() {
  static RoutineAnswer* innermost = nullptr;
  return innermost;
}
}  // namespace

RoutineAnswer::RoutineAnswer() : outer_(innermostAnswer()) { innermostAnswer() = this; }

RoutineAnswer::~RoutineAnswer() { innermostAnswer() = outer_; }

StageOutcome RoutineAnswer::take(std::string_view routine) {
  if (!answered_) outcome_.leave(std::string(routine) + " GAVE NO ANSWER: WHAT IT DID IS NOT KNOWN");
  answered_ = false;
  return std::exchange(outcome_, StageOutcome{});
}

void RoutineAnswer::give(StageOutcome outcome) {
  RoutineAnswer* answer = innermostAnswer();
  if (!answer) return;
  answer->outcome_.add(std::move(outcome));
  answer->answered_ = true;
}

namespace {
ReleaseFaultHook& faultHook() {
  static ReleaseFaultHook hook = nullptr;
  return hook;
}
}  // namespace

void setReleaseFaultHook(ReleaseFaultHook hook) { faultHook() = hook; }

void releaseFault(std::string_view point) {
  if (ReleaseFaultHook hook = faultHook()) hook(point);
}

mv::Var& recordsLeftWaiting() {
  static mv::Var waiting("");
  return waiting;
}

bool& resumingActivity() {
  static bool resuming = false;
  return resuming;
}

void Release::log(const mv::Var& lines) { processInfo.replace(-1, lines); }

mv::Var Release::packageFolder() const { return mv::cat(C.FN_BCON_RELEASE, "/", H.ID_NEW); }

const mv::Var& GET_TIME_NOW(Release& r) {
  r.timeNow = mv::cat(mv::Var("AT "), mv::oconv(mv::TIME(), mv::Var("MTS")), " ",
                      mv::oconv(mv::DATE(), mv::Var("D")));
  return r.timeNow;
}

void HANDLE_ERROR(Release& r) {
  host::Commons& H = r.H;
  if (H.APPLICATION.str() == "BUILD.CONTROL" && H.V_FUNCTION.str() == "V") {
    H.TEXT = r.C.NUV_BCON_ERR_MSG;
    UPDATE_BCON(r, {}, true);
    static mv::CallCell fatal;
    mv::Var routine("BUILD.CONTROL.RELEASE");
    mv::call(fatal, "FATAL.ERROR", {&routine});
    return;
  }
  H.E = r.C.NUV_BCON_ERR_MSG;
  r.log(mv::cat(mv::Var("** "), r.C.NUV_BCON_ERR_MSG, " **"));
  // The step goes on, but its activity did not complete.
  StageOutcome failed;
  failed.leave(r.C.NUV_BCON_ERR_MSG.str());
  r.C.NUV_BCON_ERR_MSG = mv::Var("");
  UPDATE_BCON(r, failed, true);
}

namespace {

// Nothing of the activity ran, so REL.STAGE must not list it: a later
// RELEASE would skip it for good. The run ends so the release does not go
// on past a gap.
void MISSING_STEP(Release& r) {
  END_RUN_UNSTAGED(r, mv::cat(mv::Var("RELEASE ACTIVITY "), r.C.NUV_BCON_REL_ACTIVITY, " HAS NO STEP"));
}

}  // namespace

void END_RUN_UNSTAGED(Release& r, const mv::Var& text) {
  r.C.NUV_BCON_ERR_MSG = text;
  r.H.TEXT = r.C.NUV_BCON_ERR_MSG;
  r.log(r.C.NUV_BCON_ERR_MSG);
  UPDATE_BCON(r, {}, false);
  static mv::CallCell fatal;
  mv::Var routine("BUILD.CONTROL.RELEASE");
  mv::call(fatal, "FATAL.ERROR", {&routine});
}

}  // namespace nuv::release

MV_ROUTINE("BUILD.CONTROL.RELEASE", VRK_BUILD_2ECONTROL_2ERELEASE, 0) {
  nuv::release::Release r(host::prologue(), nuv::nuvantisEquate());
  // The package this call releases, for the data-library routines: what a
  // restore writes is noted under it, and its authorisation reads those
  // notes. It ends with the call.
  const host::RestoreForPackage releasing(r.H.ID_NEW.str(), r.H.R_NEW(nuv::package::pkgfield::kDlDefine),
                                          r.H.R_NEW(nuv::package::pkgfield::kAction).str() == "RELEASE");
  const nuv::release::Activity activity =
      nuv::findActivity<nuv::Engine::Release>(r.C.NUV_BCON_REL_ACTIVITY.str());
  nuv::release::INITIALISE(r);
  if (activity.missingStep) nuv::release::MISSING_STEP(r);
  if (r.goAhead) nuv::release::OPEN_FILES(r);
  if (r.goAhead) nuv::release::checkPackageFolder(r);
  if (r.goAhead) nuv::release::checkVocPointers(r);
  if (r.goAhead) nuv::release::checkPackContents(r);
  if (r.goAhead) nuv::release::NOTE_START(r);
  nuv::release::StageOutcome outcome;
  if (r.goAhead) outcome = nuv::release::PROCESS_ACTIVITY(r, activity);
  const std::string name = r.C.NUV_BCON_REL_ACTIVITY.str();
  nuv::release::releaseFault(name + " WORKED");
  nuv::release::UPDATE_BCON(r, outcome, true);
  nuv::release::releaseFault(name + " LOGGED");
  if (activity.afterLog && r.needToLogout) activity.afterLog(r);
}
