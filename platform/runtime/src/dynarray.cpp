// Element access on dynamic arrays: a<f,v,s>, stores, INS and DEL.
//
// Every operation that finds a field remembers where it started (FieldHint),
// and where the value and sub-value it found in it start (ElementHint), so a
// routine that walks fields 1..N, or one field's values or sub-values, in
// order pays for each byte once. Every store leaves behind only a hint it
// knows to be true for the new content: the start of the field it touched,
// whose prefix it never changes, and the start of the value (and sub-value)
// it stored into. The hints come from the Var through a HintLease.
#include <string>

#include "dynarray_scan.h"
#include "mv/var.h"

namespace mv {
namespace {

using detail::Span;

// The text a store writes. A value stored into itself is copied first, as
// its bytes are about to move.
struct StoredText {
  std::string copy;
  const std::string* text;
  StoredText(const Var& x, const Var* self)
      : copy(&x == self ? x.str() : std::string()), text(&x == self ? &copy : &x.str()) {}
  StoredText(const StoredText&) = delete;
  const std::string& operator*() const { return *text; }
};

// Positions after normalising: v == 0 with a sub-value position means value 1.
void normalise(long& v, long s) {
  if (v == 0 && s != 0) v = 1;
}

using detail::ElementHint;

// Where a walk to value v of field f (beginning at fieldPos) may start: the
// hinted value when it is this field's and not past v, else the field's first.
void valueStart(const ElementHint& h, long f, std::size_t fieldPos, long v, long& k, std::size_t& p) {
  k = 1;
  p = fieldPos;
  if (h.f == f && h.fieldPos == fieldPos && h.v >= 1 && h.v <= v) {
    k = h.v;
    p = h.valuePos;
  }
}

// The same for sub-value s of value v, which begins at valuePos.
void subStart(const ElementHint& h, long f, std::size_t fieldPos, long v, std::size_t valuePos, long s, long& k,
              std::size_t& p) {
  k = 1;
  p = valuePos;
  if (h.f == f && h.fieldPos == fieldPos && h.v == v && h.valuePos == valuePos && h.s >= 1 && h.s <= s) {
    k = h.s;
    p = h.subPos;
  }
}

// Remembers value v of field f at valuePos; the sub-value hint stays only
// when it belongs to that very value.
void holdValue(ElementHint& h, long f, std::size_t fieldPos, long v, std::size_t valuePos) {
  if (h.f != f || h.fieldPos != fieldPos || h.v != v || h.valuePos != valuePos) h.s = 0;
  h.f = f;
  h.fieldPos = fieldPos;
  h.v = v;
  h.valuePos = valuePos;
}

}  // namespace

Var Var::extract(long f, long v, long s) const {
  if (f < 1 || v < 0 || s < 0) return Var("");
  normalise(v, s);
  HintLease lease(*this, v != 0);
  detail::WalkHints& hints = *lease;
  ElementHint& element = hints.element;
  detail::FieldHint hint{hints.field, hints.fieldPos};
  Span fs;
  if (!hint.span(s_, f, fs)) return Var("");
  if (v == 0) return Var(std::string(detail::view(s_, fs)));
  long k;
  std::size_t p;
  valueStart(element, f, fs.b, v, k, p);
  Span vs;
  if (!detail::findElementFrom(s_, fs, kValueMark, v, k, p, vs)) return Var("");
  holdValue(element, f, fs.b, v, vs.b);
  if (s == 0) return Var(std::string(detail::view(s_, vs)));
  subStart(element, f, fs.b, v, vs.b, s, k, p);
  Span ss;
  if (!detail::findElementFrom(s_, vs, kSubValueMark, s, k, p, ss)) return Var("");
  element.s = s;
  element.subPos = ss.b;
  return Var(std::string(detail::view(s_, ss)));
}

namespace {

// Finds (creating marks as needed) the element a<f,v,s> names and hands its
// span to `edit`. Keeps the field hint true: the start of field f when f was
// named, the old hint when a field was appended (that only adds bytes at the
// end).
template <typename Edit>
void atElement(std::string& str, long& hintField, std::size_t& hintPos, ElementHint& element, long f, long v,
               long s, Edit edit) {
  detail::FieldHint hint{hintField, hintPos};
  Span fs;
  const long keptField = hintField;
  const std::size_t keptPos = hintPos;
  bool appendedField = false;
  normalise(v, s);
  if (f < 0) {
    fs = detail::appendElement(str, {0, str.size()}, kFieldMark);
    appendedField = true;
  } else if (f == 0) {
    f = 1;
  }
  if (f > 0 && v > 0) {
    // A value named by its number is found from the field's start, or from
    // the value the hint names, without looking for the field's end (fs.e
    // stays unknown): storing a field's values one after another then reads
    // each once, however many follow.
    fs.b = hint.reachStart(str, f);
  } else if (f > 0) {
    fs = hint.reach(str, f);
  }
  // The element hint holds what stays true after the edit, which changes
  // only the target's bytes and what follows them: the value reached by its
  // number, and its sub-value when a sub-value is the target. An append,
  // or an edit of a whole field, leaves none.
  ElementHint kept;
  Span target = fs;
  if (v != 0 && !appendedField) {
    if (v < 0) {
      target = detail::appendElement(str, fs, kValueMark);
    } else {
      long k;
      std::size_t p;
      valueStart(element, f, fs.b, v, k, p);
      target = detail::reachValueFrom(str, v, k, p);
      kept = element;
      holdValue(kept, f, fs.b, v, target.b);
    }
    if (s != 0) {
      if (s < 0 || kept.v == 0) {
        target = s < 0 ? detail::appendElement(str, target, kSubValueMark)
                       : detail::reachElement(str, target, kSubValueMark, s);
        kept = {};
      } else {
        long k;
        std::size_t p;
        subStart(kept, f, fs.b, v, target.b, s, k, p);
        target = detail::reachElementFrom(str, target, kSubValueMark, s, k, p);
        kept.s = s;
        kept.subPos = target.b;
      }
    } else {
      kept.s = 0;
    }
  } else if (v != 0) {
    target = v < 0 ? detail::appendElement(str, fs, kValueMark) : detail::reachElement(str, fs, kValueMark, v);
    if (s != 0) {
      target = s < 0 ? detail::appendElement(str, target, kSubValueMark)
                     : detail::reachElement(str, target, kSubValueMark, s);
    }
  }
  edit(target);
  element = kept;
  if (appendedField) {
    hintField = keptField;
    hintPos = keptPos;
  } else {
    hint.set(f, fs.b);
  }
}

}  // namespace

Var& Var::replace(long f, long v, long s, const Var& x) {
  ++changes_;
  if (f < 0 && v == 0 && s == 0 && &x != this) {
    // a<-1> = x, the common way to build a list: only bytes at the end
    // change, so the remembered field stays true.
    if (!s_.empty()) s_ += kFieldMark;
    s_ += x.str();
    assigned_ = true;
    remove_pos_ = 0;
    return *this;
  }
  const StoredText text(x, this);
  HintLease lease(*this, v != 0 || s != 0);
  detail::WalkHints& hints = *lease;
  atElement(s_, hints.field, hints.fieldPos, hints.element, f, v, s,
            [&](Span t) { s_.replace(t.b, t.size(), *text); });
  assigned_ = true;
  remove_pos_ = 0;
  return *this;
}

Var& Var::appendTo(long f, long v, long s, const Var& x) {
  ++changes_;
  const StoredText text(x, this);
  HintLease lease(*this, v != 0 || s != 0);
  detail::WalkHints& hints = *lease;
  atElement(s_, hints.field, hints.fieldPos, hints.element, f, v, s,
            [&](Span t) { s_.insert(t.e, *text); });
  hints.element = {};
  assigned_ = true;
  remove_pos_ = 0;
  return *this;
}

namespace {

// The level an (f, v, s) position names: its mark and the position at it.
struct Level {
  char mark;
  long n;
};

Level levelOf(long f, long v, long s) {
  if (s != 0) return {kSubValueMark, s};
  if (v != 0) return {kValueMark, v};
  return {kFieldMark, f};
}

}  // namespace

Var& Var::insert(long f, long v, long s, const Var& x) {
  ++changes_;
  normalise(v, s);
  const Level level = levelOf(f, v, s);
  // Appending, or inserting into an empty list or past its end, is a store.
  if (level.n < 0 || f < 0) return replace(f, v, s, x);
  const StoredText text(x, this);
  HintLease lease(*this, level.mark != kFieldMark);
  detail::WalkHints& hints = *lease;
  detail::FieldHint hint{hints.field, hints.fieldPos};
  if (f == 0) f = 1;
  long n = level.n == 0 ? 1 : level.n;
  Span parent, element;
  bool found;
  if (level.mark == kFieldMark) {
    found = !s_.empty() && hint.span(s_, n, element);
  } else {
    Span fs;
    bool haveField = hint.span(s_, f, fs);
    if (haveField && level.mark == kValueMark) {
      parent = fs;
    } else if (haveField && !detail::findElement(s_, fs, kValueMark, v, parent)) {
      haveField = false;
    }
    found = haveField && !parent.empty() && detail::findElement(s_, parent, level.mark, n, element);
  }
  if (!found) {
    const long fieldPos = level.mark == kFieldMark ? n : f;
    const long valuePos = level.mark == kValueMark ? n : v;
    const long subPos = level.mark == kSubValueMark ? n : s;
    lease.handOver();
    return replace(fieldPos, valuePos, subPos, x);
  }
  std::string piece = *text;
  piece += level.mark;
  // The insert lands at or after the start of the field the hint now names,
  // so the hint stays true.
  s_.insert(element.b, piece);
  assigned_ = true;
  remove_pos_ = 0;
  hints.element = {};
  return *this;
}

Var& Var::remove(long f, long v, long s) {
  if (f < 1 || v < 0 || s < 0) return *this;
  normalise(v, s);
  const Level level = levelOf(f, v, s);
  HintLease lease(*this, level.mark != kFieldMark);
  detail::WalkHints& hints = *lease;
  detail::FieldHint hint{hints.field, hints.fieldPos};
  Span fs;
  if (!hint.span(s_, f, fs)) return *this;
  Span parent{0, s_.size()};
  Span element = fs;
  if (level.mark != kFieldMark) {
    parent = fs;
    if (!detail::findElement(s_, parent, kValueMark, v, element)) return *this;
    if (level.mark == kSubValueMark) {
      parent = element;
      if (!detail::findElement(s_, parent, kSubValueMark, s, element)) return *this;
    }
  }
  ++changes_;
  if (element.e < parent.e) {
    s_.erase(element.b, element.size() + 1);  // with the mark after it
  } else if (element.b > parent.b) {
    s_.erase(element.b - 1, element.size() + 1);  // the last one: with the mark before
  } else {
    s_.erase(element.b, element.size());  // the only one
  }
  remove_pos_ = 0;
  hints.element = {};
  // What stays true: field f still starts at fs.b unless the field itself
  // went as the last of several, taking the mark before it.
  const bool fieldGone = level.mark == kFieldMark && element.b > parent.b &&
                         element.e == parent.e;
  if (fieldGone) {
    hint.drop();
  } else {
    hint.set(f, fs.b);
  }
  return *this;
}

}  // namespace mv
