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
//                F.DL.DATA. Records are read from the current company's files;
//                a missing record is left out with a line on the terminal.
//   field 5 "R"  restores the listed records from <F.DL.FROM.DATA>/<ID.NEW>
//                (the VOC pointer the release sets) into the current
//                company's files: into the application's "$NAU" file with
//                RECORD.STATUS "INAU" when its FILE.CONTROL record lists
//                "$NAU", else into the live file; existing records are
//                overwritten. A record the pack does not hold is left out
//                with a line on the terminal.
// A file name ending in "BP", "BP1" or "BP2" is a program file opened by that
// name; any other name is a host application ("F." + name, mapped to the
// current company), and failing that a file of that very name.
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

#include <string>

#include "host/status.h"
#include "mv/var.h"

namespace host {

inline constexpr char kDlDefineItem[] = "!DL.DEFINE";
inline constexpr char kDlManifestItem[] = "!MANIFEST";
inline constexpr char kDlFromDataPointer[] = "F.DL.FROM.DATA";
inline constexpr char kDlDataPointer[] = "F.DL.DATA";

// DL.DEFINE positions the data library reads.
inline constexpr long kDlDefineDescription = 1;
inline constexpr long kDlDefineMode = 5;
inline constexpr long kDlDefineFileNames = 9;
inline constexpr long kDlDefineRecordNames = 10;

// The item name of a record in a pack.
std::string packItemName(const std::string& file, const std::string& id);

// Whether a file a definition lists may go into a pack or come out of one,
// whoever asks: not a path ("/" or ".."), nowhere outside the account once
// its VOC entry and links are followed, not the private area (".nuv") or the
// account's settings, not the sign-on names (a pack would hand one user's
// sign-on to another) and not the installation's counters (LOCKING: keys
// and ids from elsewhere are already in use here).
Status checkPackFile(const std::string& name);

// Whether the operator (a USER id) may restore every record the definition
// lists from the pack folder: every file passes checkPackFile and, for a
// user without COMMAND.SHELL, there is no record of
// the host's own files, of an application whose control fields only the
// shell may change, of the OFS queue (a record names the user its request
// runs as), and none whose control fields name a routine that user could
// not name by input or that would go live without waiting for another user
// (host/control_fields.h). Nothing more is judged for a shell user. The error
// names the file and record.
Status checkPackToRestore(const std::string& packFolder, const mv::Var& definition, const mv::Var& operatorId);

// The services behind the routines. `definition` is the DL.DEFINE record.
// A restored record waiting in "$NAU" is stamped as input by the operator
// who restored it, so the host's authorisation rules see who brought it.
Status saveDataLibraryPack(const std::string& id, const mv::Var& definition);
Status restoreDataLibraryPack(const std::string& id, const mv::Var& definition);
Status restoreDataLibraryUnit(const std::string& unit, bool overwrite);

}  // namespace host
