// The pending notes of authorisations under way: one small file per
// authorisation, written before its first file change and removed after its
// last, so that the next RECORD.READ of the record can finish or undo one a
// stopped process left half done.
#pragma once

#include <string>

#include "mv/files.h"
#include "mv/var.h"
#include "template_state.h"

namespace host::tpl {

inline constexpr char kPendingAuthorise[] = "AUTHORISE";
inline constexpr char kPendingReverse[] = "REVERSE";
inline constexpr char kPendingReopen[] = "REOPEN";

// The note of the record, whole and on disk: field 1 the kind, 2 the history
// id, 3 the CURR.NO written; fields 4 and 5 (the live file's path and the
// id) are filled in here. `record`, when given, follows the note's fields,
// marks and all. A failure carries the OS reason alone.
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
