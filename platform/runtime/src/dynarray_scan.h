// Byte-level walking of dynamic arrays, shared by the element operations,
// LOCATE and FIND. A Span is a half-open range of the string; the elements
// of a span at one level are separated by that level's mark.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "mv/var.h"

namespace mv::detail {

struct Span {
  std::size_t b = 0, e = 0;
  std::size_t size() const { return e - b; }
  bool empty() const { return b == e; }
};

inline std::string_view view(const std::string& s, Span sp) {
  return std::string_view(s.data() + sp.b, sp.size());
}

// The position of the first `mark` in [from, limit), or limit.
inline std::size_t nextMark(const std::string& s, std::size_t from, std::size_t limit,
                            char mark) {
  if (from >= limit) return limit;
  const void* p = std::memchr(s.data() + from, mark, limit - from);
  return p ? static_cast<std::size_t>(static_cast<const char*>(p) - s.data()) : limit;
}

// Element n (n >= 1) of `seg`. False when the span has fewer elements; an
// empty span holds one empty element.
inline bool findElement(const std::string& s, Span seg, char mark, long n, Span& out) {
  std::size_t p = seg.b;
  for (long k = 1; k < n; ++k) {
    std::size_t q = nextMark(s, p, seg.e, mark);
    if (q == seg.e) return false;
    p = q + 1;
  }
  out = {p, nextMark(s, p, seg.e, mark)};
  return true;
}

// Element n (n >= 1) of `seg`, as findElement, the walk starting at element
// `k` (k <= n) that begins at `p`.
inline bool findElementFrom(const std::string& s, Span seg, char mark, long n, long k, std::size_t p,
                            Span& out) {
  for (; k < n; ++k) {
    std::size_t q = nextMark(s, p, seg.e, mark);
    if (q == seg.e) return false;
    p = q + 1;
  }
  out = {p, nextMark(s, p, seg.e, mark)};
  return true;
}

// The first value mark or field mark at or after `from`, or the end: where
// the value that `from` lies in ends, found without knowing where its field
// ends. The search widens step by step, so it reads about as far as the
// first of the two marks, never on to a value mark fields further on.
inline std::size_t valueEnd(const std::string& s, std::size_t from) {
  for (std::size_t width = 64; from < s.size(); width *= 2) {
    const std::size_t limit = s.size() - from > width ? from + width : s.size();
    const std::size_t value = nextMark(s, from, limit, kValueMark);
    const std::size_t field = nextMark(s, from, value, kFieldMark);
    if (field < value) return field;
    if (value < limit) return value;
    from = limit;
  }
  return s.size();
}

// Value n (n >= 1) of the field that begins at or before `p`, adding the
// value marks needed to reach it; the walk starts at value k (k <= n), which
// begins at `p`. The field's end is found only when the walk reaches it.
inline Span reachValueFrom(std::string& s, long n, long k, std::size_t p) {
  for (; k < n; ++k) {
    const std::size_t q = valueEnd(s, p);
    if (q == s.size() || s[q] != kValueMark) {
      const std::size_t missing = static_cast<std::size_t>(n - k);
      s.insert(q, missing, kValueMark);
      p = q + missing;
      return {p, p};
    }
    p = q + 1;
  }
  return {p, valueEnd(s, p)};
}

// Element n (n >= 1) of `seg`, adding the marks needed to reach it; the
// walk starts at element `k` (k <= n), which begins at `p`.
inline Span reachElementFrom(std::string& s, Span seg, char mark, long n, long k, std::size_t p) {
  for (; k < n; ++k) {
    std::size_t q = nextMark(s, p, seg.e, mark);
    if (q == seg.e) {
      const std::size_t missing = static_cast<std::size_t>(n - k);
      s.insert(seg.e, missing, mark);
      p = seg.e + missing;
      return {p, p};
    }
    p = q + 1;
  }
  return {p, nextMark(s, p, seg.e, mark)};
}

inline Span reachElement(std::string& s, Span seg, char mark, long n) {
  return reachElementFrom(s, seg, mark, n, 1, seg.b);
}

// A new last element of `seg` (position -1). An empty span takes the value
// alone, without a leading mark.
inline Span appendElement(std::string& s, Span seg, char mark) {
  if (seg.empty()) return seg;
  s.insert(seg.e, 1, mark);
  return {seg.e + 1, seg.e + 1};
}

// Field positions with a remembered (field, start) pair, so that walking the
// fields in order never rescans the ones already passed. The hint is valid
// while the bytes before `pos` are unchanged.
struct FieldHint {
  long& field;
  std::size_t& pos;

