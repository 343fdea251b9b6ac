// The host's data library: DL.DEFINE.RUN and DL.PARAMETER.RUN.
//
// A DL.DEFINE record lists data records (field 9 the file names, field 10 the
// record ids of each file as sub-values of the same value). Saving it writes
// a pack: one flat directory file named after the definition, holding
//
//   <file>!<id>    one item per listed record, its fields as lines; in both
//                  names every byte outside [A-Za-z0-9._-] is written "%XX"
//                  (two upper-case hex digits), so any id fits in one item
//                  and "!" always splits file from id
//   !DL.DEFINE     the definition itself
//   !MANIFEST      one line "FILE>ID" per record saved, in field-9/10 order
//
// A flat folder, so that `COPY FROM pack TO copy ALL` carries a whole pack.
//
// DL.DEFINE.RUN (no arguments) runs the definition in R.NEW, its id in
// ID.NEW:
//   field 5 "S"  writes the pack into <save area>/<ID.NEW>, made anew. The
//                save area is the toolkit's FN.DL.DATA (NUVANTIS_COMMON slot
//                28) when that slot holds a path, else the VOC pointer
//                F.DL.DATA; it must lead to the data-library save area in
//                force, and the pack's place (and its "~NEW" work folder) is
//                host/package_areas.h packageFolderPlace's. Records are read
//                from the current company's files;
//                a missing record is left out with a line on the terminal.
//   field 5 "R"  restores the listed records from <F.DL.FROM.DATA>/<ID.NEW>
//                (the VOC pointer the release sets, read only when it leads
//                to the restore area in force; the unit's folder placed as
//                above, never a link) into the current
//                company's files: into the application's "$NAU" file with
//                RECORD.STATUS "INAU" when its FILE.CONTROL record lists
//                "$NAU", else into the live file; existing records are
//                overwritten. A record the pack does not hold is not
//                written: shown on the terminal, and, when the pack's
//                manifest says the save put it in (or the pack has no
//                manifest), named in the failure ("<file> <id> - NOT
//                RESTORED: NOT IN THE PACK"); one the save left out (its
//                source had none) has nothing to restore. Before the first
//                record, one note for the package being released and the
//                unit names each record to be written (RestoreForPackage
//                below); each record is made again from the pack's item it
//                was planned from and written only as the note names it. A
//                record another process holds is not written; every record
//                not written is named in ETEXT, one line each.
// Which file a listed name is: readPackFile below.
//
// DL.PARAMETER.RUN(mode, units, overwrite, device) with mode "R" restores the
// definition of each unit (a value of units) from
// <F.DL.FROM.DATA>/<unit>/!DL.DEFINE into F.DL.DEFINE, replacing one that
// exists only when overwrite is "Y". Other modes do nothing.
//
// Neither routine locks DL.PARAMETER "SYSTEM": the caller holds that lock
// around them. Both refuse a definition id that is not one plain name
// (letters, digits, ".", "_", "-"; not "." or ".."), so the pack folder is
// always one level below its area. Failures are shown on the terminal and
// left in ETEXT; what was done is not undone.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/data_library_pointers.h"
#include "host/restore_scope.h"
#include "host/status.h"
#include "mv/files.h"
#include "mv/var.h"

