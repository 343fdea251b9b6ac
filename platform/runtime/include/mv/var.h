// One MultiValue value: a byte string that may be read as a number or as a
// dynamic array. Arithmetic is decimal so that what a routine computes is what
// a reader of its description expects ("0.1" + "0.2" is "0.3").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mv {

// Marks, highest level first.
inline constexpr char kSegmentMark = '\xFF';   // 255
inline constexpr char kFieldMark = '\xFE';     // 254 FM
inline constexpr char kValueMark = '\xFD';     // 253 VM
inline constexpr char kSubValueMark = '\xFC';  // 252 SM
inline constexpr char kTextMark = '\xFB';      // 251 TM
inline constexpr char kMark250 = '\xFA';       // 250, below TM (LOWER of a TM)

namespace detail {
// Where the last value (and sub-value of it) found or stored in a field of a
// Var begins, so that reading or storing a field's values or sub-values one
// after another by their numbers costs the field's length, not its square
// (dynarray.cpp). True while the bytes before those positions are as they
// were; every change of the Var keeps it true or drops it.
struct ElementHint {
  long f = 0;  // the field, which begins at fieldPos
  std::size_t fieldPos = 0;
  long v = 0;  // its value v begins at valuePos (0: none known)
  std::size_t valuePos = 0;
  long s = 0;  // that value's sub-value s begins at subPos (0: none known)
  std::size_t subPos = 0;
};

// What a Var remembers of its last walk: the last field found (its number
// and where it begins) and the last value and sub-value in it. Held apart
// from the Var, and only by one whose values have been walked in a text long
// enough for that to matter (or whose text is too long for the field it
// keeps inline), so that the many values a routine handles stay small.
struct WalkHints {
  long field = 0;
  std::size_t fieldPos = 0;
  ElementHint element;
};
}  // namespace detail

class Var {
 public:
  Var() = default;  // unassigned; reads as ""
  Var(const char* s) : s_(s ? s : ""), assigned_(true) {}
  Var(std::string s) : s_(std::move(s)), assigned_(true) {}
  Var(std::string_view s) : s_(s), assigned_(true) {}
  Var(int n) : s_(std::to_string(n)), assigned_(true) {}
  Var(long n) : s_(std::to_string(n)), assigned_(true) {}
  Var(long long n) : s_(std::to_string(n)), assigned_(true) {}
  Var(unsigned n) : s_(std::to_string(n)), assigned_(true) {}
  Var(unsigned long n) : s_(std::to_string(n)), assigned_(true) {}
  Var(char c) : s_(1, c), assigned_(true) {}
  Var(bool b) : s_(b ? "1" : "0"), assigned_(true) {}
  Var(double) = delete;  // binary fractions have no place here: pass text

  // A copy remembers nothing of the original's walks. A move hands them
  // over with the very bytes they describe; the Var moved from keeps none.
  Var(const Var& o) : s_(o.s_), assigned_(o.assigned_) {}
  Var(Var&& o) noexcept
      : s_(std::move(o.s_)), remove_pos_(0), hints_(std::move(o.hints_)), assigned_(o.assigned_),
        near_field_(o.near_field_), near_pos_(o.near_pos_) {
    o.near_field_ = o.near_pos_ = 0;
    ++o.changes_;
  }
  Var& operator=(const Var& o) {
    if (this != &o) { s_ = o.s_; assigned_ = o.assigned_; touched(); }
    return *this;
  }
  Var& operator=(Var&& o) noexcept {
    s_ = std::move(o.s_); assigned_ = o.assigned_; touched();
    if (this != &o) {
      near_field_ = o.near_field_;
      near_pos_ = o.near_pos_;
      o.near_field_ = o.near_pos_ = 0;
      // Ours, just cleared, goes to the other side: it describes nothing
      // there either.
      if (o.hints_) hints_.swap(o.hints_);
      ++o.changes_;
    }
    return *this;
  }

