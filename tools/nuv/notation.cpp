#include "notation.h"

#include <array>
#include <cstring>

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

// The bytes notation changes: the three symbols (doubled) and the three marks.
constexpr std::array<bool, 256> kChanged = [] {
  std::array<bool, 256> t{};
  for (const char c : {'^', ']', '\\', mv::kFieldMark, mv::kValueMark, mv::kSubValueMark})
    t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// The first byte from `from` that notation changes, or size.
std::size_t nextChanged(std::string_view s, std::size_t from) {
  while (from < s.size() && !kChanged[static_cast<unsigned char>(s[from])]) ++from;
  return from;
}

}  // namespace

std::string fromNotation(const std::string& text) {
  std::string out(text);
  fromNotationInPlace(out);
  return out;
}

std::string toNotation(const std::string& bytes) {
  std::string out;
  appendToNotation(out, bytes);
  return out;
}

void fromNotationInPlace(std::string& text) {
  std::size_t i = nextChanged(text, 0);
  if (i == text.size()) return;
  std::size_t to = i;
  for (; i < text.size(); ++i) {
    const char m = markFor(text[i]);
    if (!m) {
      text[to++] = text[i];
    } else if (i + 1 < text.size() && text[i + 1] == text[i]) {
      text[to++] = text[i++];
    } else {
      text[to++] = m;
    }
  }
  text.resize(to);
}

void appendToNotation(std::string& out, std::string_view bytes) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = nextChanged(bytes, from);
    out.append(bytes.data() + from, at - from);
    if (at == bytes.size()) return;
    const char c = bytes[at];
    if (markFor(c)) out.append(2, c);
    else out += symbolFor(c);
    from = at + 1;
  }
}

}  // namespace nuvtool
