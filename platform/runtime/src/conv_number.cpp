// Scaled decimals (MD) and the number helpers shared with FMT and dates.
#include "conv_internal.h"

namespace mv::conv {
namespace {

using detail::Decimal;
using detail::shifted;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool wholeNumber(std::string_view text, long long& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long n = 0;
  bool any = false;
  int significant = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    any = true;
    if (n == 0 && text[i] == '0') continue;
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

std::string fixedDecimals(const Decimal& value, int decimals) {
  std::string s = detail::roundTo(value, decimals).toString();
  if (decimals <= 0) return s;
  std::size_t point = s.find('.');
  std::size_t have = point == std::string::npos ? 0 : s.size() - point - 1;
  if (point == std::string::npos) s += '.';
  s.append(static_cast<std::size_t>(decimals) - have, '0');
  return s;
}

bool parseDecimalCode(std::string_view code, Code& out) {
  if (code.size() < 2 || code[0] != 'M' || code[1] != 'D') return false;
  Code c;
  if (code.size() == 3 && isDigit(code[2])) c.decimals = code[2] - '0';
  else if (code.size() != 2) return false;
  out = c;
  return true;
}

bool oconvDecimal(const Code& code, std::string_view value, std::string& result) {
  Decimal d;
  if (!Decimal::parse(value, d)) return false;
  result = fixedDecimals(shifted(d, -code.decimals), code.decimals);
  return true;
}

bool iconvDecimal(const Code& code, std::string_view value, std::string& result) {
  Decimal d;
  if (!Decimal::parse(value, d)) return false;
  result = detail::roundTo(shifted(d, code.decimals), 0).toString();
  return true;
}

}  // namespace mv::conv