  // Start of field f (f >= 1). False when the array has fewer fields; the
  // hint then holds the last field and `start` its start.
  bool start(const std::string& s, long f, std::size_t& at) {
    long k = 1;
    std::size_t p = 0;
    if (field >= 1 && field <= f) {
      k = field;
      p = pos;
    } else if (field > f && field - f < f) {
      // Closer to the hint than to the start: walk back.
      k = field;
      p = pos;
      while (k > f) {
        // The field mark that ends field k-1 sits at p-1.
        const void* q = p >= 2 ? memrchr(s.data(), kFieldMark, p - 1) : nullptr;
        p = q ? static_cast<std::size_t>(static_cast<const char*>(q) - s.data()) + 1 : 0;
        --k;
      }
    }
    while (k < f) {
      std::size_t q = nextMark(s, p, s.size(), kFieldMark);
      if (q == s.size()) {
        field = k;
        pos = p;
        at = p;
        return false;
      }
      p = q + 1;
      ++k;
    }
    field = f;
    pos = p;
    at = p;
    return true;
  }

  bool span(const std::string& s, long f, Span& out) {
    std::size_t b;
    if (!start(s, f, b)) return false;
    out = {b, nextMark(s, b, s.size(), kFieldMark)};
    return true;
  }

  // The start of field f, adding the field marks needed to reach it.
  std::size_t reachStart(std::string& s, long f) {
    std::size_t b;
    if (start(s, f, b)) return b;
    s.append(static_cast<std::size_t>(f - field), kFieldMark);
    field = f;
    pos = s.size();
    return s.size();
  }

  // Field f, adding the field marks needed to reach it.
  Span reach(std::string& s, long f) {
    Span sp;
    if (span(s, f, sp)) return sp;
    // The hint now names the last field; pad after it.
    const std::size_t missing = static_cast<std::size_t>(f - field);
    s.append(missing, kFieldMark);
    field = f;
    pos = s.size();
    return {s.size(), s.size()};
  }

  void set(long f, std::size_t p) { field = f; pos = p; }
  void drop() { field = 0; pos = 0; }
};

}  // namespace mv::detail

namespace mv {

// The hints one operation on a Var walks from and leaves behind. A Var
// without a block keeps the field it last found inline, which serves a walk
// of the fields of any text up to 64 KiB. The block is made for a walk of
// values or sub-values once the text reaches kHintedLength: below it such a
// walk rereads at most a cache line, and the block would double what the
// text holds. A text too long for the inline field makes it for any walk.
class Var::HintLease {
 public:
  static constexpr std::size_t kHintedLength = 64;
  static constexpr std::size_t kInlineLimit = 0xFFFF;

  // `elements`: the operation names a value or sub-value.
  HintLease(const Var& v, bool elements) : v_(v) {
    if (!v.hints_ && v.s_.size() >= kHintedLength && (elements || v.s_.size() > kInlineLimit)) {
      v.hints_ = std::make_unique<detail::WalkHints>();
      v.hints_->field = v.near_field_;
      v.hints_->fieldPos = v.near_pos_;
      v.near_field_ = v.near_pos_ = 0;
    }
    if (v.hints_) {
      hints_ = v.hints_.get();
    } else {
      hints_ = new (&scratch_) detail::WalkHints{};
      scratch_.field = v.near_field_;
      scratch_.fieldPos = v.near_pos_;
      own_ = true;
    }
  }
  HintLease(const HintLease&) = delete;
  HintLease& operator=(const HintLease&) = delete;
  // The field the operation found stays with the Var inline when it fits
  // there; one that does not is dropped.
  ~HintLease() {
    if (!own_) return;
    const bool fits =
        scratch_.field > 0 && static_cast<std::size_t>(scratch_.field) <= kInlineLimit && scratch_.fieldPos <= kInlineLimit;
    v_.near_field_ = fits ? static_cast<std::uint16_t>(scratch_.field) : 0;
    v_.near_pos_ = fits ? static_cast<std::uint16_t>(scratch_.fieldPos) : 0;
  }

  detail::WalkHints& operator*() const { return *hints_; }

  // The operation hands over to another, which leaves its own hints: what
  // this one found may no longer be true after it, so it is not kept.
  void handOver() { own_ = false; }

 private:
  const Var& v_;
  bool own_ = false;
  detail::WalkHints* hints_ = nullptr;
  // Made only when the Var has no block: most walks use the block.
  union {
    detail::WalkHints scratch_;
  };
};

}  // namespace mv
