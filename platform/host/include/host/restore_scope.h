// The release's scope of a data-library restore, and the notes a restore
// keeps of what it wrote (host/data_library.h restores; the release's
// authorisation reads the notes). The notes themselves are kept in the
// account's private folder (private_notes.h).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/status.h"
#include "mv/files.h"
#include "mv/var.h"

namespace host {

// The items, by name and as written, that the release's refresh has just
// copied from the package's unit folder into the unit's folder of the
// restore area. While the RestoreForPackage scope lives, the unit's restore
// (its definition and its records) takes them from here, never from a
// second read of a folder that whoever may write the restore area could
// have changed since the copy. The scope keeps one unit's copy: the next
// unit's refresh replaces it, and the restore of the unit's records takes
// it away, so they are gone once that restore is done.
void noteRefreshedUnit(const std::string& unit, std::map<std::string, std::string> items);

// The package a release runs for and its data-library units (values, in
// their restore order) while an object of RestoreForPackage lives: the
// release sets it around each call of its engine. A restore notes what it
// writes under this package and its unit; the authorisation reads those
// notes. Scopes nest: an inner scope starts with nothing read and nothing
// refreshed, and at its end the outer scope's package, refreshed copy and
// note reads are back as they were - its note reads only when the inner
// scope ran for another package (one of the same package may have rewritten
// those notes, which are then read again).
struct ReleaseScope;
// `release` is true for a RELEASE: only its stage, run again, passes over a
// record already live as the pack holds it; every other action's restore
// writes each record it lists.
class RestoreForPackage {
 public:
  RestoreForPackage(std::string package, mv::Var units, bool release = false);
  ~RestoreForPackage();
  RestoreForPackage(const RestoreForPackage&) = delete;
  RestoreForPackage& operator=(const RestoreForPackage&) = delete;

 private:
  std::unique_ptr<ReleaseScope> before_;
};

// Why a record is not what the package's restore wrote.
inline constexpr char kNoRestoreWroteIt[] = "NO RESTORE WROTE IT";
inline constexpr char kChangedSinceRestore[] = "IT IS NOT WHAT THE RESTORE WROTE: IT WAS CHANGED SINCE";
inline constexpr char kNeitherWaitingNorLive[] = "WHAT THE RESTORE WROTE IS NEITHER WAITING NOR LIVE";
inline constexpr char kNotWrittenByRestore[] = "THE RESTORE DID NOT WRITE IT";

// Whether `record`, read under `id` from `file` (an application's "$NAU"
// file, or its live file where it keeps none) by the authorisation after a
// restore, is byte for byte what the restoring package's restore of one of
// its units wrote there, as its note says: the failure is kNoRestoreWroteIt,
// kChangedSinceRestore (another package's restore of it since included), or
// that a unit's note cannot be read ("UNIT <unit> - ITS RESTORE NOTE CANNOT
// BE READ: <reason>").
Status restoredByPackage(const mv::File& file, const mv::Var& id, const mv::Var& record);
// For a record no longer in `file` (the "$NAU" file a restore wrote it to):
// `noted` whether a note of the package's restore names it, and then
// whether the record of `live` is what it wrote, made live (its content,
// the audit fields apart): else kNeitherWaitingNorLive.
Status liveAsRestored(const std::string& application, const mv::File& file, const mv::File& live, const mv::Var& id,
                      bool& noted);
// The records ("FILE>ID" as the definition lists them) the package's restore
// of `unit` noted; `noted` false when the unit has no note. Those its note
// marks as left to the user by the package's AUTH.SPL.INSTR go into
// `leftToUser` instead, when given (else they are left out).
Status restoredItems(const std::string& unit, std::vector<std::string>& items, bool& noted,
                     std::vector<std::string>* leftToUser = nullptr);
// A record of `file` the package's AUTH.SPL.INSTR keeps from going live
// (RETAIN with a live record, LATEST with a more recent one): the policy is
// carried out, so its entry in the note of the unit that restored it is
// marked as left to the user - in the note as this scope holds it, put on
// disk by writePolicyMarks. Once there, no later verification judges it
// again, and the unit's note settles once every other record is live. No
// note naming it is no failure (nothing to mark); a note that cannot be read
// is.
Status markLeftToUserByPolicy(const mv::File& file, const mv::Var& id);
// Every mark markLeftToUserByPolicy made in this scope put on disk: one
// write of each unit's note, whatever the count of its marked records. Until
// then a unit's note is not settled, and a run that ends before it leaves
// those records unmarked, for the next run to judge again. The failure
// names each unit whose note could not be written (its marks then are not
// taken for written).
Status writePolicyMarks();
// Whether a note of the package's restore marks the record as left to the
// user.
bool leftToUserByPolicy(const mv::File& file, const mv::Var& id);
// What the last restore of `unit` in this scope did, for the release's log:
// "UNIT <unit> - <n> RECORDS RESTORED" (<n> the records it wrote), then
// ", <k> ALREADY WHERE THE RESTORE PUTS THEM AS THE PACK HOLDS THEM, NOT
// WRITTEN AGAIN" and ", <m> ALREADY LIVE AS THE PACK HOLDS THEM, NOT WRITTEN
// AGAIN" for the records a restore run again passed over.
std::string unitRestoreLine(const std::string& unit);
// What the restore of `unit` for the package under way notes of `record`,
// of `application`, written into `file` under `id` (`live` the
// application's live file): the note replaced with one that names it too (a
// test stands in for a restore with it).
Status noteRestored(const std::string& unit, const std::string& application, const mv::File& file,
                    const mv::File& live, const std::string& id, const mv::Var& record);
// Whether the package's restore of `unit` is done as `items` (the unit's
// folder as the refresh read it, by item name) hold it: its note names each
// record they hold, made from that very item, and each is waiting as
// written or live as written. A stage run again restores only the units
// that are not. Judged on the bytes the refresh would copy, so what is
// passed over is what was read.
bool unitRestored(const std::string& unit, const std::map<std::string, std::string>& items);
// The note of the package's restore of `unit` removed once every record it
// names is live as written and nothing of it waits.
Status settleUnitRestore(const std::string& unit);

}  // namespace host
