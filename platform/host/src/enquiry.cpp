/*
 * Runs a stored ENQUIRY against an application's file and renders the result as a plain-text
 * table. enquiryOfTask splits an "ENQ name field operand value ..." command into a name and
 * criteria through parseEnquirySelection, and showEnquiryToOperator runs runEnquiry only when an
 * operator is at the terminal. runEnquiry reads the ENQUIRY record and checks that the operator
 * may run "S" on its application. It then resolves the record's fixed criteria and the caller's
 * against the application's layout, and resolves the record's columns the same way. Records are
 * then read, filtered by selected, expanded into lines by rowLines and aligned by layOut.
 */
#include "host/enquiry.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/apps.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "host/ofs.h"
#include "host/template.h"
#include "host/users.h"
#include "mv/files.h"
#include "mv/terminal.h"

namespace host {
namespace {

// Field positions within an ENQUIRY record; the fix operand, fix value and heading fields are read
// at the same value position as the fix field or field name they belong to.
constexpr long kEnqDescription = 1, kEnqFile = 2, kEnqFixField = 3, kEnqFixOperand = 4, kEnqFixValue = 5,
               kEnqFieldName = 6, kEnqFieldHeading = 7;
// Stands for the record key: fieldText returns the id instead of extracting field 0.
constexpr long kIdField = 0;
constexpr const char* kOperands[] = {"EQ", "NE", "GT", "GE", "LT", "LE"};

// Always yields at least one piece: "" gives {""}, "A]B" gives {"A","B"}, and a trailing mark
// gives a trailing empty piece.
std::vector<std::string> split(const std::string& text, char mark) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(mark, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// The values of a multi-valued field of the ENQUIRY record; none when empty.
std::vector<std::string> valuesOf(const mv::Var& record, long field) {
  const std::string f = record.extract(field).str();
  // The empty check matters because split would turn an empty field into one empty name.
  return f.empty() ? std::vector<std::string>{} : split(f, mv::kValueMark);
}

bool knownOperand(const std::string& op) {
  return std::find_if(std::begin(kOperands), std::end(kOperands), [&](const char* o) { return op == o; }) !=
         std::end(kOperands);
}

// Anything not matched above is treated as LE, so callers check knownOperand first.
bool passes(const mv::Var& value, const std::string& op, const mv::Var& wanted) {
  if (op == "EQ") return value == wanted;
  if (op == "NE") return value != wanted;
  if (op == "GT") return value > wanted;
  if (op == "GE") return value >= wanted;
  if (op == "LT") return value < wanted;
  return value <= wanted;
}

// A criterion with its field found in the layout.
struct Test {
  long field;
  std::string operand;
  mv::Var value;
};

struct Column {
  long field;
  std::string heading;
};

// The field number a name gives in the layout: "@ID", a number within the
// record, a data field's plain name or an audit field's name. -1 when none.
long fieldNumber(const Layout& layout, const std::string& name) {
  if (name == "@ID") return kIdField;
  // Capped at kRecordDim, so a number past the record's size is rejected. At most six digits also
  // keeps stol from overflowing.
  const long last = static_cast<long>(std::min<long long>(layout.V.toInt(), static_cast<long long>(kRecordDim)));
  if (!name.empty() && name.size() <= 6 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const long n = std::stol(name);
    return n >= 1 && n <= last ? n : -1;
  }
  // Audit names are tried before plain names. An auditField result of 0 or less means the layout
  // lacks that field, and the search goes on.
  for (long i = 0; i < kAuditFieldCount; ++i)
    if (name == kAuditFieldNames[i]) {
      const long z = auditField(layout.V, static_cast<Audit>(i));
      if (z > 0) return z;
    }
  // The first field whose plain name matches wins.
  for (long z = 1; z <= last; ++z)
    if (plainFieldName(layout.F(static_cast<std::size_t>(z))) == name) return z;
  return -1;
}

std::string fieldText(const std::string& id, const mv::Var& record, long field) {
  return field == kIdField ? id : record.extract(field).str();
}

// Criteria are all required, but one criterion passes if any value or sub-value passes: field
// "A]B" with EQ B is selected. An empty field is compared as one empty string.
bool selected(const std::string& id, const mv::Var& record, const std::vector<Test>& tests) {
  for (const Test& t : tests) {
    bool any = false;
    for (const std::string& value : split(fieldText(id, record, t.field), mv::kValueMark))
      for (const std::string& sub : split(value, mv::kSubValueMark))
        if (passes(mv::Var(sub), t.operand, t.value)) any = true;
    if (!any) return false;
  }
  return true;
}

// The lines of one record's row: value k of every column starts on the
// same line; each sub-value takes a line.
std::vector<std::vector<std::string>> rowLines(const std::string& id, const mv::Var& record,
                                               const std::vector<Column>& columns) {
  std::vector<std::vector<std::vector<std::string>>> cells;  // column, value, sub-value
  std::size_t values = 1;
  for (const Column& c : columns) {
    std::vector<std::vector<std::string>> column;
    for (const std::string& value : split(fieldText(id, record, c.field), mv::kValueMark))
      column.push_back(split(value, mv::kSubValueMark));
    values = std::max(values, column.size());
    cells.push_back(std::move(column));
  }
  std::vector<std::vector<std::string>> lines;
  // Example: columns "X]Y\Z" and "P" give values = 2. Value 1 makes one line {X,P}. Value 2 has
  // depth 2 and makes {Y,""} and {Z,""}.
  for (std::size_t v = 0; v < values; ++v) {
    std::size_t depth = 1;
    for (const auto& column : cells)
      if (v < column.size()) depth = std::max(depth, column[v].size());
    for (std::size_t s = 0; s < depth; ++s) {
      std::vector<std::string> line;
      for (const auto& column : cells)
        line.push_back(v < column.size() && s < column[v].size() ? column[v][s] : std::string());
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

std::string layOut(const std::string& heading, const std::vector<Column>& columns,
                   const std::vector<std::vector<std::string>>& lines) {
  // Widths start at the heading lengths. Every line has one cell per column, so widths[i] is in
  // range.
  std::vector<std::size_t> widths;
  for (const Column& c : columns) widths.push_back(c.heading.size());
  for (const auto& line : lines)
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  auto render = [&](const std::vector<std::string>& cells) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) out += "  ";
      out += cells[i];
      if (i + 1 < cells.size()) out.append(widths[i] - cells[i].size(), ' ');
    }
    // The last cell is not padded, and trailing spaces from empty cells are cut. An all-blank line
    // becomes "" because npos + 1 wraps to 0.
    out.erase(out.find_last_not_of(' ') + 1);
    return out + "\n";
  };
  std::string text = heading + "\n";
  std::vector<std::string> headings;
  for (const Column& c : columns) headings.push_back(c.heading);
  text += render(headings);
  for (const auto& line : lines) text += render(line);
  // The headings are still printed above this note.
  if (lines.empty()) text += "NO RECORDS SELECTED\n";
  return text;
}

}  // namespace

Status parseEnquirySelection(const std::vector<std::string>& words, std::vector<EnquiryCriterion>& out) {
  // A word count not divisible by three fails before anything is added. out is appended to, not
  // cleared, and triples before a bad operand stay in it.
  if (words.size() % 3 != 0)
    return Status::failure("A SELECTION IS FIELD OPERAND VALUE, E.G. @ID EQ 1234");
  for (std::size_t i = 0; i < words.size(); i += 3) {
    if (!knownOperand(words[i + 1]))
      return Status::failure("OPERAND " + words[i + 1] + " NOT ONE OF EQ NE GT GE LT LE");
    out.push_back({words[i], words[i + 1], words[i + 2]});
  }
  return Status::success();
}

Status runEnquiry(const std::string& name, const std::vector<EnquiryCriterion>& selection, std::string& text) {
  Commons& H = commons();
  if (name.empty()) return Status::failure("ENQUIRY NAME MISSING");
  mv::File enquiries;
  mv::Var enquiry;
  // A failure to open, a rejected name or a missing record all report the enquiry as not found.
  if (!openHostFile("F.ENQUIRY", enquiries).ok() || !checkFileName(name).ok() ||
      !enquiries.read(mv::Var(name), enquiry).ok())
    return Status::failure("ENQUIRY " + name + " NOT FOUND");

  const std::string application = enquiry.extract(kEnqFile).str();
  // Permission is checked before the layout is looked up or the file opened.
  if (!userMayRun(H.OPERATOR.str(), application, "S")) return Status::failure(kSecurityViolation);
  Layout layout;
  if (!layoutOf(application, layout))
    return Status::failure("ENQUIRY " + name + ": " + application + " IS NOT AN APPLICATION");
  mv::File file;
  if (!openHostFile("F." + application, file).ok())
    return Status::failure("ENQUIRY " + name + ": " + kUnableToOpen + "F." + application);

  std::vector<Test> tests;
  // The operand is checked again because the record's fixed criteria reach here unchecked. `where`
  // tags failures that come from the record.
  auto addTest = [&](const EnquiryCriterion& c, const char* where) -> Status {
    const long z = fieldNumber(layout, c.field);
    if (z < 0) return Status::failure(c.field + " IS NOT A FIELD OF " + application + where);
    if (!knownOperand(c.operand))
      return Status::failure("OPERAND " + c.operand + " NOT ONE OF EQ NE GT GE LT LE" + where);
    tests.push_back({z, c.operand, mv::Var(c.value)});
    return Status::success();
  };
  const std::string inEnquiry = " (ENQUIRY " + name + ")";
  const auto fixFields = valuesOf(enquiry, kEnqFixField);
  for (std::size_t k = 0; k < fixFields.size(); ++k) {
    // Value positions are 1-based, so the operand and value of fixed criterion k sit at value k +
    // 1.
    const long v = static_cast<long>(k) + 1;
    const EnquiryCriterion c{fixFields[k], enquiry.extract(kEnqFixOperand, v).str(),
                             enquiry.extract(kEnqFixValue, v).str()};
    if (Status s = addTest(c, inEnquiry.c_str()); !s.ok()) return s;
  }
  // The caller's criteria follow the record's and are applied together with them.
  for (const EnquiryCriterion& c : selection)
    if (Status s = addTest(c, ""); !s.ok()) return s;

  std::vector<Column> columns;
  const auto fields = valuesOf(enquiry, kEnqFieldName);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const long z = fieldNumber(layout, fields[k]);
    if (z < 0) return Status::failure(fields[k] + " IS NOT A FIELD OF " + application + inEnquiry);
    // A column without a heading takes its field name as the heading.
    std::string heading = enquiry.extract(kEnqFieldHeading, static_cast<long>(k) + 1).str();
    columns.push_back({z, heading.empty() ? fields[k] : heading});
  }
  if (columns.empty()) return Status::failure("ENQUIRY " + name + " SHOWS NO FIELD");

