// LOCATE and FIND: searching a list held in a dynamic array.
#include <cstring>
#include <string_view>

#include "decimal.h"
#include "dynarray_scan.h"
#include "mv/var.h"

namespace mv {
namespace {

using detail::Span;

int bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::size_t digitRun(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  return n;
}

// Two digit strings by their value, of any length.
int digitsByValue(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return bytes(a, b);
}

}  // namespace

namespace detail {

// Right-justified order. Numbers compare by value. Keys that begin with a
// number ("10>FILE>REC") compare by that number first and then by the rest,
// so that such keys sort by their leading position; padding them on the left
// would put "999>..." before "1>...". Other text compares as if padded on the
// left: the shorter first, then byte by byte.
int compareRight(std::string_view a, std::string_view b) {
  Decimal x, y;
  if (!a.empty() && !b.empty() && Decimal::parse(a, x) && Decimal::parse(b, y)) {
    return cmp(x, y);
  }
  const std::size_t na = digitRun(a), nb = digitRun(b);
  if (na > 0 && nb > 0) {
    if (int c = digitsByValue(a.substr(0, na), b.substr(0, nb))) return c;
    if (int c = bytes(a.substr(na), b.substr(nb))) return c;
    return bytes(a, b);
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return bytes(a, b);
}

}  // namespace detail

namespace {

enum class Order { None, AscLeft, AscRight, DescLeft, DescRight };

Order orderOf(std::string_view order) {
  if (order == "AL") return Order::AscLeft;
  if (order == "AR") return Order::AscRight;
  if (order == "DL") return Order::DescLeft;
  if (order == "DR") return Order::DescRight;
  return Order::None;
}

// True when `x` belongs before `element` in a list kept in this order.
bool goesBefore(Order order, std::string_view x, std::string_view element) {
  switch (order) {
    case Order::AscLeft: return bytes(x, element) < 0;
    case Order::AscRight: return detail::compareRight(x, element) < 0;
    case Order::DescLeft: return bytes(x, element) > 0;
    case Order::DescRight: return detail::compareRight(x, element) > 0;
    case Order::None: break;
  }
  return false;
}

}  // namespace

bool Var::locate(const Var& x, long& pos, long f, long v, std::string_view order) const {
  // The list: the fields, the values of field f, or the sub-values of a<f,v>.
  Span list{0, s_.size()};
  char mark = kFieldMark;
  if (f > 0) {
    HintLease lease(*this, false);  // the values are searched from the field's start
    detail::WalkHints& hints = *lease;
    detail::FieldHint hint{hints.field, hints.fieldPos};
    mark = kValueMark;
    if (!hint.span(s_, f, list)) {
      list = {0, 0};
    } else if (v > 0) {
      mark = kSubValueMark;
      if (!detail::findElement(s_, list, kValueMark, v, list)) list = {0, 0};
    }
  }
  const Order ord = orderOf(order);
  const std::string_view want = x.str();
  long i = 1;
  // An empty list holds no elements: not found, position 1.
  if (!list.empty()) {
    std::size_t p = list.b;
    for (;; ++i) {
      const std::size_t q = detail::nextMark(s_, p, list.e, mark);
      const std::string_view element(s_.data() + p, q - p);
      if (element == want) {
        pos = i;
        return true;
      }
      if (goesBefore(ord, want, element)) {
        pos = i;
        return false;
      }
      if (q == list.e) break;
      p = q + 1;
    }
    ++i;
  }
  pos = i;
  return false;
}

bool Var::find(const Var& x, long& f, long& v, long& s) const {
  f = v = s = 0;
  if (s_.empty()) return false;  // no elements at all
  const std::string_view want = x.str();
  const std::size_t n = s_.size();
  long fi = 1, vi = 1, si = 1;
  std::size_t p = 0;
  for (;;) {
    // The sub-value starting at p runs to the next mark of any level.
    std::size_t q = p;
    while (q < n && s_[q] != kFieldMark && s_[q] != kValueMark && s_[q] != kSubValueMark) ++q;
    if (std::string_view(s_.data() + p, q - p) == want) {
      f = fi;
      v = vi;
      s = si;
      return true;
    }
    if (q == n) break;
    if (s_[q] == kFieldMark) {
      ++fi;
      vi = si = 1;
    } else if (s_[q] == kValueMark) {
      ++vi;
      si = 1;
    } else {
      ++si;
    }
    p = q + 1;
  }
  return false;
}

}  // namespace mv
