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
// A step answers with its StageOutcome: what it left undone. The frame alone
// turns that into PROCESS.ERR, REL.STAGE and the verification's answer.
// A listed activity (NUV$BCON.REL.ACTIVITIES) without a step ends the run
// with an error and is not listed as run; any other name nobody registered
// runs nothing, and the frame still logs it and lists it as run.
//
// Routines of this module: BUILD.CONTROL.RELEASE, BCON.ANALYSE.OFS.MSG (the
// verdict on an OFS reply), BCON.CREATE.VERSION (the toolkit's OFS versions,
// made on demand) and V.NUV.FIX.THE.BATCH.ID (the id routine of the versions
// of applications whose ids hold "/").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/commons.h"
#include "host/context_guard.h"
#include "mv/dim.h"
#include "mv/files.h"
#include "mv/var.h"
#include "shared/activity_table.h"
#include "shared/nuvantis_common.h"

namespace pkgdigest {
class CheckedPackage;
}

namespace nuv::release {

// SAVE.COMMON's list: the host's input context that the data-library
// routines and the folder service change under the engine. COMI and TEXT
// are not part of it.
inline constexpr host::ContextSlots kReleaseContext =
    host::context::kApplication |
    host::ContextSlots{host::ContextSlot::E,      host::ContextSlot::ETEXT,     host::ContextSlot::F_FILE,
                       host::ContextSlot::R_NEW,  host::ContextSlot::F,         host::ContextSlot::N,
                       host::ContextSlot::T,      host::ContextSlot::ID_F,      host::ContextSlot::ID_N,
                       host::ContextSlot::ID_T,   host::ContextSlot::ID_NEW,    host::ContextSlot::CHECKFILE,
                       host::ContextSlot::CONCATFILE};

// What one release activity did. It completed when it left nothing undone;
// otherwise each line names a unit, record, file or routine it could not do
// and why (one PROCESS.ERR value each), and the verification is a refusal
// whose text gives `summary` (or "<activity> NOT COMPLETED (SEE
// PROCESS.ERR)" when the activity gave none). An activity that left
// something undone still finishes its other units and records; no later
// activity runs in that verification.
struct [[nodiscard]] StageOutcome {
  std::vector<std::string> undone;
  std::vector<std::string> summary;

  bool completed() const { return undone.empty(); }
  void leave(std::string line) { undone.push_back(std::move(line)); }
  void leave(std::string line, std::string summaryLine);
  void add(StageOutcome other);
};

// The answer of a routine an activity calls by name (BCON.DICT.RELEASE,
// BCON.AUTHORISE.DL.RESTORE, BCON.PGM.RELEASE): a routine called by name returns nothing, so
// the caller holds one of these across the call and the routine hands it
// what it left undone before it returns. Answers nest: a routine that calls
// another by name holds its own, and each routine answers the innermost.
// A routine that never answered (it ended early, or is not the one this
// build has) is taken as having left its work undone.
class RoutineAnswer {
 public:
  RoutineAnswer();
  ~RoutineAnswer();
  RoutineAnswer(const RoutineAnswer&) = delete;
  RoutineAnswer& operator=(const RoutineAnswer&) = delete;
  // What the routine answered; "<routine> GAVE NO ANSWER" when it gave none.
  StageOutcome take(std::string_view routine);
  // Hands `outcome` to the innermost caller's answer; a routine called from
  // outside the engine has nobody to answer, and its lines stay in its log.
  static void give(StageOutcome outcome);

 private:
  StageOutcome outcome_;
  bool answered_ = false;
  RoutineAnswer* outer_ = nullptr;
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
  // The package folder as this verification's check accepted it; see
  // checkedPackage().
  const pkgdigest::CheckedPackage* checked = nullptr;
  // Held between SAVE.COMMON and RESTORE.COMMON; a run that ends in between
  // gets the context back as the call unwinds.
  std::optional<host::ContextGuard> context;