  // "@ID EQ x" names the one record to look at; otherwise every record is.
  std::vector<std::string> ids;
  // Only the first such test picks the id. All tests, including this one, still run in selected.
  // An id with no record yields no rows.
  const auto byId = std::find_if(tests.begin(), tests.end(),
                                 [](const Test& t) { return t.field == kIdField && t.operand == "EQ"; });
  if (byId != tests.end()) {
    ids.push_back(byId->value.str());
  } else {
    if (mv::Result r = file.selectIds(ids); !r)
      return Status::failure("ENQUIRY " + name + ": " + kUnableToOpen + "F." + application + ": " + r.text);
    // Ids are sorted as strings, so "10" comes before "9".
    std::sort(ids.begin(), ids.end());
  }
  std::vector<std::vector<std::string>> lines;
  for (const std::string& id : ids) {
    mv::Var record;
    // Records that cannot be read are skipped without a failure.
    if (!file.read(mv::Var(id), record).ok() || !selected(id, record, tests)) continue;
    for (auto& line : rowLines(id, record, columns)) lines.push_back(std::move(line));
  }
  const std::string description = enquiry.extract(kEnqDescription).str();
  text = layOut(description.empty() ? name : description, columns, lines);
  return Status::success();
}

bool enquiryOfTask(const std::string& command, std::string& name, std::vector<EnquiryCriterion>& selection,
                   Status& status) {
  std::istringstream in(command);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  // Returning false leaves name, selection and status untouched.
  if (words.empty() || words[0] != "ENQ") return false;
  // "ENQ" alone gives an empty name, which runEnquiry later rejects. The min keeps the slice start
  // within words when only one word is present.
  name = words.size() > 1 ? words[1] : "";
  status = parseEnquirySelection(std::vector<std::string>(words.begin() + std::min<std::size_t>(2, words.size()),
                                                          words.end()),
                                 selection);
  return true;
}

void showEnquiryToOperator(const std::string& name, const std::vector<EnquiryCriterion>& selection,
                           const Status& parsed) {
  mv::Terminal& terminal = mv::terminal();
  // With no operator present, nothing is parsed into a result or run.
  if (!terminal.hasOperator()) return;
  std::string text;
  Status s = parsed;
  // A parse failure is shown in place of running the enquiry.
  if (s.ok()) s = runEnquiry(name, selection, text);
  terminal.write(s.ok() ? text : s.error + "\n");
}

}  // namespace host
