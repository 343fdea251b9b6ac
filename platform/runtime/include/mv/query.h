// The query language: SELECT and SSELECT sentences turned into record ids.
//
//   SELECT|SSELECT file [ids] [terms] [BY field | BY.DSND field]...
//
// file   a VOC name or a path (resolved as OPEN does).
// ids    explicit ids, quoted ("..." or '...') or bare words, before the
//        first term: only those that exist and pass the terms are selected.
// terms  joined by AND or OR (AND binds tighter; a second WITH without a
//        joining word means AND):
//          WITH field op value     also after AND / OR without the WITH
//          WITH field              the field is not empty
//          LIKE pattern, UNLIKE pattern   on the id (@ID)
// op     EQ NE LT LE GT GE LIKE UNLIKE, and = # < > <= >= for the first six.
// value  "..." or '...' ("" and '' are the empty text) or a bare word.
//
// Comparison is numeric when both sides are numbers, else byte-wise. LIKE
// patterns: "..." matches any run of characters, anywhere in the pattern;
// every other character stands for itself (commas and points included).
// A field with several values (VM, SM) passes when any value passes; an empty
// field has one empty value, so `WITH F EQ ""` selects records where F is
// empty.
//
// Fields are "@ID" or D items of the file's dictionary: field 1 begins with
// "D", field 2 is the field number (0 = the id), optionally followed by ","
// and a value position ("178,3" is value 3 of field 178, as local-reference
// fields are described). A file without a dictionary can be selected with
// @ID alone.
//
// Order: by id in byte order for SELECT and SSELECT alike; BY / BY.DSND sort
// by the field's text (numeric when both are numbers), ties by id.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mv/select.h"

namespace mv {

struct QueryResult {
  bool ok = false;
  std::vector<std::string> ids;
  std::string error;  // what is wrong with the sentence or its file
};

// Runs the sentence and returns the ids; the active list is not touched.
QueryResult runQuery(std::string_view sentence);

// EXECUTE "SELECT ...": runs the sentence and makes its ids the active list.
// A failing sentence leaves no active list.
QueryResult selectToActiveList(std::string_view sentence);

}  // namespace mv