  // Appends one line (or several, field-mark separated) to PROCESS.INFO.
  void log(const mv::Var& lines);
  // The package folder in the release area: FN.BCON.RELEASE + "/" + ID.NEW.
  mv::Var packageFolder() const;
};

// RELEASE and PGM.RELEASE: the package folder as this verification's check
// accepted it (package_check.cpp). Every item a step takes from the package
// folder is read through it. Checked now when this process holds no check
// of the folder standing there; a check that fails ends the run unstaged
// (null when the run could not be ended).
const pkgdigest::CheckedPackage* checkedPackage(Release& r);

// BCON.PGM.RELEASE's work for one release program file: its lines appended
// to `processInfo` and its report lines to `results`, and what it left
// undone returned: each routine it could not compile or catalogue (name,
// what failed and the first line its command wrote about it) and each
// failure of its own steps (a folder it could not open or make, a variable
// it could not switch or put back).
StageOutcome releasePrograms(mv::Var& releaseBp, mv::Var& processInfo, mv::Var& results);

// BCON.DICT.RELEASE's work for the activity in NUV$BCON.REL.ACTIVITY
// (BUILD.NEW.DICT, REL.DICT, REL.LOCAL.TABLE): its lines appended to
// `processInfo`, and what it left undone (a refused request or name, a
// dictionary or table it could not stage) returned.
StageOutcome releaseDictionaries(mv::Var& processInfo);

// BCON.AUTHORISE.DL.RESTORE's work for one record (DL.FILE, DL.REC): its
// lines appended to `processInfo`, and each record it left undone (waiting
// in "$NAU" for a cause other than the four-eyes rule, not input, not
// routed) returned as one line.
StageOutcome authoriseRestoredRecord(mv::Var& file, mv::Var& rec, mv::Var& processInfo);

// What BCON.AUTHORISE.DL.RESTORE's last call left in "$NAU" other than for
// another user by the four-eyes rule: one field per record, the item
// (FILE ">" ID) and the text of why it waits and how it goes live, apart by
// a value mark. Emptied when the routine starts.
mv::Var& recordsLeftWaiting();

// The applications whose ",NUV" version's id routine (V.NUV.FIX.THE.BATCH.ID)
// turns a request id's "#" back into "/".
bool slashIdApplication(std::string_view application);

// Whether this call goes on with an activity that a call before it began
// and never logged (listed in ACTIVITY, not in REL.STAGE: its process died
// in between). Its steps then leave out the requests whose work is already
// in place, since each would be applied a second time.
bool& resumingActivity();

// The steps every activity may use.
// GET.TIME.NOW: sets TIME.NOW to "AT " + time ("MTS") + " " + date ("D") and
// returns it; activities log it as their first line.
const mv::Var& GET_TIME_NOW(Release& r);
// HANDLE.ERROR, for the text in NUV$BCON.ERR.MSG: a package verified in its
// own application gets its log written and the run ends in FATAL.ERROR;
// anywhere else E takes the text, the "** text **" line is logged and
// written, and the calling step goes on.
void HANDLE_ERROR(Release& r);
// The package's program files (PROGRAM.BP) that the company's
// BUILD.CONTROL.PARAMETER lists: the only ones a pack may write into.
mv::Var listedProgramFiles(host::Commons& H, const mv::Var& packageFiles);
// Ends the run on a fault found before the activity did anything: the text
// is logged and written with the package record, REL.STAGE left as it was so
// a later RELEASE runs the activity, and the run ends in FATAL.ERROR.
void END_RUN_UNSTAGED(Release& r, const mv::Var& text);
// SAVE.COMMON / RESTORE.COMMON bracket work that replaces the host's input
// record, keeping kReleaseContext. Between them F.FILE is the DL.DEFINE file
// (or "" when it does not open).
void SAVE_COMMON(Release& r);
void RESTORE_COMMON(Release& r);

// BUILD.DL.LISTS, the listing pass the dictionary activities run first: the
// lists of AUTH.DL.RESTORE built and logged, nothing authorised; the
// package's LOCAL.TABLE items are kept in NUV$BCON.DL.FILES.LIST.FOR.LT
// for the local-table release (auth_run.cpp).
void BUILD_DL_LISTS(Release& r);

// Called at each point a test may stop a release: "<activity> WORKED" (its
// work done, its log not yet written, so REL.STAGE does not list it),
// "<activity> LOGGED" (listed in REL.STAGE), "REL.PROGRAM COPIED" (a program
// row's items copied, none compiled), "REL.PROGRAM COMPILED" (compiled and
// catalogued, the sources not yet removed nor the report written) and
// "AUTH.DL.RESTORE RECORD" (after each record's authorisation).
using ReleaseFaultHook = void (*)(std::string_view point);
void setReleaseFaultHook(ReleaseFaultHook hook);
void releaseFault(std::string_view point);

// ---- the activity table (shared/activity_table.h) -----------------------------
}  // namespace nuv::release

template <>
struct nuv::EngineSteps<nuv::Engine::Release> {
  using Call = nuv::release::Release;
  using Result = nuv::release::StageOutcome;
};

namespace nuv::release {

using Activity = ::nuv::Activity<::nuv::Engine::Release>;

#define NUV_RELEASE_ACTIVITY_JOIN2(a, b) a##b
#define NUV_RELEASE_ACTIVITY_JOIN(a, b) NUV_RELEASE_ACTIVITY_JOIN2(a, b)
#define NUV_RELEASE_ACTIVITY(NAME, ...)                                                  \
  [[maybe_unused]] static const bool NUV_RELEASE_ACTIVITY_JOIN(nuvReleaseActivity_, __LINE__) = \
      ::nuv::registerActivity<::nuv::Engine::Release>(NAME, __VA_ARGS__)

}  // namespace nuv::release
