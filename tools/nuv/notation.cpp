#include "notation.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first byte from `from` that notation changes, or size. Most lines
// hold none, so the scan looks at sixteen bytes at a time where it can: the
// changed bytes are the two runs 0x5C..0x5E and 0xFC..0xFE.
std::size_t nextChanged(std::string_view s, std::size_t from) {
#if defined(__SSE2__)
  const __m128i symbols = _mm_set1_epi8('\\'), marks = _mm_set1_epi8(mv::kSubValueMark), two = _mm_set1_epi8(2);
  static_assert('^' - '\\' == 2 && mv::kFieldMark - mv::kSubValueMark == 2);
  for (; from + 16 <= s.size(); from += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + from));
    // Within a run: the byte less the run's first is at most 2, unsigned.
    const __m128i a = _mm_sub_epi8(v, symbols), b = _mm_sub_epi8(v, marks);
    const __m128i in = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(a, two), a), _mm_cmpeq_epi8(_mm_min_epu8(b, two), b));
    if (const int hit = _mm_movemask_epi8(in)) return from + static_cast<std::size_t>(__builtin_ctz(hit));
  }
#endif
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
