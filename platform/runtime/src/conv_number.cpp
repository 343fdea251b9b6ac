// Scaled decimals (MD) and the number helpers shared with FMT and dates.
#include "conv_internal.h"

namespace mv::conv {
namespace {

using detail::Decimal;
using detail::shifted;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Reads an optional sign, then digits, then an optional point and decimals; the decimals are
// checked but dropped. "-12.7" gives -12, ".5" gives 0 and "5." gives 5, while "+" and "12a" fail.
bool wholeNumber(std::string_view text, long long& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long n = 0;
  bool any = false;
  int significant = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    any = true;
    // Leading zeros are skipped and not counted, so the limit applies to significant digits.
    if (n == 0 && text[i] == '0') continue;
    // Sixteen or more significant digits fail, which keeps n well inside long long.
    if (++significant > 15) return false;
    n = n * 10 + (text[i] - '0');
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && isDigit(text[i]); ++i) any = true;
  }
  if (!any || i != text.size()) return false;
  out = negative ? -n : n;
  return true;
}

// Pads the rounded text with zeros to exactly `decimals` places: with 2, "12.3" becomes "12.30"
// and "12" becomes "12.00".
std::string fixedDecimals(const Decimal& value, int decimals) {
  std::string s = detail::roundTo(value, decimals).toString();
  if (decimals <= 0) return s;
  std::size_t point = s.find('.');
  std::size_t have = point == std::string::npos ? 0 : s.size() - point - 1;
  if (point == std::string::npos) s += '.';
  s.append(static_cast<std::size_t>(decimals) - have, '0');
  return s;
}

