// The notes the host keeps in the account's private folder, beside its
// record-lock file, where no file name reaches:
//
//   .nuv/pending    one note per authorisation under way, written before its
//                   first file change and removed after its last, so that
//                   the next RECORD.READ of the record can finish or undo one
//                   a stopped process left half done;
//   .nuv/restores   one note per (package, unit) a data-library restore
//                   wrote, written before the unit's first record and
//                   removed once that package's authorisation has made every
//                   record of the unit live, so that the authorisation makes
//                   live only what the restore wrote.
//
// Both follow one rule: a note is named by a digest of what it is about and
// holds that too (another's note under the same name is no note of this);
// it is written whole through a rename and synced with its folder; reading
// one tells "none" (NotFound) apart from "cannot be read" (an error with the
// OS reason alone, never taken for none). Every call goes through the I/O
// seam, so a test can fail any of them.
//
// A note carries what makes it whole: its first field is
//   #NOTE <bytes> <digest>
// the byte count of what follows that field's mark and its recordDigest
// (32 hex digits); what follows is the note in the form below. One whose
// first field is not that mark of the rest (cut short, even to nothing, or
// garbled) cannot be read: the error "IT IS CUT SHORT OR GARBLED". A note
// written before notes carried the mark begins with what a note held then
// (a pending note's kind, a restore note's package) and is read as it is.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mv/files.h"
#include "mv/var.h"
#include "template_state.h"

namespace host {

// A digest of the record's bytes (32 hex digits).
std::string recordDigest(const mv::Var& record);

// The file name of a note: a digest of what the note is about, its parts
// apart by a NUL byte.
std::string noteFileName(std::initializer_list<std::string_view> about);

namespace tpl {

using host::recordDigest;

inline constexpr char kPendingAuthorise[] = "AUTHORISE";
inline constexpr char kPendingReverse[] = "REVERSE";
inline constexpr char kPendingReopen[] = "REOPEN";

// The note of the record, whole and on disk: field 1 the kind, 2 the history
// id, 3 the CURR.NO written; fields 4 and 5 (the live file's path and the
// id) are filled in here; an authorisation's or a reversal's field 6 names
// the "$NAU" record it removes (kNoteNauRecord). `record`, when given (a
// reopening's), follows the note's first five fields, marks and all. A
// failure carries the OS reason alone.
// Field 6 of an authorisation's note: the digest of the "$NAU" record it
// concerns, kNoNauRecord when there was none. A CURR.NO cannot tell that
// record from a later one of the same id (a restored record keeps the
// number it had where it was saved); its bytes can. A note written before
// notes carried it has the field empty.
inline constexpr long kNoteNauRecord = 6;
inline constexpr char kNoNauRecord[] = "NONE";

mv::Result writePending(const OpenRecord& rec, mv::Var note, const mv::Var* record = nullptr);

// The note of this record. NotFound when it has none (the common case: one
// failed open); any other failure to read it, or a note not whole, is an
// error.
mv::Result readPending(const OpenRecord& rec, mv::Var& note);

// The record a note carries after its fields.
mv::Var noteRecord(const mv::Var& note);

// The note gone (none there is no failure), and its folder synced.
mv::Result removePending(const OpenRecord& rec);

// Whether the record of the live file at `livePath` may have a pending
// note, from one listing of the notes' folder kept by the process and made
// again whenever the folder changed since (its identity, modification and
// change times, checked at each call, so under the caller's lock of the
// record). False only when a listing current as of this call lacks its
// name; a listing that cannot be made, or a folder changed too recently to
// tell a later change by its times, answers true, and the caller reads the
// note as readPending does. A record's note is written and removed only by
// a process that holds the record: whoever holds it now sees every note of
// it that is there.
bool mayHavePending(const std::string& livePath, const std::string& id);

}  // namespace tpl

namespace notes {

// One record a restore writes: the file as the definition lists it, the id,
// the path of the file written (the "$NAU" file, or the live file where
// there is none) and of the live file, a digest of the record as written and
// one of its content (the record without its audit fields), which stays
// what it was once an authorisation has made it live, and a digest of the
// pack's item it was made from. A record the pack held that the restore
// could not make (its file does not open) has the first two digests empty.
// `leftToUser` marks a record the package's AUTH.SPL.INSTR left to the user
// (false in a note written before records carried the mark).
struct RestoredRecord {
  std::string file, id, path, livePath, digest, content, item;
  bool leftToUser = false;
};

struct RestoreNote {
  std::string package, unit;
  std::vector<RestoredRecord> records;
};

// The note of (note.package, note.unit) replaced by `note`, whole and on disk.
mv::Result writeRestoreNote(const RestoreNote& note);
// A restore note made record by record, for a writer that does not hold its
// records as a list: its bytes are the ones writeRestoreNote writes for the
// same records, and its memory does not grow with them (what is added goes
// to a scratch file in the notes' folder, through a buffer of bounded size,
// once the buffer is full). `records` the count expected.
class RestoreNoteText {
 public:
  RestoreNoteText(const std::string& package, const std::string& unit, std::size_t records);
  ~RestoreNoteText();
  RestoreNoteText(const RestoreNoteText&) = delete;
  RestoreNoteText& operator=(const RestoreNoteText&) = delete;
  // A record that cannot be put in the scratch file fails the write().
  void add(const RestoredRecord& record);
  // The note replaced by this one, whole and on disk; the earlier one stays
  // as it was when this fails, and nothing is left behind. The text is gone
  // after.
  mv::Result write();

 private:
  struct Body;
  std::string package_, unit_;
  std::unique_ptr<Body> body_;
};
// NotFound when the unit has none; an error when its note cannot be read or
// is not whole.
mv::Result readRestoreNote(const std::string& package, const std::string& unit, RestoreNote& note);
// The note gone (none there is no failure), and its folder synced.
mv::Result removeRestoreNote(const std::string& package, const std::string& unit);

}  // namespace notes

}  // namespace host
