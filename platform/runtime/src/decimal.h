// Decimal numbers behind Var arithmetic: a 128-bit mantissa and a decimal
// scale. A value with more significant digits than the mantissa holds keeps
// them all as a digit string, and arithmetic on it works digit by digit, so
// no result ever carries a wrong digit; only the rare long operand pays.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace mv::detail {

// The digits of a long value. Held apart so that the everyday value, which
// has none, copies as cheaply as its mantissa does.
class LongDigits {
 public:
  LongDigits() = default;
  LongDigits(const LongDigits& o) : p_(o.p_ ? std::make_unique<std::string>(*o.p_) : nullptr) {}
  LongDigits(LongDigits&&) noexcept = default;
  LongDigits& operator=(const LongDigits& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<std::string>(*o.p_) : nullptr;
    return *this;
  }
  LongDigits& operator=(LongDigits&&) noexcept = default;
  const std::string& str() const { return p_ ? *p_ : empty(); }
  void set(std::string s) { p_ = std::make_unique<std::string>(std::move(s)); }

 private:
  static const std::string& empty() {
    static const std::string none;
    return none;
  }
  std::unique_ptr<std::string> p_;
};

struct Decimal {
  __int128 mant = 0;  // value = mant / 10^scale (when !big)
  int scale = 0;      // decimals, never negative
  // Beyond 36 significant digits: the magnitude's digits, most significant
  // first and without leading zeros, and the sign; `mant` is then unused.
  bool big = false;
  bool neg = false;
  LongDigits digits;

  static bool parse(std::string_view s, Decimal& out);  // false: not numeric
  static Decimal fromText(std::string_view s);          // non-numeric -> 0
  std::string toString() const;
  long double toLongDouble() const;  // for clocks and the like, never for arithmetic
  // The integer part (truncated), held to the range of long long.
  long long toSaturatedInt() const;
  bool isZero() const { return big ? false : mant == 0; }
};

Decimal add(const Decimal& a, const Decimal& b, int precision);
Decimal sub(const Decimal& a, const Decimal& b, int precision);
Decimal mul(const Decimal& a, const Decimal& b, int precision);
// Returns false on division by zero.
bool div(const Decimal& a, const Decimal& b, int precision, Decimal& out);
Decimal mod(const Decimal& a, const Decimal& b, int precision);
int cmp(const Decimal& a, const Decimal& b);
// Rounds half away from zero to `digits` decimals.
Decimal roundTo(const Decimal& a, int digits);
// a * 10^places exactly (places may be negative).
Decimal shifted(const Decimal& a, int places);

}  // namespace mv::detail
