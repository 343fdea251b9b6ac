// Time conversions. The internal form is seconds since midnight.
#include <cctype>

#include "conv_internal.h"

namespace mv::conv {
namespace {

constexpr long long kDay = 86400;

void put2(std::string& out, long n) {
  out += char('0' + n / 10 % 10);
  out += char('0' + n % 10);
}

bool digits(std::string_view s, std::size_t& i, int maxDigits, int& out) {
  std::size_t start = i;
  out = 0;
  while (i < s.size() && i - start < static_cast<std::size_t>(maxDigits) &&
         std::isdigit(static_cast<unsigned char>(s[i])))
    out = out * 10 + (s[i++] - '0');
  return i > start;
}

}  // namespace

// MT[H][S][separator]; the separator is ":" unless the code names another.
bool parseTimeCode(std::string_view code, Code& out) {
  if (code.size() < 2 || code[0] != 'M' || code[1] != 'T') return false;
  Code c;
  std::size_t i = 2;
  if (i < code.size() && code[i] == 'H') c.twelveHour = true, ++i;
  if (i < code.size() && code[i] == 'S') c.seconds = true, ++i;
  if (i < code.size() && isSeparator(code[i])) c.timeSeparator = code[i++];
  if (i != code.size()) return false;
  out = c;
  return true;
}

bool oconvTime(const Code& code, std::string_view value, std::string& result) {
  long long n;
  if (!wholeNumber(value, n)) return false;
  // A count past midnight (or before it) names the time of day it reaches.
  n %= kDay;
  if (n < 0) n += kDay;
  long h = static_cast<long>(n / 3600), m = static_cast<long>(n / 60 % 60),
       s = static_cast<long>(n % 60);
  const char* suffix = "";
  if (code.twelveHour) {
    suffix = h >= 12 ? "PM" : "AM";
    h %= 12;
    if (h == 0) h = 12;
  }
  result.clear();
  put2(result, h);
  result += code.timeSeparator;
  put2(result, m);
  if (code.seconds) {
    result += code.timeSeparator;
    put2(result, s);
  }
  result += suffix;
  return true;
}

// "14:05", "14:05:09", "2:05PM", "02:05:09 pm", "14.05", "14": a 24-hour
// clock without a suffix, a 12-hour one with it, any separator, whatever
// the code.
bool iconvTime(const Code&, std::string_view value, std::string& result) {
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  std::size_t i = 0;
  int h = 0, m = 0, s = 0;
  if (!digits(value, i, 2, h)) return false;
  for (int* part : {&m, &s}) {
    if (i >= value.size() || !isSeparator(value[i])) break;
    // A blank before AM/PM is not a separator.
    if (value[i] == ' ' &&
        !(i + 1 < value.size() && std::isdigit(static_cast<unsigned char>(value[i + 1]))))
      break;
    ++i;
    if (!digits(value, i, 2, *part)) return false;
  }
  while (i < value.size() && value[i] == ' ') ++i;
  std::string_view rest = value.substr(i);
  int half = 0;  // 1 AM, 2 PM
  if (!rest.empty()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    if (c == 'A') half = 1;
    else if (c == 'P') half = 2;
    else return false;
    rest.remove_prefix(1);
    if (!rest.empty()) {
      if (rest.size() != 1 || std::toupper(static_cast<unsigned char>(rest[0])) != 'M')
        return false;
    }
  }
  if (m > 59 || s > 59) return false;
  if (half) {
    if (h < 1 || h > 12) return false;
    h %= 12;
    if (half == 2) h += 12;
  } else if (h > 23) {
    return false;
  }
  result = std::to_string(h * 3600 + m * 60 + s);
  return true;
}

}  // namespace mv::conv
