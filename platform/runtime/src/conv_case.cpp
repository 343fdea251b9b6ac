// Character conversions (MC...). Only ASCII letters and digits count as
// such: values are bytes, and bytes above 127 (marks among them) are
// neither.
#include "conv_internal.h"

namespace mv::conv {
namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isLetter(char c) { return isUpper(c) || isLower(c); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return isLower(c) ? static_cast<char>(c - 32) : c; }
char lower(char c) { return isUpper(c) ? static_cast<char>(c + 32) : c; }

const char kHex[] = "0123456789ABCDEF";

int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  c = upper(c);
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

bool keeps(char rule, char c) {
  switch (rule) {
    case 'A': return isLetter(c);
    case 'N': return isDigit(c);
    default: return isLetter(c) || isDigit(c);  // B
  }
}

bool toHex(std::string_view value, std::string& result) {
  result.clear();
  for (unsigned char c : value) {
    result += kHex[c >> 4];
    result += kHex[c & 15];
  }
  return true;
}

bool fromHex(std::string_view value, std::string& result) {
  if (value.size() % 2) return false;
  result.clear();
  for (std::size_t i = 0; i < value.size(); i += 2) {
    int hi = hexDigit(value[i]), lo = hexDigit(value[i + 1]);
    // A mark would split the value it lands in.
    if (hi < 0 || lo < 0 || hi * 16 + lo >= 250) return false;
    result += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// Whole numbers only, up to 2^63 - 1: these codes show ids and counts.
bool decimalToHex(std::string_view value, std::string& result) {
  if (value.empty() || value.size() > 19) return false;
  unsigned long long n = 0;
  for (char c : value) {
    if (!isDigit(c)) return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > 0x7FFFFFFFFFFFFFFFULL) return false;
  result.clear();
  do {
    result.insert(result.begin(), kHex[n & 15]);
    n >>= 4;
  } while (n);
  return true;
}

bool hexToDecimal(std::string_view value, std::string& result) {
  if (value.empty() || value.size() > 16) return false;
  unsigned long long n = 0;
  for (char c : value) {
    int d = hexDigit(c);
    if (d < 0) return false;
    n = n * 16 + static_cast<unsigned>(d);
  }
  if (n > 0x7FFFFFFFFFFFFFFFULL) return false;
  result = std::to_string(n);
  return true;
}

}  // namespace

bool parseCaseCode(std::string_view code, Code& out) {
  if (code.size() < 3 || code[0] != 'M' || code[1] != 'C') return false;
  Code c;
  std::string_view rest = code.substr(2);
  if (rest == "U" || rest == "L" || rest == "T" || rest == "A" || rest == "N" || rest == "B" ||
      rest == "P" || rest == "X") {
    c.caseRule = rest[0];
  } else if (rest == "/A" || rest == "/N" || rest == "/B") {
    c.caseRule = rest[1];
    c.complement = true;
  } else if (rest == "XD") {
    c.caseRule = 'x';
  } else if (rest == "DX") {
    c.caseRule = 'd';
  } else if (rest.size() >= 3 && rest[0] == 'C' && rest[1] == ';') {
    // MCC;from;to: the text to find may not be empty or hold the ";".
    std::size_t split = rest.find(';', 2);
    if (split == std::string_view::npos || split == 2) return false;
    c.caseRule = 'C';
    c.from.assign(rest.substr(2, split - 2));
    c.to.assign(rest.substr(split + 1));
  } else {
    return false;
  }
  out = c;
  return true;
}

// MCT: a word starts after a blank (or at the start); its first byte is
// upper-cased and the rest lower-cased, so "o'neil-smith" is "O'neil-smith".
bool oconvCase(const Code& code, std::string_view value, std::string& result) {
  switch (code.caseRule) {
    case 'X': return toHex(value, result);
    case 'x': return hexToDecimal(value, result);
    case 'd': return decimalToHex(value, result);
    case 'C':
      result.clear();
      for (std::size_t i = 0; i < value.size();) {
        if (value.compare(i, code.from.size(), code.from) == 0) {
          result += code.to;
          i += code.from.size();
        } else {
          result += value[i++];
        }
      }
      return true;
    case 'A': case 'N': case 'B':
      result.clear();
      for (char c : value)
        if (keeps(code.caseRule, c) != code.complement) result += c;
      return true;
    default: break;
  }
  result.assign(value);
  bool wordStart = true;
  for (char& c : result) {
    switch (code.caseRule) {
      case 'U': c = upper(c); break;
      case 'L': c = lower(c); break;
      case 'P':
        // Control bytes would break a terminal line; bytes above 127 may be
        // text in any character set and stay.
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '.';
        break;
      default:
        c = wordStart ? upper(c) : lower(c);
        wordStart = c == ' ';
        break;
    }
  }
  return true;
}

// The hexadecimal codes read back what they write; the others convert the
// same way in both directions.
bool iconvCase(const Code& code, std::string_view value, std::string& result) {
  switch (code.caseRule) {
    case 'X': return fromHex(value, result);
    case 'x': return decimalToHex(value, result);
    case 'd': return hexToDecimal(value, result);
    default: return oconvCase(code, value, result);
  }
}

// G[skip]<delimiter>[count]: `count` groups after the first `skip`, as
// they stand with their delimiters; past the last group the result is "".
bool parseGroupCode(std::string_view code, Code& out) {
  if (code.empty() || code[0] != 'G') return false;
  Code c;
  std::size_t i = 1;
  int skip = 0, count = 0;
  for (; i < code.size() && isDigit(code[i]) && i < 5; ++i) skip = skip * 10 + (code[i] - '0');
  if (i >= code.size() || isDigit(code[i]) || static_cast<unsigned char>(code[i]) >= 250)
    return false;
  c.groupDelimiter = code[i++];
  std::size_t first = i;
  for (; i < code.size() && isDigit(code[i]) && i - first < 4; ++i) count = count * 10 + (code[i] - '0');
  if (i != code.size() || count == 0) return false;
  c.groupSkip = skip;
  c.groupCount = count;
  out = c;
  return true;
}

bool convertGroup(const Code& code, std::string_view value, std::string& result) {
  result.clear();
  std::size_t start = 0;
  for (int k = 0; k < code.groupSkip; ++k) {
    std::size_t at = value.find(code.groupDelimiter, start);
    if (at == std::string_view::npos) return true;
    start = at + 1;
  }
  std::size_t end = start;
  for (int k = 0; k < code.groupCount; ++k) {
    end = value.find(code.groupDelimiter, end);
    if (end == std::string_view::npos) break;
    if (k + 1 < code.groupCount) ++end;
  }
  result.assign(value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  return true;
}

}  // namespace mv::conv
