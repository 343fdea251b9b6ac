// The pending notes of authorisations under way: one small file per
// authorisation, written before its first file change and removed after its
// last, so that the next RECORD.READ of the record can finish or undo one a
// stopped process left half done.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "mv/files.h"
#include "mv/var.h"
#include "template_state.h"

namespace host::tpl {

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
std::string recordDigest(const mv::Var& record);

// The file name of a note in the private area: a digest of what the note is
// about, its parts apart by a NUL byte (the note holds them too, for a name
// two share).
std::string noteFileName(std::initializer_list<std::string_view> about);

mv::Result writePending(const OpenRecord& rec, mv::Var note, const mv::Var* record = nullptr);

// The note of this record. NotFound when it has none (the common case: one
// failed open); any other failure to read it is an error with the OS reason
// alone, never "no note".
mv::Result readPending(const OpenRecord& rec, mv::Var& note);

// The record a note carries after its fields.
mv::Var noteRecord(const mv::Var& note);

// The note gone (none there is no failure), and its folder synced.
mv::Result removePending(const OpenRecord& rec);

}  // namespace host::tpl
