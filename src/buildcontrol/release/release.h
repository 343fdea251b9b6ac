// The release engine BUILD.CONTROL.RELEASE: one release activity per call,
// named by the dispatcher in NUV$BCON.REL.ACTIVITY, with its progress lines
// written into the package record (81 ACTIVITY, 82 PROCESS.INFO, 83
// PROCESS.ERR, 90 REL.STAGE) when the log flag is set.
//
// Activities plug into the frame by name: a file of its own defines the
// step and registers it with one line,
//
//   NUV_RELEASE_ACTIVITY("REL.DICT", REL_DICT);
//
// A name nobody registered runs nothing; the frame still logs it and lists
// it as run.
//
// Routines of this module: BUILD.CONTROL.RELEASE, BCON.ANALYSE.OFS.MSG (the
// verdict on an OFS reply), BCON.CREATE.VERSION (the toolkit's OFS versions,
// made on demand) and V.NUV.FIX.THE.BATCH.ID (the id routine of the versions
// of applications whose ids hold "/").
#pragma once

#include <string>
#include <string_view>

#include "host/commons.h"
#include "mv/dim.h"
#include "mv/files.h"
#include "mv/var.h"
#include "shared/nuvantis_common.h"

namespace nuv::release {

// The host's input context, which the data-library routines and the folder
// service change under the engine.
struct HostContext {
  mv::Var application, vFunction, e, etext, fFile;
  mv::Dim rNew, f, n, t;
  mv::Var idF, idN, idT, idNew;
  mv::Dim checkfile, concatfile;
};

// One call of the engine. Nothing of it outlives the call.
struct Release {
  Release(host::Commons& h, NuvantisCommon& c) : H(h), C(c) {}
  host::Commons& H;
  NuvantisCommon& C;
  bool goAhead = true;        // PROCESS.GOAHEAD: 0 skips the activity's work
  mv::Var processInfo{""};    // PROCESS.INFO: the activity's lines, field-mark separated
  bool needToLogout = false;  // NEED.TO.LOGOUT: set by the program release
  mv::Var dlDefinesToRestore{""}, toCompanies{""};  // fields 19 and 21 at entry
  // The data-library restore's arguments.
  mv::Var saveRestore{"R"}, overwriting{"Y"}, tapeDevice{""};
  mv::Var releaseBp{""}, tempResultsArr{""};
  mv::Var slFolder{"SAVEDLISTS"}, fnSl{"&SAVEDLISTS&"};
  mv::Var timeNow{""};  // TIME.NOW: "AT " time date
  mv::Var fDlDefine{""}, fBuildControl{""};
  mv::File dlBp, voc;
  HostContext context;  // held between SAVE.COMMON and RESTORE.COMMON

  // Appends one line (or several, field-mark separated) to PROCESS.INFO.
  void log(const mv::Var& lines);
  // The package folder in the release area: FN.BCON.RELEASE + "/" + ID.NEW.
  mv::Var packageFolder() const;
};

// The steps every activity may use.
// GET.TIME.NOW: sets TIME.NOW to "AT " + time ("MTS") + " " + date ("D") and
// returns it; activities log it as their first line.
const mv::Var& GET_TIME_NOW(Release& r);
// HANDLE.ERROR, for the text in NUV$BCON.ERR.MSG: a package verified in its
// own application gets its log written and the run ends in FATAL.ERROR;
// anywhere else E takes the text, the "** text **" line is logged and
// written, and the calling step goes on.
void HANDLE_ERROR(Release& r);
// SAVE.COMMON / RESTORE.COMMON bracket work that replaces the host's input
// record. Between them F.FILE is the DL.DEFINE file (or "" when it does not
// open). COMI and TEXT are not part of the context.
void SAVE_COMMON(Release& r);
void RESTORE_COMMON(Release& r);

// BUILD.DL.LISTS, the listing pass the dictionary activities run first: the
// lists of AUTH.DL.RESTORE built and logged, nothing authorised; the
// package's LOCAL.TABLE items are kept in NUV$BCON.DL.FILES.LIST.FOR.LT
// for the local-table release (auth_run.cpp).
void BUILD_DL_LISTS(Release& r);

// ---- the activity table -------------------------------------------------------
using ActivityStep = void (*)(Release&);
struct Activity {
  ActivityStep step = nullptr;
  // Runs after the call's closing log write when the step set needToLogout
  // (the program release's sign-off advice); may be null.
  ActivityStep afterLog = nullptr;
};
// Registers an activity under its name; a second registration of one name
// replaces the first. Returns true so it can initialise a static.
bool registerActivity(std::string_view name, ActivityStep step, ActivityStep afterLog = nullptr);
// The registered activity, or one with a null step.
Activity findActivity(std::string_view name);

#define NUV_RELEASE_ACTIVITY_JOIN2(a, b) a##b
#define NUV_RELEASE_ACTIVITY_JOIN(a, b) NUV_RELEASE_ACTIVITY_JOIN2(a, b)
#define NUV_RELEASE_ACTIVITY(NAME, ...)                                                  \
  [[maybe_unused]] static const bool NUV_RELEASE_ACTIVITY_JOIN(nuvReleaseActivity_, __LINE__) = \
      ::nuv::release::registerActivity(NAME, __VA_ARGS__)

}  // namespace nuv::release
