// Shared by the conversion families, FMT and the clock; not part of the
// runtime's public interface.
#pragma once

#include <string>
#include <string_view>

#include "decimal.h"

namespace mv::conv {

// A parsed conversion code. Each family reads only its own members.
struct Code {
  // date
  int yearDigits = 4;    // 0 leaves the year out
  char separator = 0;    // 0: "DD MMM YYYY"; else MM<sep>DD<sep>YYYY
  bool dayFirst = false; // DE: DD<sep>MM<sep>YYYY
  bool compact = false;  // DG: YYYYMMDD
  char datePart = 0;     // one part only: Y, M, D, W, Q or J
  bool partName = false; // the part by name (DMA, DWA)
  // time
  bool twelveHour = false;
  bool seconds = false;
  char timeSeparator = ':';
  // MD, MR
  int decimals = 0;
  int scale = 0;           // the internal value is shown divided by 10^scale
  bool thousands = false;  // "," between groups of three digits
  bool currency = false;   // "$" before the number
  char signRule = 0;       // 0 leading "-"; '-' trailing; 'C' CR; 'D' DB/CR; '<' brackets
  char fill = 0;           // ' ', '*' or '0' up to fillWidth
  int fillWidth = 0;
  // G
  int groupSkip = 0;
  char groupDelimiter = 0;
  int groupCount = 1;
  // MC
  char caseRule = 'U';  // U L T A N B P (a / before A N B: the opposite), X, x (XD), d (DX), C
  bool complement = false;
  std::string from, to;  // MCC;from;to
};

// One family of codes. parse recognises a code of the family; out and in
// convert one value (no marks) and return false when it is not valid input.
struct Family {
  const char* form;
  const char* meaning;
  bool (*parse)(std::string_view code, Code& out);
  bool (*out)(const Code& code, std::string_view value, std::string& result);
  bool (*in)(const Code& code, std::string_view value, std::string& result);
};

// Converts a whole value (marks kept) without touching the process status.
// Returns the status of the conversion (kConvOk, ...).
int convert(std::string_view value, std::string_view code, bool output, std::string& result);

// Calendar: day 0 is 31 December 1967.
long dayFromCivil(int year, int month, int day);
void civilFromDay(long day, int& year, int& month, int& dayOfMonth);
int daysInMonth(int year, int month);

// Whole part of numeric text (sign, digits, optional decimals), truncated
// toward zero; false when the text is not a number or too large.
bool wholeNumber(std::string_view text, long long& out);

// A decimal written with exactly `decimals` digits after the point, rounded
// half away from zero ("-0" never appears).
std::string fixedDecimals(const detail::Decimal& value, int decimals);

// The date, time and case conversions, by family.
bool parseDateCode(std::string_view code, Code& out);
bool parseCompactDateCode(std::string_view code, Code& out);
bool oconvDate(const Code& code, std::string_view value, std::string& result);
bool iconvDate(const Code& code, std::string_view value, std::string& result);
bool parseTimeCode(std::string_view code, Code& out);
bool oconvTime(const Code& code, std::string_view value, std::string& result);
bool iconvTime(const Code& code, std::string_view value, std::string& result);
bool parseDecimalCode(std::string_view code, Code& out);
bool oconvDecimal(const Code& code, std::string_view value, std::string& result);
bool iconvDecimal(const Code& code, std::string_view value, std::string& result);
bool parseCaseCode(std::string_view code, Code& out);
bool oconvCase(const Code& code, std::string_view value, std::string& result);
bool iconvCase(const Code& code, std::string_view value, std::string& result);
bool parseGroupCode(std::string_view code, Code& out);
bool convertGroup(const Code& code, std::string_view value, std::string& result);

// A separator a code may name: printable ASCII other than a letter or digit.
bool isSeparator(char c);

}  // namespace mv::conv
