// The enquiry runner: shows the records of one file, as an ENQUIRY record
// describes them, to the operator.
//
// An ENQUIRY record (F.ENQUIRY, written by the seeds) names
//   1 DESCRIPTION      the heading ("" : the enquiry's id)
//   2 FILE.NAME        the application whose live file is read
//   3-5 FIX.FIELD, FIX.OPERAND, FIX.VALUE
//                      its fixed selection, one criterion per value
//   6-7 FIELD.NAME, FIELD.HEADING
//                      the fields shown, one column each, with their headings
//                      ("" : the field's name)
// Fields are named as the application's layout names them, by number, or
// "@ID" for the record id. A criterion compares each value and sub-value of
// the field and holds when one of them passes (an empty field has one empty
// value); a record is shown when every criterion, fixed or given, holds.
// Operands: EQ NE GT GE LT LE, comparing as the runtime compares values
// (numbers as numbers, else byte by byte).
//
// What the runner prints: the heading, a line of column headings, then one
// row per record in id order. A field's values go on the lines after its
// first, each value starting on the same line in every column, so the
// values of an associated group stay side by side; a value's sub-values
// take a line each. Columns are as wide as their widest line, nothing is
// cut. With no record selected, a line says so.
//
// The operator must be allowed to see (function S) the application the
// enquiry reads; otherwise the enquiry is refused as the OFS manager refuses
// a request, with "SECURITY VIOLATION".
#pragma once

#include <string>
#include <vector>

#include "host/status.h"
#include "mv/var.h"

namespace host {

struct EnquiryCriterion {
  std::string field, operand, value;
};

// Reads criteria from words: FIELD OPERAND VALUE, repeated. Fails when the
// words do not come in threes or an operand is not one of the above.
Status parseEnquirySelection(const std::vector<std::string>& words, std::vector<EnquiryCriterion>& out);

// Runs enquiry `name` for the signed-on operator with `selection` added to
// its fixed selection, leaving what it shows in `text`. Fails, with a text
// that says why, for a missing enquiry, a field its file does not have (in
// the enquiry or the selection), a file that does not open, or an operator
// without the right to see its records.
Status runEnquiry(const std::string& name, const std::vector<EnquiryCriterion>& selection, std::string& text);

// The enquiry a command for the operator's next task asks for: "ENQ NAME
// [FIELD OPERAND VALUE]...". False when the command is no enquiry; true with
// an error in `status` when it is one whose selection is wrong.
bool enquiryOfTask(const std::string& command, std::string& name, std::vector<EnquiryCriterion>& selection,
                   Status& status);

// Runs an enquiry on the process's terminal when an operator sits at it
// (mv::Terminal::hasOperator), its failure shown there too; writes nothing
// otherwise. The text goes to the terminal alone: never into captured
// output (and so never into a reply) nor into the COMO log.
void showEnquiryToOperator(const std::string& name, const std::vector<EnquiryCriterion>& selection,
                           const Status& parsed = Status::success());

}  // namespace host