  // ---- value ---------------------------------------------------------------
  bool assigned() const { return assigned_; }
  void unassign() { s_.clear(); assigned_ = false; touched(); }
  const std::string& str() const { return s_; }
  // Mutable access; any change through it must be followed by touched().
  std::string& raw() { assigned_ = true; ++changes_; return s_; }
  std::size_t len() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  explicit operator bool() const { return truth(); }
  // "" and numeric zero are false; everything else is true.
  bool truth() const;
  // NUM(): "" counts as numeric; sign, digits, optional point and decimals.
  bool isNum() const;
  // A number in the strict sense: NUM and not "".
  bool isNumeric() const { return !s_.empty() && isNum(); }
  long long toInt() const;  // integer part (truncated); non-numeric is 0
  // Drops the per-variable caches (REMOVE pointer, extraction hint).
  void touched() {
    remove_pos_ = 0;
    if (hints_) *hints_ = {};  // kept for the next walk, not freed
    near_field_ = near_pos_ = 0;
    ++changes_;
  }
  // Counts the changes of this variable: every way to change its text moves
  // it on, so a place remembered in the text outside it holds while the
  // count is the one it was remembered at, whatever the change kept (its
  // length, the marks around the place). A copy starts its own count.
  std::uint64_t changes() const { return changes_; }

  // ---- comparison: numeric when both sides are numeric, else byte-wise ----
  friend int compare(const Var& a, const Var& b);
  friend bool operator==(const Var& a, const Var& b) { return compare(a, b) == 0; }
  friend bool operator!=(const Var& a, const Var& b) { return compare(a, b) != 0; }
  friend bool operator<(const Var& a, const Var& b) { return compare(a, b) < 0; }
  friend bool operator<=(const Var& a, const Var& b) { return compare(a, b) <= 0; }
  friend bool operator>(const Var& a, const Var& b) { return compare(a, b) > 0; }
  friend bool operator>=(const Var& a, const Var& b) { return compare(a, b) >= 0; }

  // ---- arithmetic (decimal, at the process's PRECISION) --------------------
  friend Var operator+(const Var& a, const Var& b);
  friend Var operator-(const Var& a, const Var& b);
  friend Var operator*(const Var& a, const Var& b);
  friend Var operator/(const Var& a, const Var& b);
  friend Var operator%(const Var& a, const Var& b);  // MOD
  Var operator-() const;
  Var& operator+=(const Var& b) { return *this = *this + b; }
  Var& operator-=(const Var& b) { return *this = *this - b; }
  Var& operator*=(const Var& b) { return *this = *this * b; }
  Var& operator/=(const Var& b) { return *this = *this / b; }

  // ---- concatenation (":") ----------------------------------------------------
  Var& cat(const Var& b) { s_ += b.s_; assigned_ = true; ++changes_; return *this; }
  Var& cat(std::string_view b) { s_ += b; assigned_ = true; ++changes_; return *this; }
  Var& cat(char c) { s_ += c; assigned_ = true; ++changes_; return *this; }

