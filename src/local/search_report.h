// The report of the developer search tool GSEARCH, kept apart from its
// terminal and desktop front ends: it is built, tested and measured alone.
//
// A report is a dynamic array of lines (one per field): a heading, the
// centred title, then per record with at least one matching line its id,
// the number of matching lines and those lines numbered within the record
// (a line is a piece between two marks of any level), and at the end the ids
// that hold the string themselves. Matching is plain, case-sensitive
// substring search; a line holding the string twice counts once.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "mv/files.h"
#include "mv/var.h"

namespace nuv::search {

// Records per progress step: a fiftieth of the selection, rounded, and at
// least one, so that a small selection still steps (and never divides by 0).
long progressStep(long count);

// The percentage shown after `done` of `count` records, rounded.
long percentDone(long done, long count);

// Line numbers are four digits, zero-filled; above 9999 they are printed
// whole rather than cut.
std::string lineNumber(long n);

// "GSEARCH-<file>-<date>-<time>": the date as "D/" gives it and the time as
// "MTS" gives it, without their separators.
mv::Var reportId(const mv::Var& fileName, const mv::Var& date, const mv::Var& time);

class Report {
 public:
  // `today` is the internal date of the heading. The search string must not
  // be empty (the front ends never let one through; an empty one matches
  // nothing).
  // The heading and the title are laid down at once.
  Report(const mv::Var& fileName, const mv::Var& searchString, const mv::Var& today);

  // One selected record, in selection order; an unreadable record is "".
  void addRecord(std::string_view id, std::string_view record);
  // The report of an empty selection: heading, title and the notice.
  std::string nothingToSearch() &&;
  // The report after the last record: the ids that hold the string.
  std::string finish() &&;

  // Records with at least one matching line so far.
  long recordsFound() const { return recordsFound_; }
  long idsMatched() const { return idsMatched_; }

 private:
  bool lineMatches(std::string_view line) const;

  std::string fileName_;
  std::string needle_;
  std::string text_;
  std::string namedLike_;  // the ids holding the string, each followed by a field mark
  long recordsFound_ = 0;
  long idsMatched_ = 0;
};

// Reads every id of the field-mark list `ids` from `file`, in list order,
// and adds it to the report. The walk ends at the first id that, joined with
// the code of the mark after it, is false (so normally at the list's end).
// After each record whose count is a multiple of the progress step, or is
// the last, `progress` gets the records done and the percentage.
using ProgressFn = std::function<void(long done, long percent)>;
void scan(const mv::File& file, const mv::Var& ids, long count, Report& report, const ProgressFn& progress);

}  // namespace nuv::search
