// BUILD.CONTROL.SAVE: one save activity per call, its log in the package's
// process log, the error step and the folder renewal the activities share.
// The save's activities are registered here, beside the frame that runs
// them, in the order the common lists them. The frame alone takes and gives
// back the save's hold on the data library (data_library_hold.cpp).
#include <exception>
#include <string>

#include "buildcontrol/package/package.h"
#include "buildcontrol/save/save.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/conv.h"
#include "mv/system.h"
#include "shared/activity_table.h"
#include "shared/host_calls.h"

namespace nuv::save {
namespace pkgfield = nuv::package::pkgfield;
namespace {

void appendValue(mv::Var& field, const mv::Var& value) {
  if (field.empty()) field = value;
  else field.cat(mv::kValueMark).cat(value);
}

void INITIALISE(SaveCall& s) {
  s.C.NUV_BCON_ERR_MSG = mv::Var("");
  hostcall::opf("F.DL.DEFINE");
  hostcall::opf("F.BUILD.CONTROL");
  if (!mv::openFile(kSavedListsFile, s.savedLists).ok()) {
    s.C.NUV_BCON_ERR_MSG = mv::Var(std::string("** UNABLE TO OPEN ") + kSavedListsFile + " **");
    HANDLE_ERROR(s);
    s.goAhead = false;
  }
}

[[maybe_unused]] const bool registered =
    registerActivity<Engine::Save>("SAVE.DL.DEFINE", SAVE_DL_DEFINE) &&
    registerActivity<Engine::Save>("SAVE.DICT", SAVE_DICT) &&
    registerActivity<Engine::Save>("CONSOLIDATE", CONSOLIDATE) &&
    registerActivity<Engine::Save>("PROGRAM", PROGRAM) &&
    registerActivity<Engine::Save>("BUILD.INDEX", BUILD_INDEX);

}  // namespace

void SaveCall::line(const mv::Var& text) {
  const std::string work = workFolderOf(*this);
  const mv::Var shown = text.index(work, 1) ? text.change(work, packageFolderOf(*this)) : text;
  if (lineCount++ == 0) info = shown;
  else info.cat(mv::kFieldMark).cat(shown);
}

void SaveCall::lines(const mv::Var& captured) {
  if (captured.empty()) return;
  const long n = captured.dcount(std::string(1, mv::kFieldMark));
  for (long i = 1; i <= n; ++i) line(captured.extract(i));
}

void SaveCall::stamp() {
  line(mv::cat(mv::Var("AT "), mv::oconv(mv::DATE(), mv::Var("D")), " ", mv::oconv(mv::TIME(), mv::Var("MTS"))));
}

void UPDATE_BCON(SaveCall& s) {
  host::Commons& H = s.H;
  if (!s.C.NUV_BCON_UPDATE_PROCESS_INFO.truth() || H.ID_NEW.empty()) return;
  const mv::Var& activity = s.C.NUV_BCON_SAVE_ACTIVITY;
  const mv::Var lines = s.info.convert(std::string(1, mv::kFieldMark), std::string(1, mv::kSubValueMark));
  long p = 0;
  if (H.R_NEW(pkgfield::kActivity).locate(activity, p, 1)) {
    H.R_NEW(pkgfield::kProcessInfo).replace(1, p, lines);
  } else if (!H.R_NEW(pkgfield::kActivity).extract(1, 1).empty()) {
    appendValue(H.R_NEW(pkgfield::kActivity), activity);
    appendValue(H.R_NEW(pkgfield::kProcessInfo), lines);
    p = H.R_NEW(pkgfield::kActivity).dcount(std::string(1, mv::kValueMark));
  } else {
    H.R_NEW(pkgfield::kActivity) = activity;
    H.R_NEW(pkgfield::kProcessInfo) = lines;
    p = 1;
  }
  for (long i = 1, n = s.notSaved.empty() ? 0 : s.notSaved.dcount(std::string(1, mv::kFieldMark)); i <= n; ++i)
    appendValue(H.R_NEW(pkgfield::kProcessErr), s.notSaved.extract(i));
  s.notSaved = mv::Var("");
  if (!s.C.NUV_BCON_ERR_MSG.empty()) {
    appendValue(H.R_NEW(pkgfield::kProcessErr), s.C.NUV_BCON_ERR_MSG);
    H.R_NEW(pkgfield::kProcessInfo).replace(1, p, mv::Var(kAbortMarker));
  }
  // Written whole after the host's own write of the verified record. A
  // write that fails leaves the record saying something else than the save
  // did (a refused save's PROCESS.ERR among it): the verification is then a
  // refusal naming it.
  (void)package::writePackageRecord(H, hostcall::opf("F.BUILD.CONTROL"));
}

void HANDLE_ERROR(SaveCall& s) {
  host::Commons& H = s.H;
  const mv::Var message = s.C.NUV_BCON_ERR_MSG;
  if (H.APPLICATION.str() == "BUILD.CONTROL" && H.V_FUNCTION.str() == "V") {
    H.TEXT = message;
    static mv::CallCell fatal;
    mv::Var routine = mv::system(40);
    mv::call(fatal, "FATAL.ERROR", {&routine});
    return;
  }
  H.E = message;
  s.line(mv::cat(mv::Var("** "), message, " **"));
  // The activity goes on without it; the call still answers it.
  if (!s.inDlLoop && s.handled.empty()) s.handled = message;
  s.C.NUV_BCON_ERR_MSG = mv::Var("");
  // A DL.DEFINE may be in R.NEW: the call's closing write logs the line.
  if (!s.inDlLoop) UPDATE_BCON(s);
}

void filePath(const char* action, const char* type) {
  static mv::CallCell cell;
  mv::Var n1(kPathLength), t1("");
  t1.replace(2, mv::Var(type));
  t1.replace(3, mv::Var(action));
  mv::call(cell, "IN2WQ.FILEPATH", {&n1, &t1});
}

void RENEW_FOLDER(SaveCall& s) {
  host::Commons& H = s.H;
  static mv::CallCell txt;
  H.ETEXT = mv::Var("");
  filePath("DELETE");
  if (H.ETEXT.empty()) filePath("CREATE.AS.IS");
  if (H.ETEXT.empty()) return;
  mv::call(txt, "TXT", {&H.ETEXT});
  s.line(H.ETEXT);
  s.C.NUV_BCON_ERR_MSG = H.ETEXT.change(workFolderOf(s), packageFolderOf(s));
}

namespace {

// The run ends with `text` in the package's log and PROCESS.ERR, whatever
// the function, so the package is never taken as saved.
void END_RUN(SaveCall& s, const mv::Var& text) {
  s.C.NUV_BCON_ERR_MSG = text;
  s.H.TEXT = s.C.NUV_BCON_ERR_MSG;
  s.line(s.C.NUV_BCON_ERR_MSG);
  UPDATE_BCON(s);
  static mv::CallCell fatal;
  mv::Var routine("BUILD.CONTROL.SAVE");
  mv::call(fatal, "FATAL.ERROR", {&routine});
}

// A listed activity this build has no step for.
void MISSING_STEP(SaveCall& s) {
  END_RUN(s, mv::cat(mv::Var("SAVE ACTIVITY "), s.C.NUV_BCON_SAVE_ACTIVITY, " HAS NO STEP"));
}

// Before SAVE.DL.DEFINE writes its first pack, the data-library lock: a
// save that cannot take it within the runtime's wait writes no pack and
// ends its run, to be verified again. A save begins with no unit noted.
void HOLD_DATA_LIBRARY(SaveCall& s) {
  const mv::Var units = s.H.R_NEW(pkgfield::kDlDefine);
  if (s.C.NUV_BCON_SAVE_ACTIVITY.str() != "SAVE.DL.DEFINE") return;
  if (units.empty()) return forgetUnitsSaved();
  const std::string why = holdDataLibrary(s.H.ID_NEW.str());
  if (why.empty()) return;
  END_RUN(s, mv::cat(mv::Var("F.DL.PARAMETER SYSTEM - "), mv::Var(why), ": NO UNIT IS SAVED (",
                     units.convert(std::string(1, mv::kValueMark), " "),
                     ") WHILE ANOTHER PROCESS HOLDS IT; VERIFY IT AGAIN ONCE THAT RUN HAS ENDED"));
}

// A call that ends by an unwinding gives the hold back on its way out; a
// call that returns keeps it for the next activity, until CONSOLIDATE's end.
class HoldEndsWithAnUnwinding {
 public:
  HoldEndsWithAnUnwinding() : unwinding_(std::uncaught_exceptions()) {}
  ~HoldEndsWithAnUnwinding() {
    if (std::uncaught_exceptions() > unwinding_) letGoDataLibrary();
  }
  HoldEndsWithAnUnwinding(const HoldEndsWithAnUnwinding&) = delete;
  HoldEndsWithAnUnwinding& operator=(const HoldEndsWithAnUnwinding&) = delete;

