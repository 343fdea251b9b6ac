/*
 * Implements Decimal arithmetic in two forms that every operation chooses between: a fast form, an
 * i128 mantissa with a decimal scale, and a long form, where the Long struct holds a sign, a digit
 * string and a scale. Each public operation first tries the fast form and falls back to the
 * digit-string helpers when an operand is big or when aligning or multiplying could pass
 * kMaxDigits. The results come back through fromLong, which returns to the fast form whenever 36
 * digits suffice. Rounding is half away from zero on both paths, and a zero is always mantissa 0
 * with scale 0, or an empty magnitude.
 */
#include "decimal.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace mv::detail {
namespace {

using i128 = __int128;
constexpr int kMaxDigits = 36;  // stay clear of the 38.5 digits an i128 holds

// No overflow check; callers keep n small enough that the result, times the mantissa it scales,
// stays within kMaxDigits.
i128 pow10(int n) {
  i128 r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

// Zero counts as one digit; the sign is ignored.
int digitCount(i128 v) {
  if (v < 0) v = -v;
  int n = 1;
  while (v >= 10) { v /= 10; ++n; }
  return n;
}

// Brings both to one scale; false when that would overflow.
bool align(const Decimal& a, const Decimal& b, i128& am, i128& bm, int& scale) {
  // Example: 1.5 (15, scale 1) and 2 (2, scale 0) give scale 1, am 15, bm 20.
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
  // Example: 7/2 gives q 3, r 1, and 2*1 >= 2 moves it to 4; -7/2 gives q -3 and moves it away
  // from zero to -4.
  i128 q = num / den, r = num % den;
  if (r < 0) r = -r;
  i128 d = den < 0 ? -den : den;
  if (2 * r >= d) q += ((num < 0) != (den < 0)) ? -1 : 1;
  return q;
}

void normaliseInPlace(Decimal& d) {
  // Example: 1.500 (1500, scale 3) becomes 15 with scale 1; a zero mantissa also drops its scale,
  // so a zero has one form.
  while (d.scale > 0 && d.mant % 10 == 0) { d.mant /= 10; --d.scale; }
  if (d.mant == 0) d.scale = 0;
}


// ---- the long form: magnitudes as digit strings, most significant first ----
// A magnitude has no leading zeros; zero is "".

struct Long {
  // The value is the magnitude's digits, with `scale` of them after the point, negated when `neg`;
  // an empty magnitude is zero whatever `neg` says.
  bool neg = false;
  std::string mag;
  int scale = 0;
};

// Zero yields "", which keeps the no-leading-zeros rule.
std::string magOf(i128 v) {
  if (v < 0) v = -v;
  std::string s;
  while (v > 0) { s.push_back(char('0' + int(v % 10))); v /= 10; }
  return std::string(s.rbegin(), s.rend());
}

void stripLeading(std::string& m) {
  std::size_t i = 0;
  while (i < m.size() && m[i] == '0') ++i;
  m.erase(0, i);
}

int cmpMag(const std::string& a, const std::string& b) {
  // Without leading zeros, a longer magnitude is larger; at equal length, byte comparison matches
  // numeric order.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string addMag(const std::string& a, const std::string& b) {
  std::string r;
  r.reserve(std::max(a.size(), b.size()) + 1);
  int carry = 0;
  // Runs one extra step while a carry remains, so "999" + "1" gives "1000".
  for (std::size_t i = 0; i < a.size() || i < b.size() || carry; ++i) {
    int s = carry;
    if (i < a.size()) s += a[a.size() - 1 - i] - '0';
    if (i < b.size()) s += b[b.size() - 1 - i] - '0';
    r.push_back(char('0' + s % 10));
    carry = s / 10;
  }
  std::string out(r.rbegin(), r.rend());
  stripLeading(out);
  return out;
}

// a - b for a >= b.
std::string subMag(const std::string& a, const std::string& b) {
  std::string r(a);
  int borrow = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    char& c = r[r.size() - 1 - i];
    // Digits of b beyond its length count as zero; a >= b guarantees no borrow is left at the end.
    int d = (c - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
    borrow = d < 0;
    c = char('0' + (d < 0 ? d + 10 : d));
  }
  stripLeading(r);
  return r;
}

std::string mulMag(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return "";
  // acc[k] accumulates the products for 10^k, least significant first; carries are settled only in
  // the final pass.
  std::vector<unsigned long long> acc(a.size() + b.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const unsigned long long x = static_cast<unsigned long long>(a[a.size() - 1 - i] - '0');
    if (x == 0) continue;
    for (std::size_t j = 0; j < b.size(); ++j)
      acc[i + j] += x * static_cast<unsigned long long>(b[b.size() - 1 - j] - '0');
    // Carry now and then so the sums never approach the word's limit.
    if (i % 100000 == 99999)
      for (std::size_t k = 0; k + 1 < acc.size(); ++k) { acc[k + 1] += acc[k] / 10; acc[k] %= 10; }
  }
  std::string r;
  unsigned long long carry = 0;
  for (unsigned long long v : acc) {
    v += carry;
    r.push_back(char('0' + v % 10));
    carry = v / 10;
  }
  while (carry) { r.push_back(char('0' + carry % 10)); carry /= 10; }
  std::string out(r.rbegin(), r.rend());
  stripLeading(out);
  return out;
}

// Schoolbook division of magnitudes; b is not zero.
void divModMag(const std::string& a, const std::string& b, std::string& q, std::string& r) {
  q.clear();
  r.clear();
  // Each dividend digit is brought down into r and b is subtracted at most nine times; skipping
  // leading zeros in r and q keeps both free of leading zeros, so cmpMag stays valid.
  for (char c : a) {
    if (!r.empty() || c != '0') r.push_back(c);
    int n = 0;
    while (cmpMag(r, b) >= 0) { r = subMag(r, b); ++n; }
    if (!q.empty() || n) q.push_back(char('0' + n));
  }
}

std::string withZeros(const std::string& m, int n) {
  // Zero stays "" rather than becoming a run of zeros.
  return m.empty() || n <= 0 ? m : m + std::string(static_cast<std::size_t>(n), '0');
}

Long toLong(const Decimal& d) {
  if (d.big) return {d.neg, d.digits.str(), d.scale};
  return {d.mant < 0, magOf(d.mant), d.scale};
}

// Back to the fast form whenever the mantissa can hold the value.
Decimal fromLong(Long l) {
  std::size_t cut = 0;
  // Trims only trailing zeros that lie after the point, so 1.2300 becomes 1.23 while 1200 keeps
  // its zeros.
  while (l.scale > 0 && cut < l.mag.size() && l.mag[l.mag.size() - 1 - cut] == '0') {
    ++cut;
    --l.scale;
  }
  l.mag.resize(l.mag.size() - cut);
  Decimal d;
  if (l.mag.empty()) return d;
  d.scale = l.scale;
  // Up to 36 digits fit the mantissa, so a result that shrinks returns to the fast form.
  if (static_cast<int>(l.mag.size()) <= kMaxDigits) {
    i128 m = 0;
    for (char c : l.mag) m = m * 10 + (c - '0');
    d.mant = l.neg ? -m : m;
    return d;
  }
  d.big = true;
  d.neg = l.neg;
  d.digits.set(std::move(l.mag));
  return d;
}

void alignLong(Long& a, Long& b) {
  if (a.scale < b.scale) { a.mag = withZeros(a.mag, b.scale - a.scale); a.scale = b.scale; }
  if (b.scale < a.scale) { b.mag = withZeros(b.mag, a.scale - b.scale); b.scale = a.scale; }
}

Long roundLong(Long a, int digits) {
  // Example: 12.345 ("12345", scale 3) to 1 digit gives k = 2; the kept digits are "123" and the
  // first dropped digit is '4', so no round-up, giving 12.3.
  if (a.scale <= digits) return a;
  const std::size_t k = static_cast<std::size_t>(a.scale - digits);
  a.scale = digits;
  // Every digit lies below the first dropped position, whose digit is therefore an implicit 0, so
  // the result rounds to zero.
  if (a.mag.size() < k) {
    a.mag.clear();  // below half a unit of the last kept decimal
    return a;
  }
  const bool up = a.mag[a.mag.size() - k] >= '5';
  a.mag.resize(a.mag.size() - k);
  stripLeading(a.mag);
  if (up) a.mag = addMag(a.mag, "1");
  return a;
}

Long addLong(Long a, Long b) {
  alignLong(a, b);
  Long r;
  r.scale = a.scale;
  // Equal signs add; otherwise the larger magnitude is reduced by the smaller and lends its sign,
  // and an exact cancel gives "".
  if (a.neg == b.neg) {
    r.neg = a.neg;
    r.mag = addMag(a.mag, b.mag);
  } else if (cmpMag(a.mag, b.mag) >= 0) {
    r.neg = a.neg;
    r.mag = subMag(a.mag, b.mag);
  } else {
    r.neg = b.neg;
    r.mag = subMag(b.mag, a.mag);
  }
  return r;
}

int cmpLong(Long a, Long b) {
  const bool za = a.mag.empty(), zb = b.mag.empty();
  // Signs decide first, with zero as sign 0, so magnitudes are compared only between values of the
  // same sign.
  const int sa = za ? 0 : a.neg ? -1 : 1, sb = zb ? 0 : b.neg ? -1 : 1;
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  alignLong(a, b);
  const int c = cmpMag(a.mag, b.mag);
  return sa < 0 ? -c : c;
}

}  // namespace

bool Decimal::parse(std::string_view s, Decimal& out) {
  out = Decimal{};
  std::size_t i = 0;
  bool neg = false;
  // At most one leading sign; "-", ".", and "+." fail below because no digit was seen.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) { neg = s[i] == '-'; ++i; }
  const std::size_t first = i;
  bool digits = false, point = false;
  int scale = 0, sig = 0;
  i128 m = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      if (point) ++scale;
      // Counts significant digits; leading zeros do not count, so "0012.50" has four.
      if (m != 0 || c != '0') ++sig;
      // Past 36 significant digits the mantissa stops growing, and the text is reread below as a
      // long value.
      if (sig <= kMaxDigits) m = m * 10 + (c - '0');
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  // Rebuilds the magnitude from the raw text minus the point; fromLong then trims trailing decimal
  // zeros and may still return a fast value.
  if (sig > kMaxDigits) {
    Long l;
    l.neg = neg;
    l.scale = scale;
    l.mag.reserve(s.size() - first);
    for (std::size_t j = first; j < s.size(); ++j)
      if (s[j] != '.') l.mag.push_back(s[j]);
    stripLeading(l.mag);
    out = fromLong(std::move(l));
    return true;
  }
  // The fast form keeps trailing decimal zeros as written: "-0012.50" becomes mantissa -1250 with
  // scale 2.
  out.mant = neg ? -m : m;
  out.scale = scale;
  return true;
}

Decimal Decimal::fromText(std::string_view s) {
  Decimal d;
  // parse may leave out partly filled, so a failure resets it to zero.
  if (!parse(s, d)) d = Decimal{};
  return d;
}

long double Decimal::toLongDouble() const {
  // Goes through the decimal text, so the conversion rounds only once, in strtold.
  return std::strtold(toString().c_str(), nullptr);
}

long long Decimal::toSaturatedInt() const {
  if (!big) {
    i128 m = mant;
    // Each division truncates toward zero, so -2.7 gives -2.
    for (int i = 0; i < scale && m != 0; ++i) m /= 10;
    if (m > LLONG_MAX) return LLONG_MAX;
    if (m < LLONG_MIN) return LLONG_MIN;
    return static_cast<long long>(m);
  }
  // A long value is far beyond the range unless nearly all its digits are decimals.
  const std::string& all = digits.str();
  const long whole = static_cast<long>(all.size()) - scale;
  if (whole <= 0) return 0;
  // LLONG_MAX has 19 digits, so more whole digits always saturate; exactly 19 are checked below.
  if (whole > 19) return neg ? LLONG_MIN : LLONG_MAX;
  i128 m = 0;
  for (long i = 0; i < whole; ++i) m = m * 10 + (all[static_cast<std::size_t>(i)] - '0');
  if (neg) m = -m;
  if (m > LLONG_MAX) return LLONG_MAX;
  if (m < LLONG_MIN) return LLONG_MIN;
  return static_cast<long long>(m);
}

namespace {

// Digits without trailing decimal zeros, written with their point.
std::string written(bool neg, const std::string& all, std::size_t sc) {
  std::string out = neg ? "-" : "";
  // Example: digits "5" with scale 3 gives "0.005"; with scale 1, "123" gives "12.3".
  if (sc == 0) return out + all;
  if (all.size() <= sc) return out + "0." + std::string(sc - all.size(), '0') + all;
  return out + all.substr(0, all.size() - sc) + "." + all.substr(all.size() - sc);
}

}  // namespace

std::string Decimal::toString() const {
  if (big) return written(neg, digits.str(), static_cast<std::size_t>(scale));
  i128 m = mant;
  int sc = scale;
  // Trailing decimal zeros are not printed.
  while (sc > 0 && m % 10 == 0) { m /= 10; --sc; }
  if (m == 0) return "0";
  // Beyond 60 decimals the 96-byte buffer could be too small, so the string path writes it.
  if (sc > 60) return written(m < 0, magOf(m), static_cast<std::size_t>(sc));
  const bool negative = m < 0;
  if (negative) m = -m;
  // Written from the end: digits, the point, leading zeros of a fraction.
  char buf[96];
  char* end = buf + sizeof buf;
  char* p = end;
  int written = 0;
  // Keeps writing zeros until every decimal and one whole digit exist: 5 with scale 3 yields
  // "0.005".
  while (m > 0 || written <= sc) {
    if (sc > 0 && written == sc) *--p = '.';
    *--p = char('0' + int(m % 10));
    m /= 10;
    ++written;
    if (m == 0 && written > sc) break;
  }
  if (negative) *--p = '-';
  return std::string(p, static_cast<std::size_t>(end - p));
}

namespace {

// The fast form rounded where it stands.
void roundInPlace(Decimal& a, int digits) {
  // pow10 of the dropped digits divides the mantissa with rounding; callers ensure that count is
  // at most 36.
  if (a.scale > digits) {
    a.mant = divRound(a.mant, pow10(a.scale - digits));
    a.scale = digits;
  }
  normaliseInPlace(a);
}

}  // namespace

Decimal roundTo(const Decimal& a, int digits) {
  // A big value already within `digits` decimals is returned unchanged, since rounding would not
  // alter it.
  if (a.big) return a.scale <= digits ? a : fromLong(roundLong(toLong(a), digits));
  // Dropping more than 36 digits would overflow pow10, so the digit-string rounding is used.
  if (a.scale - digits > kMaxDigits) return fromLong(roundLong(toLong(a), digits));
  Decimal r;
  r.mant = a.mant;
  r.scale = a.scale;
  roundInPlace(r, digits);
  return r;
}

Decimal shifted(const Decimal& a, int places) {
  Long l = toLong(a);
  if (places >= 0) {
    // Positive places first consume decimals, then append zeros: 1.25 shifted by 3 gives scale 0
    // and "1250".
    const int fromScale = places < l.scale ? places : l.scale;
    l.scale -= fromScale;
    l.mag = withZeros(l.mag, places - fromScale);
  } else {
    l.scale -= places;
  }
  // This path skips fromLong, so any trailing decimal zeros stay.
  if (!a.big && static_cast<int>(l.mag.size()) <= kMaxDigits) {
    Decimal d;
    for (char c : l.mag) d.mant = d.mant * 10 + (c - '0');
    if (l.neg) d.mant = -d.mant;
    d.scale = l.scale;
    return d;
  }
  return fromLong(std::move(l));
}

Decimal add(const Decimal& a, const Decimal& b, int precision) {
  i128 am, bm;
  int scale;
  // The fast path needs both operands aligned within 36 digits; otherwise the sum is computed
  // exactly as digits, then rounded.
  if (a.big || b.big || !align(a, b, am, bm, scale))
    return fromLong(roundLong(addLong(toLong(a), toLong(b)), precision));
  Decimal r;
  r.mant = am + bm;
  r.scale = scale;
  // When the scale exceeds the precision by more than 36, pow10 in roundInPlace would overflow, so
  // roundTo takes the digit path.
  if (scale - precision > kMaxDigits) return roundTo(r, precision);
  roundInPlace(r, precision);
  return r;
}

Decimal sub(const Decimal& a, const Decimal& b, int precision) {
  Decimal nb = b;
  // Negation flips the sign flag of a big value and the mantissa of a fast one.
  if (nb.big) nb.neg = !nb.neg; else nb.mant = -nb.mant;
  return add(a, nb, precision);
}

Decimal mul(const Decimal& a, const Decimal& b, int precision) {
  // When the digit counts together exceed 36, the product might not fit, so digit strings are
  // multiplied.
  if (a.big || b.big || digitCount(a.mant) + digitCount(b.mant) > kMaxDigits) {
    Long x = toLong(a), y = toLong(b);
    Long r{x.neg != y.neg, mulMag(x.mag, y.mag), x.scale + y.scale};
    return fromLong(roundLong(std::move(r), precision));
  }
  Decimal r;
  r.mant = a.mant * b.mant;
  r.scale = a.scale + b.scale;
  if (r.scale - precision > kMaxDigits) return roundTo(r, precision);
  roundInPlace(r, precision);
  return r;
}

bool div(const Decimal& a, const Decimal& b, int precision, Decimal& out) {
  if (b.isZero()) return false;
  // q = a.mant * 10^(b.scale + p) / (b.mant * 10^a.scale)
  int up = b.scale + precision;
  int down = a.scale;
  // Cancelling the common power keeps the scaled operands small. Example: 1.5 / 0.4 at precision 2
  // gives up 2 and down 0, so 1500 / 4 = 375, which is 3.75.
  int common = up < down ? up : down;
  up -= common;
  down -= common;
  if (a.big || b.big || digitCount(a.mant) + up > kMaxDigits ||
      digitCount(b.mant) + down > kMaxDigits) {
    Long x = toLong(a), y = toLong(b);
    const std::string num = withZeros(x.mag, up), den = withZeros(y.mag, down);
    Long q{x.neg != y.neg, "", precision};
    std::string rest;
    divModMag(num, den, q.mag, rest);
    // Rounds half away from zero: the quotient is incremented when twice the remainder reaches the
    // divisor.
    if (cmpMag(addMag(rest, rest), den) >= 0) q.mag = addMag(q.mag, "1");
    out = fromLong(std::move(q));
    return true;
  }
  Decimal r;
  r.mant = divRound(a.mant * pow10(up), b.mant * pow10(down));
  r.scale = precision;
  normaliseInPlace(r);
  out = std::move(r);
  return true;
}

Decimal mod(const Decimal& a, const Decimal& b, int precision) {
  // A zero divisor returns the dividend unchanged.
  if (b.isZero()) return a;
  i128 am, bm;
  int scale;
  if (a.big || b.big || !align(a, b, am, bm, scale)) {
    Long x = toLong(a), y = toLong(b);
    alignLong(x, y);
    Long r{x.neg, "", x.scale};  // sign follows the dividend
    std::string q;
    divModMag(x.mag, y.mag, q, r.mag);
    return fromLong(roundLong(std::move(r), precision));
  }
  Decimal r;
  // C++ % truncates, so -7 mod 3 is -1.
  r.mant = am % bm;  // sign follows the dividend
  r.scale = scale;
  return roundTo(r, precision);
}

int cmp(const Decimal& a, const Decimal& b) {
  i128 am, bm;
  int scale;
  // Alignment overflow or a big operand sends the comparison to cmpLong.
  if (a.big || b.big || !align(a, b, am, bm, scale)) return cmpLong(toLong(a), toLong(b));
  return am < bm ? -1 : am > bm ? 1 : 0;
}

}  // namespace mv::detail
