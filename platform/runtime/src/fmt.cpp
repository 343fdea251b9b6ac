#include "mv/fmt.h"

#include "conv_internal.h"

namespace mv {
namespace {

// Widths beyond this are refused rather than allocated: a mask comes from
// data, and a mistyped one must not exhaust memory.
constexpr std::size_t kMaxWidth = 1000000;

struct Mask {
  std::size_t width = 0;  // 0: no width
  char fill = ' ';
  char justify = 'L';
  bool hasDecimals = false;
  int decimals = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isJustify(char c) { return c == 'L' || c == 'R' || c == 'C' || c == 'T'; }

bool readNumber(std::string_view s, std::size_t& i, std::size_t& out) {
  out = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    out = out * 10 + static_cast<std::size_t>(s[i] - '0');
    if (out > kMaxWidth) return false;
  }
  return true;
}

bool parseMask(std::string_view s, Mask& m) {
  std::size_t i = 0;
  if (!readNumber(s, i, m.width)) return false;
  if (i < s.size() && (s[i] == '\'' || s[i] == '"')) {
    if (i + 2 >= s.size() || s[i + 2] != s[i]) return false;
    m.fill = s[i + 1];
    i += 3;
  } else if (i < s.size() && !isJustify(s[i])) {
    m.fill = s[i++];  // not a digit: readNumber took those
  }
  if (i >= s.size() || !isJustify(s[i])) return false;
  m.justify = s[i++];
  if (i < s.size()) {
    std::size_t decimals;
    std::size_t start = i;
    if (!readNumber(s, i, decimals) || i != s.size()) return false;
    m.hasDecimals = i > start;
    m.decimals = static_cast<int>(decimals);
  }
  return true;
}

void pad(std::string& out, std::string_view piece, const Mask& m) {
  std::size_t missing = piece.size() < m.width ? m.width - piece.size() : 0;
  std::size_t left = 0;
  if (m.justify == 'R') left = missing;
  else if (m.justify == 'C') left = missing / 2;
  out.append(left, m.fill);
  out += piece;
  out.append(missing - left, m.fill);
}

// Pieces of at most `width` characters; T breaks after the last blank that
// fits and drops that blank, cutting hard only a word longer than the width.
std::string wrap(std::string_view text, const Mask& m) {
  std::string out;
  out.reserve(text.size() + text.size() / m.width + m.width);
  std::size_t pos = 0;
  bool first = true;
  while (text.size() - pos > m.width) {
    std::size_t take = m.width, skip = 0;
    if (m.justify == 'T') {
      std::size_t blank = text.substr(pos, m.width + 1).rfind(' ');
      if (blank != std::string_view::npos && blank > 0) { take = blank; skip = 1; }
    }
    if (!first) out += kTextMark;
    pad(out, text.substr(pos, take), m);
    pos += take + skip;
    first = false;
  }
  if (!first) out += kTextMark;
  pad(out, text.substr(pos), m);
  return out;
}

int g_formatStatus = 0;

}  // namespace

Var fmt(const Var& value, const Var& mask) {
  Mask m;
  if (!parseMask(mask.str(), m)) {
    g_formatStatus = 1;
    return value;
  }
  g_formatStatus = 0;
  std::string text;
  const std::string* v = &value.str();
  if (m.hasDecimals && value.isNumeric()) {
    text = conv::fixedDecimals(detail::Decimal::fromText(value.str()), m.decimals);
    v = &text;
  }
  if (m.width == 0 || v->size() == m.width) return Var(*v);
  if (v->size() > m.width) {
    if (m.justify == 'R') return Var(*v);
    return Var(wrap(*v, m));
  }
  std::string out;
  out.reserve(m.width);
  pad(out, *v, m);
  return Var(std::move(out));
}

int formatStatus() { return g_formatStatus; }

namespace detail {
void resetFormatStatus() { g_formatStatus = 0; }
}  // namespace detail

}  // namespace mv
