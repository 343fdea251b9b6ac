/*
 * Gives values their numeric side: whether text is a number, its truth, its integer form, its
 * ordering, and the arithmetic operators. Each of these parses the text into a Decimal, computes,
 * and turns the answer back into text. Arithmetic is rounded to the process-wide PRECISION, which
 * setPrecision keeps between 0 and 14 digits. compare orders two values as numbers only when both
 * parse, and otherwise byte by byte. space, str and num build derived values.
 */
#include "mv/var.h"

#include <cstring>

#include "decimal.h"

namespace mv {
namespace {

using detail::Decimal;

// PRECISION is a property of the process, set by each routine's prologue.
int g_precision = 6;

Var fromDecimal(const Decimal& d) { return Var(d.toString()); }

// Non-numeric text counts as 0 in arithmetic.
Decimal operand(const Var& v) { return Decimal::fromText(v.str()); }

}  // namespace

int precision() { return g_precision; }
// Out-of-range requests are clamped, not refused: setPrecision(20) stores 14 and setPrecision(-3)
// stores 0.
void setPrecision(int digits) {
  if (digits < 0) digits = 0;
  if (digits > 14) digits = 14;
  g_precision = digits;
}

bool Var::isNum() const {
  // The empty string counts as a number here, yet truth treats it as false and compare never
  // orders it numerically.
  if (s_.empty()) return true;
  Decimal d;
  return Decimal::parse(s_, d);
}

bool Var::truth() const {
  if (s_.empty()) return false;
  Decimal d;
  // Text that does not parse, such as "ABC", is true; a number is true unless it is zero.
  if (!Decimal::parse(s_, d)) return true;
  return !d.isZero();
}

long long Var::toInt() const {
  Decimal d;
  // Unparsable text gives 0, not an error.
  if (!Decimal::parse(s_, d)) return 0;
  return d.toSaturatedInt();
}

int compare(const Var& a, const Var& b) {
  // Numeric order needs both sides non-empty and parsable: "10" against "9" gives 1, but "10"
  // against "9A" falls to bytes, where '1' < '9' gives -1.
  if (!a.s_.empty() && !b.s_.empty()) {
    Decimal x, y;
    if (Decimal::parse(a.s_, x) && Decimal::parse(b.s_, y)) return detail::cmp(x, y);
  }
  // Byte-wise on unsigned bytes, so the marks sort above all text.
  const std::size_t n = std::min(a.s_.size(), b.s_.size());
  int c = n ? std::memcmp(a.s_.data(), b.s_.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  // When the common prefix is equal, the shorter value sorts first, so "" precedes every non-empty
  // value.
  return a.s_.size() < b.s_.size() ? -1 : a.s_.size() > b.s_.size() ? 1 : 0;
}

Var operator+(const Var& a, const Var& b) {
  return fromDecimal(detail::add(operand(a), operand(b), g_precision));
}
Var operator-(const Var& a, const Var& b) {
  return fromDecimal(detail::sub(operand(a), operand(b), g_precision));
}
Var operator*(const Var& a, const Var& b) {
  return fromDecimal(detail::mul(operand(a), operand(b), g_precision));
}
Var operator/(const Var& a, const Var& b) {
  Decimal r;
  // Division by zero yields 0, as the runtime reports and carries on.
  if (!detail::div(operand(a), operand(b), g_precision, r)) return Var("0");
  return fromDecimal(r);
}
Var operator%(const Var& a, const Var& b) {
  return fromDecimal(detail::mod(operand(a), operand(b), g_precision));
}
Var Var::operator-() const {
  // Negation subtracts the operand from a default-constructed Decimal, with the same rounding as
  // binary minus.
  return fromDecimal(detail::sub(Decimal{}, operand(*this), g_precision));
}

Var space(long n) { return Var(std::string(n > 0 ? n : 0, ' ')); }

// A count of zero or less yields the empty string; otherwise s is repeated n times, so str("AB",
// 3) gives "ABABAB".
Var str(const Var& s, long n) {
  std::string r;
  if (n > 0) {
    r.reserve(s.len() * n);
    for (long i = 0; i < n; ++i) r += s.str();
  }
  return Var(std::move(r));
}

// The result is the text "1" or "0" following isNum, so num("") is "1".
Var num(const Var& v) { return Var(v.isNum() ? "1" : "0"); }

}  // namespace mv