// A blank counts as a separator, so "D " is a date code with a blank separator.
bool isSeparator(char c) {
  return c >= ' ' && c <= '~' && !isDigit(c) && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

// M{D|R}[n[m]][,][$][-|C|D|<|E][#w|*w|%w], options in any order, each once.
bool parseDecimalCode(std::string_view code, Code& out) {
  if (code.size() < 2 || code[0] != 'M' || (code[1] != 'D' && code[1] != 'R')) return false;
  Code c;
  std::size_t i = 2;
  // One digit sets both decimals and scale, and a second digit sets only the scale: MD24 shows two
  // decimals of the value divided by 10^4.
  if (i < code.size() && isDigit(code[i])) {
    c.decimals = c.scale = code[i++] - '0';
    if (i < code.size() && isDigit(code[i])) c.scale = code[i++] - '0';
  }
  for (; i < code.size(); ++i) {
    char o = code[i];
    // Each option may appear once; a repeat, as in "MD,,", refuses the code.
    if (o == ',' && !c.thousands) {
      c.thousands = true;
    } else if (o == '$' && !c.currency) {
      c.currency = true;
    } else if ((o == '-' || o == 'C' || o == 'D' || o == '<' || o == 'E') && !c.signRule) {
      // E is stored as the bracket rule.
      c.signRule = o == 'E' ? '<' : o;
    } else if ((o == '#' || o == '*' || o == '%') && !c.fill) {
      c.fill = o == '#' ? ' ' : o == '*' ? '*' : '0';
      std::size_t d = i + 1;
      while (d < code.size() && isDigit(code[d]) && d - i <= 3) c.fillWidth = c.fillWidth * 10 + (code[d++] - '0');
      // The width takes one to three digits, must end the code and must be above 0, so "MD*",
      // "MD*0" and "MD*12," are refused.
      if (d == i + 1 || d != code.size() || c.fillWidth == 0) return false;
      i = d - 1;
    } else {
      return false;
    }
  }
  out = c;
  return true;
}

bool oconvDecimal(const Code& code, std::string_view value, std::string& result) {
  Decimal d;
  if (!Decimal::parse(value, d)) return false;
  std::string digits = fixedDecimals(shifted(d, -code.scale), code.decimals);
  // The sign is read from the rounded text, which never holds "-0", so a value that rounds to zero
  // is shown unsigned.
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  const bool positive = !negative && digits.find_first_not_of("0.") != std::string::npos;
  if (code.thousands) {
    std::size_t point = digits.find('.');
    // Inserts from the right: "1234567" becomes "1234,567" and then "1,234,567".
    for (std::size_t at = point == std::string::npos ? digits.size() : point; at > 3; at -= 3)
      digits.insert(at - 3, 1, ',');
  }
  std::string lead, tail;
  if (negative) {
    switch (code.signRule) {
      case 0: lead = "-"; break;
      case '-': tail = "-"; break;
      case '<': lead = "<"; tail = ">"; break;
      // C and D both write CR for negatives; only D marks nonzero positives with DB.
      default: tail = "CR"; break;  // C and D
    }
  } else if (positive && code.signRule == 'D') {
    tail = "DB";
  }
  if (code.currency) lead += '$';
  // No fill is added when the text already reaches fillWidth, and nothing is cut.
  std::size_t shown = lead.size() + digits.size() + tail.size();
  // Zeros belong to the number, so they go after the sign; blanks and
  // cheque-protecting stars go before everything.
  std::size_t pad = code.fill && shown < static_cast<std::size_t>(code.fillWidth)
                        ? code.fillWidth - shown
                        : 0;
  result.clear();
  // MD2%8 of -123 gives the lead "-", then three zeros, then "1.23": "-0001.23".
  if (code.fill == '0') {
    result = lead;
    result.append(pad, '0');
  } else {
    result.append(pad, code.fill);
    result += lead;
  }
  result += digits;
  result += tail;
  return true;
}

// Reads any of the forms OCONV writes, whatever options the code has: a
// leading or trailing "-", "<...>", CR or DB, "$", fill and "," between
// groups of three digits.
bool iconvDecimal(const Code& code, std::string_view value, std::string& result) {
  // Strips the given bytes from the front, but only blanks from the back.
  auto trim = [&](std::string_view chars) {
    while (!value.empty() && chars.find(value.front()) != std::string_view::npos) value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  };
  trim(" *");
  // Compares letters without regard to case, so "12.34cr" is read.
  auto endsWith = [&](std::string_view s) {
    if (value.size() < s.size()) return false;
    for (std::size_t k = 0; k < s.size(); ++k)
      if ((value[value.size() - s.size() + k] | 0x20) != (s[k] | 0x20)) return false;
    return true;
  };
  int signs = 0;
  bool negative = false;
  if (!value.empty() && value.front() == '<' && value.back() == '>' && value.size() > 2) {
    value = value.substr(1, value.size() - 2);
    negative = true, ++signs;
  }
  if (endsWith("CR")) value.remove_suffix(2), negative = true, ++signs;
  else if (endsWith("DB")) value.remove_suffix(2), ++signs;
  else if (!value.empty() && value.back() == '-') value.remove_suffix(1), negative = true, ++signs;
  trim(" ");
  // "$" and a sign may lead in either order, so both "-$12" and "$-12" are read.
  for (int k = 0; k < 2 && !value.empty(); ++k) {
    if (value.front() == '$') value.remove_prefix(1);
    else if (value.front() == '-' || value.front() == '+') {
      negative = negative || value.front() == '-';
      ++signs;
      value.remove_prefix(1);
    } else break;
  }
  // Two sign marks, as in "-12.34CR", refuse the value.
  if (signs > 1 || value.empty()) return false;
  while (value.size() > 1 && value[0] == '0' && isDigit(value[1])) value.remove_prefix(1);
  // Zero fill has just been dropped while one zero before the point is kept: "0001.23" became
  // "1.23", and "0.5" stays as it is.
  std::string plain;
  std::size_t point = value.find('.');
  std::string_view whole = value.substr(0, point);
  std::size_t comma = whole.find(',');
  if (comma != std::string_view::npos) {
    // Commas only between whole groups of three, so "1,23" is not read as 123.
    if (comma == 0 || comma > 3) return false;
    // Every fourth byte from the first comma must be a comma with three digits after it:
    // "1,234,567" passes and "1,23" fails.
    for (std::size_t k = comma; k < whole.size(); k += 4)
      if (whole[k] != ',' || k + 4 > whole.size()) return false;
    for (char ch : whole) if (ch != ',') plain += ch;
  } else {
    plain.assign(whole);
  }
  if (point != std::string_view::npos) plain += value.substr(point);
  // Anything left besides digits and the point, such as a second sign or a letter, refuses the
  // value.
  for (char ch : plain) if (!isDigit(ch) && ch != '.') return false;
  Decimal d;
  if (!Decimal::parse(plain, d)) return false;
  // Scales up and rounds to a whole number: under MD2, "$1,234.56" becomes 123456.
  d = detail::roundTo(shifted(d, code.scale), 0);
  // A zero result is never signed.
  result = d.isZero() || !negative ? d.toString() : "-" + d.toString();
  return true;
}

}  // namespace mv::conv