namespace host {

inline constexpr char kDlDefineItem[] = "!DL.DEFINE";
inline constexpr char kDlManifestItem[] = "!MANIFEST";

// DL.DEFINE positions the data library reads.
inline constexpr long kDlDefineDescription = 1;
inline constexpr long kDlDefineMode = 5;
inline constexpr long kDlDefineFileNames = 9;
inline constexpr long kDlDefineRecordNames = 10;

// The item name of a record in a pack.
std::string packItemName(const std::string& file, const std::string& id);

// A pack names a file in one of two forms, and every route reads the name
// through readPackFile: the SAVE's check and DL.DEFINE.RUN's save, the
// release's check and DL.DEFINE.RUN's restore, which writes into the very
// file the reading opened.
//   (a) a program file: a name ending in "BP", "BP1" or "BP2", or one of the
//       package's program files (its PROGRAM.BP), opened by that name;
//   (b) a bare name N (no "F." or company "F<mnemonic>." prefix, no "$"),
//       opened as "F.N" of the current company. With a FILE.CONTROL record N
//       is an application, restored into its "$NAU" file when FILE.CONTROL
//       lists one; without, a site's data file, restored into "F.N".
// In both forms the file, after its VOC entry and links, must lie strictly
// inside the account and be its own: no other file of the account
// (host/host_files.h accountFilePlaces: every VOC entry's file, live or
// stage, the account's own files and private area) is, holds or lies in its
// place, and so for the stage - except another name leading to the very
// same file when the file lies under its own name and the other does not
// (that alias or link is refused when it is the name read). Every other
// name is refused: "<file> - A PACK NAMES A FILE ONLY BY ITS APPLICATION OR
// PROGRAM FILE" (a "$NAU"/"$HIS" file, "F." or a company prefix, an alias,
// a link, a file known by its own name but not as "F.N" such as an OFS
// folder), or, before that rule, the refusal of a path and those the
// judgement gives a file no pack writes (host/control_fields.h: the
// account's settings, sign-on names, counters). A name that opens
// nowhere is not refused by name: a release may yet give it a file (a VOC
// pointer), and it is read again at the restore.
inline constexpr char kPackNamesOnlyByApplication[] = "A PACK NAMES A FILE ONLY BY ITS APPLICATION OR PROGRAM FILE";

struct PackFile {
  enum class Form { Program, Application, DataFile };
  Form form = Form::DataFile;
  std::string name;       // as the definition lists it
  std::string liveName;   // the name the live file was opened by (the physical name in form b)
  std::string stageName;  // the "$NAU" file's physical name, "" when there is no stage
  mv::File live, stage;
};

struct PackFileReading {
  enum class Outcome { Accepted, DoesNotOpen, Refused };
  Outcome outcome = Outcome::Refused;
  // DoesNotOpen: the SAVE's text ("F.N - INVALID FILE NAME"); Refused: the
  // refusal.
  std::string error;
  // The refusal of a name no file could make acceptable once it opens; ""
  // for a name that does not open yet but could.
  std::string refusal;
  // A name written with "F." or a company's "F<mnemonic>." before it: the
  // name without it, the bare application name the pack must write; "".
  std::string bareName;
  PackFile file;
  // The file a restore writes into.
  const mv::File& target() const { return file.stageName.empty() ? file.live : file.stage; }
};

PackFileReading readPackFile(const std::string& name, const std::vector<std::string>& programFiles);

// The package's program files while the engine runs DL.DEFINE.RUN for one
// of its definitions: named common kDlPackCommon, slot 0, as values. Put
// back as it was at the end of the scope.
inline constexpr char kDlPackCommon[] = "NUV_DL_PACK";
class PackagePrograms {
 public:
  explicit PackagePrograms(const mv::Var& programFiles);
  ~PackagePrograms();
  PackagePrograms(const PackagePrograms&) = delete;
  PackagePrograms& operator=(const PackagePrograms&) = delete;

 private:
  mv::Var before_;
};

// Whether the operator (a USER id) may restore every record the definition
// lists from the pack folder, judged on the files as they resolve now:
// readPackFile refuses none of its files (one that does not open yet
// passes, for the restore to read again, unless its name could never be
// accepted); no record is an object (an id beginning
// "$": "<file> <id> - AN OBJECT TRAVELS ONLY AS A PROGRAM OF THE PACKAGE");
// for a user without COMMAND.SHELL every file is an application of form (b)
// ("<file> <id> - ONLY A USER WITH COMMAND.SHELL MAY RELEASE INTO A FILE
// THAT IS NO APPLICATION'S"), the pack folder and its items can be read,
// and no record changes a control field the user may not change
// (host/control_fields.h). The error names the file and record. With
// `items` (the pack's items by name, as a caller read and vouched for them)
// the judgement takes them from there and reads nothing of the folder; an
// item they lack is one the pack does not hold.
Status checkPackToRestore(const std::string& packFolder, const mv::Var& definition, const mv::Var& operatorId,
                          const std::vector<std::string>& programFiles = {},
                          std::map<std::string, std::string>* items = nullptr);

// The services behind the routines. `definition` is the DL.DEFINE record.
// A restored record waiting in "$NAU" is stamped as input by the operator
// who restored it, so the host's authorisation rules see who brought it.
// The restore's failure names every record it did not write, one per line
// (field marks apart), after the unit's own failure when it has one.
Status saveDataLibraryPack(const std::string& id, const mv::Var& definition);
Status restoreDataLibraryPack(const std::string& id, const mv::Var& definition);
Status restoreDataLibraryUnit(const std::string& unit, bool overwrite);
}  // namespace host
