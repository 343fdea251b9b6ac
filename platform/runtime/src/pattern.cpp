// MATCHES: a value against a pattern, or against any of a value-mark list of
// patterns. A pattern is a sequence of
//   nN  n digits      nA  n letters      nX  n characters of any kind
//       (n = 0: any number of them, none included)
//   '...' or "..."  literal text
//   anything else   literal text as written ("REL.PROGRAM" matches only itself)
// and must cover the whole value.
#include <string>
#include <string_view>
#include <vector>

#include "mv/var.h"

namespace mv {
namespace {

enum class Kind { Digits, Letters, Any, Literal };

struct Token {
  Kind kind;
  std::size_t n = 0;     // class tokens: how many; 0 = any number
  std::string text;      // literal tokens
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool inClass(Kind k, char c) {
  switch (k) {
    case Kind::Digits: return isDigit(c);
    case Kind::Letters: return isLetter(c);
    default: return true;
  }
}

void addLiteral(std::vector<Token>& out, std::string_view text) {
  if (!out.empty() && out.back().kind == Kind::Literal) {
    out.back().text += text;
  } else {
    out.push_back({Kind::Literal, 0, std::string(text)});
  }
}

// False for a pattern that cannot be read (an unclosed quote): it matches
// nothing.
bool parse(std::string_view p, std::vector<Token>& out) {
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\'' || c == '"') {
      const std::size_t close = p.find(c, i + 1);
      if (close == std::string_view::npos) return false;
      addLiteral(out, p.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    if (isDigit(c)) {
      std::size_t j = i;
      while (j < p.size() && isDigit(p[j])) ++j;
      const char code = j < p.size() ? p[j] : '\0';
      Kind kind;
      bool isCode = true;
      switch (code) {
        case 'N': case 'n': kind = Kind::Digits; break;
        case 'A': case 'a': kind = Kind::Letters; break;
        case 'X': case 'x': kind = Kind::Any; break;
        default: isCode = false; kind = Kind::Literal; break;
      }
      if (isCode) {
        // Counts beyond any value's length simply never match.
        std::size_t n = 0;
        for (std::size_t k = i; k < j; ++k) {
          n = n * 10 + static_cast<std::size_t>(p[k] - '0');
          if (n > (1u << 30)) n = 1u << 30;
        }
        out.push_back({kind, n, {}});
        i = j + 1;
      } else {
        addLiteral(out, p.substr(i, j - i));
        i = j;
      }
      continue;
    }
    addLiteral(out, p.substr(i, 1));
    ++i;
  }
  return true;
}

// Positions of the value reachable after each token; linear in tokens times
// value length, whatever the number of "any number" tokens.
bool matchOne(std::string_view value, std::string_view pattern) {
  std::vector<Token> tokens;
  if (!parse(pattern, tokens)) return false;
  const std::size_t len = value.size();
  std::vector<char> at(len + 1, 0), next(len + 1, 0);
  at[0] = 1;
  for (const Token& t : tokens) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t p = 0; p <= len; ++p) {
      if (!at[p]) continue;
      if (t.kind == Kind::Literal) {
        if (value.compare(p, t.text.size(), t.text) == 0) {
          next[p + t.text.size()] = 1;
          any = true;
        }
      } else if (t.n == 0) {
        std::size_t q = p;
        next[q] = 1;
        any = true;
        while (q < len && inClass(t.kind, value[q]) && !next[q + 1]) next[++q] = 1;
      } else {
        std::size_t q = p;
        while (q < len && q - p < t.n && inClass(t.kind, value[q])) ++q;
        if (q - p == t.n) {
          next[q] = 1;
          any = true;
        }
      }
    }
    if (!any) return false;
    at.swap(next);
  }
  return at[len] != 0;
}

}  // namespace

bool Var::matches(const Var& pattern) const {
  const std::string& p = pattern.str();
  std::size_t b = 0;
  for (;;) {
    const std::size_t e = p.find(kValueMark, b);
    const std::string_view one(p.data() + b, (e == std::string::npos ? p.size() : e) - b);
    if (matchOne(s_, one)) return true;
    if (e == std::string::npos) return false;
    b = e + 1;
  }
}

}  // namespace mv
