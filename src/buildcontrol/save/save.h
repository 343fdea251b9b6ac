// The save engine: BUILD.CONTROL.SAVE carries out one save activity of the
// package in R.NEW (ID.NEW) per call, the activity named in
// NUV$BCON.SAVE.ACTIVITY:
//
//   SAVE.DL.DEFINE  each DL.DEFINE of field 19 checked and saved as a pack
//                   into the data-library area (FN.DL.DATA) by the host's
//                   DL.DEFINE.RUN, from the company of field 20
//   SAVE.DICT       the user-field definitions (fields 27-38) filled from
//                   STANDARD.SELECTION; for the field check only line AV
//   CONSOLIDATE     the save's work folder (FN.BCON.SAVE/<id>~SAVING) made
//                   anew with a copy of every pack; under function R the
//                   package folder (FN.BCON.SAVE/<id>) is only removed
//   PROGRAM         the items each program line selects copied into
//                   <work folder>/<program file>; field 79 the OS kind
//   BUILD.INDEX     the index record BCON_<id>, the saved lists, the folder's
//                   digest, then the work folder swapped into the package
//                   folder's place; the save history (84-86), the save audit
//                   entry and, for GEN.INSTALL.DOC "YES", the installation
//                   document
//
// The package folder so changes only whole: a SAVE stopped at any point
// leaves the folder of the last whole SAVE (or none), and its work folder,
// which the next SAVE of the package removes. Log lines name the package
// folder, never the work folder. PROGRAM and BUILD.INDEX with no work folder
// (no CONSOLIDATE before them) refuse to run.
//
// Each call logs its lines into the package's process log (fields 81-83)
// when NUV$BCON.UPDATE.PROCESS.INFO is set, and leaves an error in
// NUV$BCON.ERR.MSG. Errors go through HANDLE_ERROR: fatal while the package
// is verified in its own application (V), logged otherwise; a logged one is
// still the call's answer in NUV$BCON.ERR.MSG once the call returns.
//
// Names that become folders the engine removes or renews (data-library ids,
// program files, the package id, saved-list names) must be one plain name;
// a row with any other is refused with a log line and nothing is removed.
// The package folder, its work names and the data-library packs are placed
// only in the package areas, through host::packageFolderPlace
// (host/package_areas.h); inside the work folder, see workFolderOf.
// Every name that reaches a command line travels as one quoted item.
//
// Also here: BCON.MAINTAIN.AUDIT(operation), the save (and release) audit
// entry per product, and BCON.GENERATE.DOC, the HTML installation document
// made from the record through the dictionary item "@READXML" of the
// application and "bcon.xsl" of ../interfaces/bcon/doc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/commons.h"
#include "mv/files.h"
#include "mv/var.h"
#include "shared/activity_table.h"
#include "shared/nuvantis_common.h"
#include "shared/progress_line.h"

namespace nuv::save {

inline constexpr char kSavedListsFile[] = "&SAVEDLISTS&";
inline constexpr char kSavedListsFolder[] = "SAVEDLISTS";
inline constexpr char kAbortMarker[] = "** PROCESS ABORTED **";
inline constexpr char kPathLength[] = "200";

// The state of one call of BUILD.CONTROL.SAVE.
struct SaveCall {
  SaveCall(host::Commons& h, NuvantisCommon& c) : H(h), C(c) {}
  host::Commons& H;
  NuvantisCommon& C;
  bool goAhead = true;
  mv::Var info;          // PROCESS.INFO: one line per field
  long lineCount = 0;
  mv::Var errSsIds;      // STANDARD.SELECTION ids found missing in this call
  bool inDlLoop = false; // R.NEW holds a DL.DEFINE: the error step writes nothing
  mv::File savedLists;   // "&SAVEDLISTS&"
  // The line a definition's check wants after its error (the naming rule
  // for a file written with a prefix), "" for none.
  mv::Var checkFollow{""};
  // One PROCESS.ERR value per definition not saved in this call, written
  // by the closing log write beside the activity's lines.
  mv::Var notSaved{""};
  std::vector<std::string> notSavedIds;
  // The first error the logging branch of HANDLE_ERROR took out of slot 0
  // (outside the data-library loop, whose errors notSaved carries): the
  // call answers it in slot 0 when it leaves none there of its own.
  mv::Var handled{""};

  // The work folder's name in a line reads as the package folder's.
  void line(const mv::Var& text);
  // Appends each field of a captured command output as a line.
  void lines(const mv::Var& captured);
  void stamp();  // "AT " date (D) time (MTS)
};

}  // namespace nuv::save

template <>
struct nuv::EngineSteps<nuv::Engine::Save> {
  using Call = nuv::save::SaveCall;
  using Result = void;
};