  // ---- dynamic arrays (dynarray.cpp and its neighbours) ---------------------
  // Positions count from 1; 0 for v or s means "the whole field/value".
  // Extracting a field below 1 or beyond the end gives "".
  Var extract(long f, long v = 0, long s = 0) const;  // a<f,v,s>
  // a<f,v,s> = x, creating the marks needed to reach the position. -1 at a
  // level appends there; an empty target takes x alone, with no leading mark.
  // Field 0 is taken as field 1.
  Var& replace(long f, long v, long s, const Var& x);
  Var& replace(long f, const Var& x) { return replace(f, 0, 0, x); }
  Var& replace(long f, long v, const Var& x) { return replace(f, v, 0, x); }
  // a<f,v,s> := x: concatenates onto the element without a new mark.
  Var& appendTo(long f, long v, long s, const Var& x);
  // INS x BEFORE a<f,v,s>: existing elements move down; into an empty list
  // or past its end it stores like replace.
  Var& insert(long f, long v, long s, const Var& x);
  Var& insert(long f, const Var& x) { return insert(f, 0, 0, x); }
  Var& insert(long f, long v, const Var& x) { return insert(f, v, 0, x); }
  // DEL a<f,v,s>: the element and one mark; no change when it is not there.
  Var& remove(long f, long v = 0, long s = 0);
  // LOCATE x IN a<f,v> [BY order] SETTING pos. f == 0 searches the fields.
  // order: "" (none), "AL", "AR", "DL", "DR" (any other text: none). Found:
  // the position of the element equal to x. Not found: where x belongs, the
  // end of the list (count + 1; 1 for "") when unordered.
  bool locate(const Var& x, long& pos, long f = 0, long v = 0,
              std::string_view order = "") const;
  // FIND x IN a SETTING f,v,s: the first sub-value equal to x; 0,0,0 if none.
  bool find(const Var& x, long& f, long& v, long& s) const;
  // Delimiters are taken literally, of any length; occurrences never overlap.
  long dcount(std::string_view delim) const;    // DCOUNT: "" has 0
  long count(std::string_view sub) const;       // COUNT
  long index(std::string_view sub, long occurrence) const;  // INDEX: 0 if absent
  // FIELD: `count` fields from `start` with the delimiters between them;
  // fewer when the text ends. A count below 1 is taken as 1.
  Var field(std::string_view delim, long start, long count = 1) const;
  // FIELDSTORE: `count` fields from `start` replaced by x as it stands; a
  // start beyond the end is reached with delimiters.
  Var& fieldStore(std::string_view delim, long start, long count, const Var& x);
  Var substr(long start, long length) const;   // s[start,len]
  Var substr(long start) const;                // s[start, rest]
  // s[start,len] = x; a start beyond the end is reached with blanks.
  Var& substrStore(long start, long length, const Var& x);
  // CHANGE / EREPLACE: occurrences 0 = all, from the start-th occurrence.
  Var change(std::string_view from, std::string_view to, long occurrences = 0,
             long start = 1) const;
  // CONVERT: characters of `from` without a counterpart in `to` are deleted.
  Var convert(std::string_view from, std::string_view to) const;
  Var trim() const;  // outer blanks removed, inner runs of blanks made one
  Var trimFront() const;
  Var trimBack() const;
  // Every mark one level up / down over 255..250: RAISE(LOWER(x)) is x for
  // any x without char 250.
  Var raise() const;
  Var lower() const;
  // FOLD: pieces of at most `width` separated by FM, broken at a blank that
  // is dropped; only a word longer than `width` is cut inside.
  Var fold(long width) const;
  // REMOVE x FROM a SETTING code: code 0 at the end, else the mark that
  // followed (1=255, 2=FM, 3=VM, 4=SM, 5=TM, 6=250).
  Var removeNext(int& code);
  void resetRemove() { remove_pos_ = 0; }
  Var upcase() const;    // ASCII letters only
  Var downcase() const;
  Var quote() const;   // "x"
  Var squote() const;  // 'x'
  bool matches(const Var& pattern) const;  // MATCHES (pattern.cpp)

 private:
  class HintLease;  // the hints one operation walks from (dynarray_scan.h)

  std::string s_;
  std::uint64_t changes_ = 0;
  // REMOVE pointer, and the last field, value and sub-value found, so that
  // walks and in-order extraction cost O(N) in all. Every change of the
  // text keeps the hints true or clears them.
  std::size_t remove_pos_ = 0;
  mutable std::unique_ptr<detail::WalkHints> hints_;
  bool assigned_ = false;
  // A Var without the block remembers the last field found here, in what
  // would otherwise be padding, so that reading a short record's fields in
  // order neither walks from its start each time nor makes a block.
  mutable std::uint16_t near_field_ = 0;
  mutable std::uint16_t near_pos_ = 0;
  friend struct VarAccess;
};

// Every value of every record a routine holds is a Var: its size is paid
// many times over.
static_assert(sizeof(Var) <= 64, "a Var must stay within 64 bytes");

// Concatenation of any number of values: cat(a, FM, b).
template <typename... Ts>
Var cat(const Var& first, const Ts&... rest) {
  Var r = first;
  (r.cat(Var(rest)), ...);
  return r;
}

inline const Var FM{std::string(1, kFieldMark)};
inline const Var VM{std::string(1, kValueMark)};
inline const Var SM{std::string(1, kSubValueMark)};
inline const Var TM{std::string(1, kTextMark)};

Var space(long n);                   // SPACE
Var str(const Var& s, long n);       // STR
Var num(const Var& v);               // NUM as "1"/"0"

// PRECISION of this process (decimals kept by arithmetic); 6 from the start,
// and every routine's prologue sets 6 again unless RUNNING.IN.KESTA is set.
int precision();
void setPrecision(int digits);

}  // namespace mv
