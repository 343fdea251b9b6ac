// Date conversions. The internal form is a day number, day 0 being
// 31 December 1967 (so 1 January 1968 is day 1).
#include <cctype>

#include "conv_internal.h"

namespace mv::conv {
namespace {

// Three-letter forms written by the D code without a separator, indexed by month - 1.
const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// Full names used by DMA and for reading typed months; monthFromName matches words as prefixes of
// these.
const char* const kMonthNames[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",
                                   "MAY",     "JUNE",     "JULY",      "AUGUST",
                                   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

// Day number of 1970-01-01 counted from 0000-03-01, and of the day before
// 1968-01-01 on the same count.
constexpr long kEpochShift = 719468;
// 1968 and 1969 have 366 + 365 = 731 days, so 1 Jan 1968 is day -731 on the 1970 count and the day
// before it is -732.
constexpr long kDayZero = -732;  // 31 Dec 1967 relative to 1 Jan 1970

// Two-digit years: 00-29 are 2000-2029, 30-99 are 1930-1999.
constexpr int kCenturyPivot = 30;

// Dates outside these years are refused both when reading and when writing.
constexpr int kMinYear = 1, kMaxYear = 9999;

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long daysFromEpoch(long y, int m, int d) {
  // January and February count as the last months of the previous year, so the leap day falls at
  // the end of a counted year.
  y -= m <= 2;
  // Floors toward minus infinity, so years before 0 land in the right 400-year era.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // Day of the year counted from 1 March: m = 3 gives 0, and m = 2 gives (153 * 11 + 2) / 5 = 337,
  // the days from 1 March to 1 February.
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Trace of 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
  // 719468 = 0.
  return era * 146097 + doe - kEpochShift;
}

int monthFromName(std::string_view word) {
  // Fewer than three letters cannot tell months apart ("MA", "JU"), so they match nothing.
  if (word.size() < 3) return 0;
  // Case-insensitive prefix match in calendar order: "MAR" is 3 and "MAY" is 5. A result of 0
  // means no month, which validDate later refuses.
  for (int i = 0; i < 12; ++i) {
    std::string_view full = kMonthNames[i];
    if (word.size() > full.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < word.size() && same; ++k)
      same = std::toupper(static_cast<unsigned char>(word[k])) == full[k];
    // "FEB" and "FEBRUARY" name the month; "FEBR" is accepted too.
    if (same) return i + 1;
  }
  return 0;
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) if (c < '0' || c > '9') return false;
  return true;
}

// Reads digits only, with no check; callers pass text tested by allDigits or cut from a run of
// digits.
int number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// Checks the day against the month's real length, so 29 Feb 2011 and 31 Apr are refused.
bool validDate(int y, int m, int d) {
  return y >= kMinYear && y <= kMaxYear && m >= 1 && m <= 12 && d >= 1 &&
         d <= daysInMonth(y, m);
}

bool yearFrom(std::string_view s, int& year) {
  if (s.size() == 4) { year = number(s); return true; }
  // One or two digits use the pivot: "11" is 2011 and "30" is 1930. Three digits are refused.
  if (s.size() == 1 || s.size() == 2) {
    int yy = number(s);
    year = yy < kCenturyPivot ? 2000 + yy : 1900 + yy;
    return true;
  }
  return false;
}

// Writes the last two digits, zero-padded: 5 gives "05" and 123 gives "23".
void put2(std::string& out, int n) {
  out += char('0' + n / 10 % 10);
  out += char('0' + n % 10);
}

void put4(std::string& out, int n) {
  out += char('0' + n / 1000 % 10);
  out += char('0' + n / 100 % 10);
  put2(out, n);
}

}  // namespace

int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

long dayFromCivil(int year, int month, int day) {
  return daysFromEpoch(year, month, day) - kDayZero;
}

void civilFromDay(long day, int& year, int& month, int& dayOfMonth) {
  // Inverse of daysFromEpoch. z counts days from 0000-03-01, the year within the era is found
  // after removing leap days, and mp is the month counted from March. January and February move
  // the year up by one. Day 0 gives 1967-12-31.
  long z = day + kDayZero + kEpochShift;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  dayOfMonth = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

bool parseCompactDateCode(std::string_view code, Code& out) {
  // Only the exact text DG is accepted, and every other field is left at its default.
  if (code != "DG") return false;
  out = Code{};
  out.compact = true;
  return true;
}

// D[n][E][separator], or D[n] and one part: Y, M, MA, D, W, WA, Q, J.
// n is the number of year digits shown (0 leaves the year out).
bool parseDateCode(std::string_view code, Code& out) {
  if (code.empty() || code[0] != 'D') return false;
  Code c;
  std::size_t i = 1;
  // A year-digit count above 4 is not taken here; it leaves a digit behind, and that digit makes
  // the code fail.
  if (i < code.size() && code[i] >= '0' && code[i] <= '4') c.yearDigits = code[i++] - '0';
  std::string_view rest = code.substr(i);
  // Part codes are tested before E and the separator, so D2Y shows a two-digit year but DEY is
  // refused.
  if (rest == "Y" || rest == "M" || rest == "D" || rest == "W" || rest == "Q" || rest == "J" ||
      rest == "MA" || rest == "WA") {
    c.datePart = rest[0];
    c.partName = rest.size() == 2;
    out = c;
    return true;
  }
  if (i < code.size() && code[i] == 'E') c.dayFirst = true, ++i;
  // The separator is one printable byte that is not a letter or digit: D2/ means two year digits
  // and "/".
  if (i < code.size() && isSeparator(code[i])) c.separator = code[i++];
  if (i != code.size()) return false;
  out = c;
  return true;
}

namespace {
const char* const kWeekdays[] = {"MONDAY", "TUESDAY",  "WEDNESDAY", "THURSDAY",
                                 "FRIDAY", "SATURDAY", "SUNDAY"};

// Keeps the last `digits` digits, zero-padded: 2011 with 2 gives "11", and year 5 with 4 gives
// "0005". A count of 0 writes nothing.
void putYear(std::string& out, int year, int digits) {
  static const int kMod[] = {1, 10, 100, 1000, 10000};
  if (digits == 0) return;
  std::string y = std::to_string(year % kMod[digits]);
  out.append(static_cast<std::size_t>(digits) - y.size(), '0');
  out += y;
}

void onePart(const Code& code, long day, int y, int m, int d, std::string& result) {
  switch (code.datePart) {
    // DY and D0Y both show four digits.
    case 'Y': putYear(result, y, code.yearDigits ? code.yearDigits : 4); break;
    case 'M': result = code.partName ? kMonthNames[m - 1] : std::to_string(m); break;
    case 'D': result = std::to_string(d); break;
    case 'Q': result = std::to_string((m - 1) / 3 + 1); break;
    // Day of the year: 1 February is day 32.
    case 'J': result = std::to_string(day - dayFromCivil(y, 1, 1) + 1); break;
    default: {  // W: day 1 (1 January 1968) was a Monday
      // The double modulo keeps negative days within 0-6: day 1 gives 0 (Monday) and day 0 gives 6
      // (Sunday).
      long w = ((day - 1) % 7 + 7) % 7;
      result = code.partName ? kWeekdays[w] : std::to_string(w + 1);
      break;
    }
  }
}
}  // namespace

bool oconvDate(const Code& code, std::string_view value, std::string& result) {
  long long n;
  // The number is truncated to whole days, so "15745.9" is day 15745.
  if (!wholeNumber(value, n)) return false;
  // Keeps the calendar arithmetic inside long and the year at four digits.
  if (n < -720000 || n > 3000000) return false;
  int y, m, d;
  civilFromDay(static_cast<long>(n), y, m, d);
  // The allowed day range still reaches a few years before year 1, which this check refuses.
  if (y < kMinYear || y > kMaxYear) return false;
  result.clear();
  if (code.datePart) {
    onePart(code, static_cast<long>(n), y, m, d, result);
    return true;
  }
  if (code.compact) {
    put4(result, y);
    put2(result, m);
    put2(result, d);
    return true;
  }
  // Day 15745 is 8 Feb 2011: D2/ writes "02/08/11", DE. writes "08.02.2011" and D writes "08 FEB
  // 2011". With no year digits, the trailing separator is left out too.
  if (code.separator) {
    put2(result, code.dayFirst ? d : m);
    result += code.separator;
    put2(result, code.dayFirst ? m : d);
    if (code.yearDigits) result += code.separator;
  } else {
    put2(result, d);
    result += ' ';
    result += kMonths[m - 1];
    if (code.yearDigits) result += ' ';
  }
  putYear(result, y, code.yearDigits);
  return true;
}

// Accepts what a person types, whatever the code's own separator: day,
// month name and year ("8 feb 2011", "08FEB11", "FEB 8 2011"), numbers
// month first ("02/08/2011", "2-8-11", "02.08.2011"; day first under DE),
// or year first with four digits ("2011-02-08"). The DG code reads its own
// form only; a code showing one part of a date reads nothing.
bool iconvDate(const Code& code, std::string_view value, std::string& result) {
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  int y = 0, m = 0, d = 0;
  if (code.datePart) return false;
  if (code.compact) {
    // DG reads exactly eight digits, as in "20110208".
    if (value.size() != 8 || !allDigits(value)) return false;
    y = number(value.substr(0, 4));
    m = number(value.substr(4, 2));
    d = number(value.substr(6, 2));
  } else {
    std::string_view parts[3];
    int count = 0;
    std::size_t i = 0;
    // Splits the value into runs of digits or runs of letters, skipping separators. A run ends
    // where digits meet letters, so "08FEB11" gives "08", "FEB" and "11". Any other byte refuses
    // the value.
    while (i < value.size()) {
      char c = value[i];
      if (isSeparator(c)) { ++i; continue; }
      bool digit = std::isdigit(static_cast<unsigned char>(c));
      bool alpha = std::isalpha(static_cast<unsigned char>(c));
      if (!digit && !alpha) return false;
      std::size_t j = i;
      while (j < value.size() && (digit ? std::isdigit(static_cast<unsigned char>(value[j]))
                                        : std::isalpha(static_cast<unsigned char>(value[j]))))
        ++j;
      // A fourth run refuses the value.
      if (count == 3) return false;
      parts[count++] = value.substr(i, j - i);
      i = j;
    }
    if (count != 3) return false;
    int named = -1;
    // At most one run may be a name; a second name refuses the value.
    for (int k = 0; k < 3; ++k) {
      if (allDigits(parts[k])) continue;
      if (named >= 0) return false;
      named = k;
    }
    std::string_view ys, ds;
    if (named == 1) {  // 08 FEB 2011
      m = monthFromName(parts[1]);
      ds = parts[0];
      ys = parts[2];
    } else if (named == 0) {  // FEB 08 2011
      m = monthFromName(parts[0]);
      ds = parts[1];
      ys = parts[2];
    } else if (named == -1 && parts[0].size() == 4) {  // 2011-02-08
      // A four-digit first run means the year comes first, then the month, then the day.
      if (parts[1].size() > 2) return false;
      ys = parts[0];
      m = number(parts[1]);
      ds = parts[2];
    } else if (named == -1) {  // 02/08/2011, or 08/02/2011 under DE
      if (parts[0].size() > 2) return false;
      m = number(parts[code.dayFirst ? 1 : 0]);
      ds = parts[code.dayFirst ? 0 : 1];
      ys = parts[2];
    } else {
      // A name in last place, as in "08 2011 FEB", is refused.
      return false;
    }
    // A day of more than two digits, or a year of three or more than four digits, is refused.
    if (ds.size() > 2 || !yearFrom(ys, y)) return false;
    d = number(ds);
  }
  if (!validDate(y, m, d)) return false;
  // "8 feb 2011" gives 15745.
  result = std::to_string(dayFromCivil(y, m, d));
  return true;
}

}  // namespace mv::conv
