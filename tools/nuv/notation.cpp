#include "notation.h"

#include "mv/var.h"

namespace nuvtool {
namespace {

char markFor(char c) {
  switch (c) {
    case '^': return mv::kFieldMark;
    case ']': return mv::kValueMark;
    case '\\': return mv::kSubValueMark;
    default: return 0;
  }
}

char symbolFor(char c) {
  switch (c) {
    case mv::kFieldMark: return '^';
    case mv::kValueMark: return ']';
    case mv::kSubValueMark: return '\\';
    default: return 0;
  }
}

}  // namespace

std::string fromNotation(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char m = markFor(text[i]);
    if (!m) { out += text[i]; continue; }
    if (i + 1 < text.size() && text[i + 1] == text[i]) { out += text[i]; ++i; continue; }
    out += m;
  }
  return out;
}

std::string toNotation(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (markFor(c)) { out += c; out += c; continue; }
    char s = symbolFor(c);
    out += s ? s : c;
  }
  return out;
}

}  // namespace nuvtool
