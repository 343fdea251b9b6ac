// Case conversions. Only the ASCII letters change: values are bytes, and
// bytes above 127 (marks among them) are not letters here.
#include "conv_internal.h"

namespace mv::conv {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

bool parseCaseCode(std::string_view code, Code& out) {
  if (code != "MCU" && code != "MCL" && code != "MCT") return false;
  out = Code{};
  out.caseRule = code[2];
  return true;
}

// MCT: a word starts after a blank (or at the start); its first byte is
// upper-cased and the rest lower-cased, so "o'neil-smith" is "O'neil-smith".
bool convertCase(const Code& code, std::string_view value, std::string& result) {
  result.assign(value);
  bool wordStart = true;
  for (char& c : result) {
    switch (code.caseRule) {
      case 'U': c = upper(c); break;
      case 'L': c = lower(c); break;
      default:
        c = wordStart ? upper(c) : lower(c);
        wordStart = c == ' ';
        break;
    }
  }
  return true;
}

}  // namespace mv::conv