namespace nuv::save {

// ---- the frame (frame.cpp) ------------------------------------------------------
void UPDATE_BCON(SaveCall& s);
void HANDLE_ERROR(SaveCall& s);
// Renews the folder whose path is in COMI; an error is left translated in
// slot 0 and as a log line.
void RENEW_FOLDER(SaveCall& s);
// IN2WQ.FILEPATH on COMI with "200" and the action in T1<3> (and the type in
// T1<2>); the answer is left in ETEXT.
void filePath(const char* action, const char* type = "");

// ---- the work folder (work_folder.cpp) ---------------------------------------------
std::string packageFolderOf(const SaveCall& s);  // FN.BCON.SAVE/<id>
// Beside it, named for this package: by its string, not placed again. Its
// place is host::packageFolderPlace's where CONSOLIDATE empties and makes
// it, at the swap, the let-go and the drop; the activities then renew the
// folders inside it with IN2WQ.FILEPATH and fill them with COPY.
std::string workFolderOf(const SaveCall& s);
bool workFolderExists(const SaveCall& s);
// The work folder takes the package folder's place in one step (renameat2
// RENAME_EXCHANGE; where a file system has no exchange, the old folder moves
// aside first), then the old folder is let go (see below).
mv::Result putWorkFolderInPlace(const SaveCall& s);
// An old folder is let go by a rename beside the package folder to
// "<id>~OLD.<pid>.<n>", a name no index, log or reader uses, and removed
// after the save replies: by a process of its own that the save does not
// wait for (the default), or by the next SAVE of the package. The next SAVE
// of the package also removes any such folder a stopped removal left.
enum class OldFolderRemoval { InBackground, ByNextSave };
void setOldFolderRemoval(OldFolderRemoval how);
// Every old folder this process let go removed; waits for the removals
// under way.
void waitForOldFolders();
// The package's old folders removed, or handed to a removal of their own.
void removeOldFolders(const SaveCall& s);
// The folder `name` of the package area `area` (host/package_areas.h) let
// go the same way: renamed beside itself and removed in the background;
// false when it is no plain folder there or could not be renamed. And the
// ones a stopped removal left beside it, handed to a removal.
bool letGoFolder(const std::string& area, const std::string& name);
void removeOldFoldersOf(const std::string& area, const std::string& name);
// The work folder removed, so no later activity puts it in place.
void dropWorkFolder(const SaveCall& s);
// After an item that could not be copied: the work folder goes, so no later
// activity puts a folder short of it in place, and the error is handled.
void abandonWorkFolder(SaveCall& s);
// Called at each point a test may stop a SAVE: "CONSOLIDATED", "PROGRAM",
// "INDEX", "DIGEST" (written, not yet in place), "SWAPPED" (in place, the
// old folder not yet let go).
using SaveFaultHook = void (*)(std::string_view point);
void setSaveFaultHook(SaveFaultHook hook);
void saveFault(std::string_view point);

// ---- the save's hold on the data library (data_library_hold.cpp) -----------------
// A SAVE holds the data-library lock (F.DL.PARAMETER "SYSTEM", the lock a
// release's restore holds too) from SAVE.DL.DEFINE's first pack until
// CONSOLIDATE has copied and judged the packs, so no other save or release
// of the root replaces a pack between this save's write of it and its copy.
// The frame takes it once, before SAVE.DL.DEFINE of a package that lists a
// definition, and gives it back after CONSOLIDATE or as soon as any call of
// the save ends by an unwinding. The runtime's record locks do not nest: no
// step between takes or releases it. A lock this process held before is
// left as it was. holdDataLibrary answers "" or why it could not be taken
// within the runtime's lock wait.
std::string holdDataLibrary(const std::string& package);
void letGoDataLibrary();
// The units SAVE.DL.DEFINE wrote a pack of for `package` in this save,
// which CONSOLIDATE checks against their !MANIFEST, and BUILD.INDEX again in
// the folder about to be put in place. Kept after the lock goes, until the
// next save begins (holdDataLibrary, or forgetUnitsSaved for a package that
// lists no definition, which also gives the lock back).
void noteUnitSaved(const std::string& unit);
std::vector<std::string> unitsSavedThisRun(const std::string& package);
void forgetUnitsSaved();
// True when each unit saved in this run is still whole in the work folder
// about to be put in place: the package folder's names are shared by units,
// program files and saved lists, so a folder PROGRAM or BUILD.INDEX renews
// may have taken a unit's place. Else the save is refused naming each unit,
// the work folder dropped (consolidate.cpp).
bool UNITS_STILL_WHOLE(SaveCall& s);

// ---- activities ------------------------------------------------------------------
void SAVE_DL_DEFINE(SaveCall& s);
void SAVE_DICT(SaveCall& s);
void CONSOLIDATE(SaveCall& s);
void PROGRAM(SaveCall& s);
void BUILD_INDEX(SaveCall& s);

// ---- what a save may carry (pack_approval.cpp) --------------------------------------
// A record of an application whose records run or are sent as a user (the
// control table's StoredRecords::RunAsAUser rows, host/control_fields.h:
// EB.OFS.AUTO.FUNCTION, BATCH, MAINLINE.CONTROL, EB.PHANTOM,
// NUV.CONDUIT.LINEAR, NUV.CONVERSION.LIBRARY, BUILD.CONTROL) is carried only
// when host::approvedToRunAs holds for the user who verifies the save. Each
// answers "" or the rule's text: runRefusal for one record as read,
// packRunRefusal for every such record a pack folder holds as its
// !DL.DEFINE lists them (a pack that cannot be read is refused).
bool runsAsAUser(std::string_view file);
std::string runRefusal(const std::string& file, const mv::Var& id, const mv::Var& record, const mv::Var& saver);
std::string packRunRefusal(const std::string& pack, const mv::Var& saver);

// ---- shared helpers (commands.cpp) -------------------------------------------------
// The refusal text for a name that may not become a folder: "" when `name` is
// one plain name (letters, digits, ".", "_", "-"; not "." or "..").
std::string folderNameRefusal(const mv::Var& name, const std::string& what);
// EXECUTE line CAPTURING; with `data`, that line is stacked as input first.
mv::Var execute(const std::string& line, const mv::Var* data = nullptr);
// The copy of items into a directory file as a save does it: those
// beginning "$" go by the older form with "(" + folder stacked, the others
// by the newer, one command each form for all the items. The log shows, for
// each item in turn, "COPY FROM file TO folder item" and what that item's
// own COPY would have printed.
void copyItems(SaveCall& s, const std::string& file, const std::string& folder,
               const std::vector<std::string>& items);

}  // namespace nuv::save
