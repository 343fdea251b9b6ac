// The package application BUILD.CONTROL: the named positions of its record,
// which every engine uses instead of bare field numbers, and the rules for
// names and paths that later reach folders and commands.
//
// Routines: BCON.FIELD.DEFINITIONS (the layout), BCON.CHECK.ID (the package
// id and its per-day counter), BCON.OPEN.FLAT.FILE (the report viewer and
// record picker) and BCON.CHECK.FIELDS (the field check, with the field
// states by action, the reload from a package index, the user-field load and
// the work-set checks).
#pragma once

#include <string>
#include <string_view>

#include "host/commons.h"
#include "host/package_areas.h"
#include "mv/var.h"
#include "shared/held_lock.h"

namespace nuv::package {

namespace pkgfield {
inline constexpr long kDesc = 1, kMnemonic = 2, kAction = 3, kProduct = 4, kSavePath = 5,
                      kReleasePath = 6, kProgramBp = 7, kSelectCmd = 8, kReleaseBp = 10,
                      kVrkdevLib = 11, kVrkdevBin = 12, kObjName = 13, kDependency = 14,
                      kOurReference = 15, kTheirReference = 16, kIssueDesc = 17,
                      kOfsSourceId = 18, kDlDefine = 19, kFromCompany = 20, kToCompany = 21,
                      kLocRefTable = 22, kLocalTable = 23, kTableAssoc = 24, kSsApplName = 25,
                      kUsrFieldName = 26, kUsrType = 27, kUsrRelFile = 38, kSsLast = 41,
                      kBuildNewDict = 43, kWsFileName = 44, kWsRecordName = 45,
                      kGenInstallDoc = 46, kUpdTableName = 49, kUpdCompany = 50, kUpdRecord = 51,
                      kUpdField = 52, kUpdValue = 56, kFileVocId = 69, kFilesToCreate = 70,
                      kShellCmd = 71, kReleaseOrder = 72, kAuthSplInstr = 73, kCreateLib = 74,
                      kCreateBin = 75, kCreateRelBp = 76, kDlSavePath = 77, kDlRestorePath = 78,
                      kProgramOs = 79, kClrProcessLog = 80, kActivity = 81, kProcessInfo = 82,
                      kProcessErr = 83, kSavedDate = 84, kSavedVersion = 85, kSavedUser = 86,
                      kReleaseDate = 87, kReleaseVersion = 88, kReleaseUser = 89, kRelStage = 90,
                      kViewReport = 91, kRemoveSource = 92, kPreInstall = 93, kPostInstall = 94,
                      kDocIdNew = 95, kAddnlSysReq = 96, kLoadedDigest = 101, kFunctionality = 102,
                      kDelOtherCompRecs = 103, kLocalRef = 104;
// Fields 105-113 are the host's nine audit fields.
inline constexpr long kDataFields = 104, kFields = 113;
}  // namespace pkgfield

// Fields of the parameter record (BUILD.CONTROL.PARAMETER) the package reads.
namespace bparam {
inline constexpr long kAuthPriority = 1, kProgramBp = 2, kReleasePath = 7, kSiteInitial = 10, kAutoIdKeyword = 11,
                      kFunctionality = 14, kDelOtherCompRecs = 15;
}

// The counter of generated ids: record "F.BUILD.CONTROL" of F.LOCKING, field
// 1 the date the day's numbering began, field 2 the next number "001".."999".
inline constexpr char kIdCounterFile[] = "F.LOCKING";
inline constexpr char kIdCounterId[] = "F.BUILD.CONTROL";
inline constexpr char kReleaseArea[] = "../F.BCON.DATA/RELEASE";

// ---- names and paths that later reach folders and commands ---------------------
// A name is one item of letters, digits, ".", "_" and "-", neither "." nor
// "..". A path may hold anything but quotes, marks and control characters.
// Each returns "" when the value passes, or the error value that refuses it
// (naming `what` and the first character refused).
mv::Var nameRefusal(const mv::Var& value, std::string_view what);
mv::Var pathRefusal(const mv::Var& value, std::string_view what);
// A folder a release reads packages from or makes (RELEASE.PATH, the
// parameter's BCON.RELEASE.PATH, each FILES.TO.CREATE) must lead, through
// links and VOC pointers, into the installation or an area the settings
// list (host/os.h): "" when it does, else the error value naming it.
mv::Var outsideRefusal(const mv::Var& path);

// ---- the package areas (host/package_areas.h) ------------------------------------
// Each path of a package leads to its own area of the parameter, judged only
// where its ACTION uses it: SAVE uses SAVE.PATH (BCON.SAVE.PATH's area) and
// DL.SAVE.PATH (DL.SAVE.PATH's); RELEASE uses RELEASE.PATH (BCON.RELEASE.
// PATH's) and DL.RESTORE.PATH (DL.RESTORE.PATH's); DL.RESTORE and
// PGM.RELEASE use DL.RESTORE.PATH, PGM.RELEASE its RELEASE.PATH too (or the
// release area in force when it is empty). False when the action does not
// use the field.
bool actionUsesArea(const std::string& action, long field, host::PackageArea& area);
// The area the action's data-library units are folders of (SAVE: the save
// area; RELEASE, DL.RESTORE, PGM.RELEASE: the restore area).
bool unitAreaOf(const std::string& action, host::PackageArea& area);
// "" or the refusal of the value of `field` under the action, naming the field.
std::string packagePathRefusal(const std::string& action, long field, const mv::Var& path);

// A release program file (field 10) that is not there, made as a directory
// file of the account: "" when it is there now, else the refusal
// (EB-BCON.DATA.FILE.MISSING with the name and the command's answer). Only
// the release that copies programs into it calls it, when field 76 is "Y".
mv::Var MAKE_RELEASE_FILE(host::Commons& H, const mv::Var& path);

// ---- what a verification leaves undone -------------------------------------------
// The engines go on to the end of their order of work past a definition
// not saved, a unit not released or a restored record left waiting, and
// each leaves one text here naming what it left undone (its detail is in
// PROCESS.ERR). BUILD.CONTROL.RUN empties it when the run starts and, after
// the run's last step, answers the verification with a refusal that joins
// them, so such a run never replies as a success.
mv::Var& leftUndone();
void noteLeftUndone(const mv::Var& text);

// Whether a release stage of this run failed (left a text for PROCESS.ERR).
// Neither it nor any later stage of the run is listed in REL.STAGE, so the
// next verification runs them again. BUILD.CONTROL.RUN clears it.
bool& aStageFailed();
// The package record as R.NEW holds it, written back into F.BUILD.CONTROL
// (its handle as OPF gave it). A write that fails leaves the record on
// disk saying something other than the run did: the terminal says so, the
// verification answers a refusal, and the result is false.
bool writePackageRecord(host::Commons& H, const mv::Var& handle);
// The release details (RELEASE.DATE, RELEASE.VERSION, RELEASE.USER) stamped
// into R.NEW, the newest first; the caller writes the record.
void stampReleaseDetails(host::Commons& H);
// Whether a REL.STAGE value (90, one activity a value) lists the activity:
// the one test of membership, by whole value.
bool stageListed(const mv::Var& relStage, std::string_view activity);
// Whether R.NEW's REL.STAGE lists every release activity.
bool releaseFinished(host::Commons& H, const mv::Var& activities);
// For a finished RELEASE whose LOADED.DIGEST is set: the refusal when its
// folder in the release area is there and is not the save loaded (its
// DIGEST item missing, another, or not readable); "" when it is the save
// loaded or gone.
mv::Var finishedReleaseRefusal(host::Commons& H, const mv::Var& releaseArea);

// ---- one run of a package at a time ------------------------------------------------
// The run lock of a package: the record lock of F.LOCKING
// "BUILD.CONTROL*<package>", taken without waiting. takeRunLock (the record
// check under V and R) takes it for the run that follows and answers "" or
// the refusal: "<package> - RUNNING IN ANOTHER PROCESS; VERIFY IT AGAIN ONCE
// THAT RUN HAS ENDED" when another process holds it. runLockRefusal (input)
// only tests it. dropPendingRunLock gives back what a check took for a run
// that will not follow: the package's main calls it whenever it leaves a
// record.
mv::Var takeRunLock(const mv::Var& package);
mv::Var runLockRefusal(const mv::Var& package);
void dropPendingRunLock();
// Held by BUILD.CONTROL.RUN: gives back, however the run ends, the lock its
// record check took (and nothing this process held before it).
class RunLockHeld {
 public:
  RunLockHeld();
  ~RunLockHeld();
  RunLockHeld(const RunLockHeld&) = delete;
  RunLockHeld& operator=(const RunLockHeld&) = delete;

 private:
  ::nuv::HeldLock lock_;
};

}  // namespace nuv::package
