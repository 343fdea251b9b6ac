// Decimal numbers behind Var arithmetic: a 128-bit mantissa and a decimal
// scale. Values too large for it fall back to long double, which only
// numbers no banking routine meets ever reach.
#pragma once

#include <string>
#include <string_view>

namespace mv::detail {

struct Decimal {
  __int128 mant = 0;  // value = mant / 10^scale
  int scale = 0;
  bool approx = false;  // true: use `ld` instead of mant/scale
  long double ld = 0;

  static bool parse(std::string_view s, Decimal& out);  // false: not numeric
  static Decimal fromText(std::string_view s);          // non-numeric -> 0
  std::string toString() const;
  long double toLongDouble() const;
  bool isZero() const { return approx ? ld == 0 : mant == 0; }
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

}  // namespace mv::detail
