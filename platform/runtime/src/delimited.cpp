// Text split by a delimiter of any length: DCOUNT, COUNT, INDEX, FIELD and
// FIELDSTORE. A delimiter is taken literally ("<SPACE>" is seven characters)
// and occurrences never overlap, so COUNT and DCOUNT agree with FIELD.
#include <string>
#include <string_view>

#include "mv/var.h"

namespace mv {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The next delimiter from p. Delimiters are nearly always one character,
// and a character search is several times faster than a substring search.
std::size_t findDelim(std::string_view s, std::string_view delim, std::size_t p) {
  return delim.size() == 1 ? s.find(delim.front(), p) : s.find(delim, p);
}

// Start of delimited field `n` (n >= 1), or npos when the text has fewer;
// then `have`, when given, receives how many fields the text has.
std::size_t fieldStart(std::string_view s, std::string_view delim, long n, long* have = nullptr) {
  std::size_t p = 0;
  for (long k = 1; k < n; ++k) {
    const std::size_t q = findDelim(s, delim, p);
    if (q == npos) {
      if (have) *have = k;
      return npos;
    }
    p = q + delim.size();
  }
  return p;
}

// End of `count` fields starting at p (the delimiters between them kept).
std::size_t fieldsEnd(std::string_view s, std::string_view delim, std::size_t p, long count) {
  for (long k = 0;; ++k) {
    const std::size_t q = findDelim(s, delim, p);
    if (q == npos) return s.size();
    if (k == count - 1) return q;
    p = q + delim.size();
  }
}

}  // namespace

long Var::count(std::string_view sub) const {
  if (sub.empty()) return 0;
  long n = 0;
  for (std::size_t p = findDelim(s_, sub, 0); p != npos; p = findDelim(s_, sub, p + sub.size())) ++n;
  return n;
}

long Var::dcount(std::string_view delim) const {
  if (s_.empty()) return 0;
  if (delim.empty()) return 1;
  return count(delim) + 1;
}

long Var::index(std::string_view sub, long occurrence) const {
  if (sub.empty() || occurrence < 1) return 0;
  std::size_t p = s_.find(sub);
  for (long k = 1; p != npos && k < occurrence; ++k) p = s_.find(sub, p + sub.size());
  return p == npos ? 0 : static_cast<long>(p) + 1;
}

Var Var::field(std::string_view delim, long start, long count) const {
  if (start < 1) start = 1;
  // A missing count arrives as 0: one field.
  if (count < 1) count = 1;
  if (delim.empty()) return Var(start == 1 ? s_ : std::string());
  const std::size_t b = fieldStart(s_, delim, start);
  if (b == npos) return Var("");
  return Var(s_.substr(b, fieldsEnd(s_, delim, b, count) - b));
}

Var& Var::fieldStore(std::string_view delim, long start, long count, const Var& x) {
  if (delim.empty()) return *this;
  if (start < 1) start = 1;
  if (count < 1) count = 1;
  // x may be this value.
  const std::string aliased = &x == this ? x.str() : std::string();
  const std::string& text = &x == this ? aliased : x.str();
  long have = 0;
  std::size_t b = fieldStart(s_, delim, start, &have);
  std::size_t e;
  if (b == npos) {
    // Beyond the end: delimiters up to the start field, then the value.
    for (long k = have; k < start; ++k) s_.append(delim);
    b = e = s_.size();
  } else {
    e = fieldsEnd(s_, delim, b, count);
  }
  s_.replace(b, e - b, text);
  assigned_ = true;
  touched();
  return *this;
}

}  // namespace mv