 private:
  int unwinding_;
};

}  // namespace

}  // namespace nuv::save

MV_ROUTINE("BUILD.CONTROL.SAVE", VRK_BUILD_2ECONTROL_2ESAVE, 0) {
  host::Commons& H = host::prologue();
  nuv::NuvantisCommon& C = nuv::nuvantisEquate();
  nuv::save::SaveCall s{H, C};
  const nuv::save::HoldEndsWithAnUnwinding unwinding;
  const nuv::Activity<nuv::Engine::Save> activity =
      nuv::findActivity<nuv::Engine::Save>(C.NUV_BCON_SAVE_ACTIVITY.str());
  nuv::save::INITIALISE(s);
  if (activity.missingStep) nuv::save::MISSING_STEP(s);
  if (C.NUV_BCON_SAVE_ACTIVITY.empty()) s.goAhead = false;
  if (s.goAhead && activity.step) {
    nuv::save::HOLD_DATA_LIBRARY(s);
    activity.step(s);
  }
  if (C.NUV_BCON_SAVE_ACTIVITY.str() == "CONSOLIDATE") nuv::save::letGoDataLibrary();
  nuv::save::UPDATE_BCON(s);
  // Logged as the error step logs it; a call that failed never answers an
  // empty slot.
  if (C.NUV_BCON_ERR_MSG.empty()) C.NUV_BCON_ERR_MSG = s.handled;
}
