#include "decimal.h"

#include <cmath>
#include <cstdio>

namespace mv::detail {
namespace {

using i128 = __int128;
constexpr int kMaxDigits = 36;  // stay clear of the 38.5 digits an i128 holds

i128 pow10(int n) {
  i128 r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

int digitCount(i128 v) {
  if (v < 0) v = -v;
  int n = 1;
  while (v >= 10) { v /= 10; ++n; }
  return n;
}

Decimal approxOf(long double v) {
  Decimal d;
  d.approx = true;
  d.ld = v;
  return d;
}

// Brings both to one scale; false when that would overflow.
bool align(const Decimal& a, const Decimal& b, i128& am, i128& bm, int& scale) {
  scale = a.scale > b.scale ? a.scale : b.scale;
  int da = scale - a.scale, db = scale - b.scale;
  if (digitCount(a.mant) + da > kMaxDigits || digitCount(b.mant) + db > kMaxDigits)
    return false;
  am = a.mant * pow10(da);
  bm = b.mant * pow10(db);
  return true;
}

// Divides with rounding half away from zero.
i128 divRound(i128 num, i128 den) {
  i128 q = num / den, r = num % den;
  if (r < 0) r = -r;
  i128 d = den < 0 ? -den : den;
  if (2 * r >= d) q += ((num < 0) != (den < 0)) ? -1 : 1;
  return q;
}

Decimal normalise(Decimal d) {
  if (d.approx) return d;
  while (d.scale > 0 && d.mant % 10 == 0) { d.mant /= 10; --d.scale; }
  if (d.mant == 0) d.scale = 0;
  return d;
}

}  // namespace

bool Decimal::parse(std::string_view s, Decimal& out) {
  out = Decimal{};
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) { neg = s[i] == '-'; ++i; }
  bool digits = false, point = false;
  int scale = 0, sig = 0;
  i128 m = 0;
  long double ld = 0;
  bool big = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      if (point) ++scale;
      if (m != 0 || c != '0') ++sig;
      if (sig <= kMaxDigits) m = m * 10 + (c - '0');
      else big = true;
      ld = ld * 10 + (c - '0');
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  if (big) {
    out = approxOf((neg ? -ld : ld) / std::pow(10.0L, scale));
    return true;
  }
  out.mant = neg ? -m : m;
  out.scale = scale;
  return true;
}

Decimal Decimal::fromText(std::string_view s) {
  Decimal d;
  if (!parse(s, d)) d = Decimal{};
  return d;
}

long double Decimal::toLongDouble() const {
  if (approx) return ld;
  return static_cast<long double>(mant) / std::pow(10.0L, scale);
}

std::string Decimal::toString() const {
  if (approx) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6Lf", ld);
    std::string s(buf);
    if (s.find('.') != std::string::npos) {
      while (!s.empty() && s.back() == '0') s.pop_back();
      if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
  }
  Decimal d = normalise(*this);
  i128 v = d.mant < 0 ? -d.mant : d.mant;
  std::string digits;
  do { digits.insert(digits.begin(), char('0' + int(v % 10))); v /= 10; } while (v > 0);
  if (d.scale > 0) {
    if (static_cast<int>(digits.size()) <= d.scale)
      digits.insert(0, std::string(d.scale - digits.size() + 1, '0'));
    digits.insert(digits.size() - d.scale, ".");
  }
  if (d.mant < 0) digits.insert(0, "-");
  return digits;
}

Decimal roundTo(const Decimal& a, int digits) {
  if (a.approx) {
    long double f = std::pow(10.0L, digits);
    return approxOf(std::round(a.ld * f) / f);
  }
  if (a.scale <= digits) return normalise(a);
  Decimal r;
  r.mant = divRound(a.mant, pow10(a.scale - digits));
  r.scale = digits;
  return normalise(r);
}

Decimal add(const Decimal& a, const Decimal& b, int precision) {
  i128 am, bm;
  int scale;
  if (a.approx || b.approx || !align(a, b, am, bm, scale))
    return roundTo(approxOf(a.toLongDouble() + b.toLongDouble()), precision);
  Decimal r;
  r.mant = am + bm;
  r.scale = scale;
  return roundTo(r, precision);
}

Decimal sub(const Decimal& a, const Decimal& b, int precision) {
  Decimal nb = b;
  if (nb.approx) nb.ld = -nb.ld; else nb.mant = -nb.mant;
  return add(a, nb, precision);
}

Decimal mul(const Decimal& a, const Decimal& b, int precision) {
  if (a.approx || b.approx || digitCount(a.mant) + digitCount(b.mant) > kMaxDigits)
    return roundTo(approxOf(a.toLongDouble() * b.toLongDouble()), precision);
  Decimal r;
  r.mant = a.mant * b.mant;
  r.scale = a.scale + b.scale;
  return roundTo(r, precision);
}

bool div(const Decimal& a, const Decimal& b, int precision, Decimal& out) {
  if (b.isZero()) return false;
  // q = a.mant * 10^(b.scale + p) / (b.mant * 10^a.scale)
  int up = b.scale + precision;
  int down = a.scale;
  int common = up < down ? up : down;
  up -= common;
  down -= common;
  if (a.approx || b.approx || digitCount(a.mant) + up > kMaxDigits ||
      digitCount(b.mant) + down > kMaxDigits) {
    out = roundTo(approxOf(a.toLongDouble() / b.toLongDouble()), precision);
    return true;
  }
  Decimal r;
  r.mant = divRound(a.mant * pow10(up), b.mant * pow10(down));
  r.scale = precision;
  out = normalise(r);
  return true;
}

Decimal mod(const Decimal& a, const Decimal& b, int precision) {
  if (b.isZero()) return a;
  i128 am, bm;
  int scale;
  if (a.approx || b.approx || !align(a, b, am, bm, scale))
    return roundTo(approxOf(std::fmod(a.toLongDouble(), b.toLongDouble())), precision);
  Decimal r;
  r.mant = am % bm;  // sign follows the dividend
  r.scale = scale;
  return roundTo(r, precision);
}

int cmp(const Decimal& a, const Decimal& b) {
  i128 am, bm;
  int scale;
  if (a.approx || b.approx || !align(a, b, am, bm, scale)) {
    long double x = a.toLongDouble(), y = b.toLongDouble();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return am < bm ? -1 : am > bm ? 1 : 0;
}

}  // namespace mv::detail
