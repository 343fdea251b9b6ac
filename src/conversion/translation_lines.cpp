// The CUSTOM translation: each mapping line fetches a value (a field of the
// host record, delimited fields or a substring of the line), runs it
// through its conversion functions, its format mask and its user routine,
// all on COMI, and places it into the output record or line.
//
// Lines publish their name, type and finished value in the conversion slots
// 25 to 27 as they go, so a CALC of line n sees the values of lines 1..n-1.
// The loop always runs to the last line: after an error, later lines run no
// pass but still go through placing (a host-record field is still resolved
// and an invalid one replaces the pending error).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/parsed_mapping.h"
#include "conversion/translation.h"
#include "mv/calls.h"
#include "mv/fmt.h"

namespace nuv::conversion {
namespace {

long toLong(const mv::Var& v) { return static_cast<long>(v.toInt()); }

// Eight bytes at a time, as the values are read for every line: the top
// bit of each byte of `w` that is zero, and nothing else.
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL, kOnes = 0x0101010101010101ULL;
std::uint64_t zeroBytes(std::uint64_t w) { return ~(((w & kLow7) + kLow7) | w | kLow7); }
std::uint64_t word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// No mark from 250 up and no CR or LF: the escaped form is the value itself.
bool plainText(const mv::Var& v) {
  static_assert(static_cast<unsigned char>(mv::kMark250) == 0xFA);
  const std::string& s = v.str();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    const std::uint64_t w = word(s.data() + i);
    // From 0xFA up: the top bit set and the low seven bits, plus 6, reach it.
    const std::uint64_t high = ((w & kLow7) + 0x06 * kOnes) & w & ~kLow7;
    if (high | zeroBytes(w ^ ('\r' * kOnes)) | zeroBytes(w ^ ('\n' * kOnes))) return false;
  }
  for (; i < s.size(); ++i) {
    const char ch = s[i];
    if (static_cast<unsigned char>(ch) >= static_cast<unsigned char>(mv::kMark250) || ch == '\r' || ch == '\n')
      return false;
  }
  return true;
}

// How often `d` occurs in `s`.
long countOf(const std::string& s, char d) {
  const std::uint64_t pattern = static_cast<unsigned char>(d) * kOnes;
  long n = 0;
  std::size_t i = 0;
  // The top bits of the matching bytes, moved down and summed into the top
  // byte by one multiply (at most 8, so no byte overflows).
  for (; i + 8 <= s.size(); i += 8)
    n += static_cast<long>(((zeroBytes(word(s.data() + i) ^ pattern) >> 7) * kOnes) >> 56);
  for (; i < s.size(); ++i) n += s[i] == d;
  return n;
}

// Value n of a conversion slot list, stored as replace(1, n, x) stores it.
//
// The lines fill the lists in order, so value n is the list's last value or
// the one after it, and the stores are kept in a copy of the list (the
// shadow) that reaches the list itself only when someone could look: before
// any routine is called (flush) and at the end of the translation. Until
// then nothing but this translation runs, so the list cannot change under
// it; after a call, the next store first checks, by one compare, that the
// routine left the list as it was. A list changed by someone else, or a
// store anywhere else, goes through replace from then on.
//
// The names and types are the mapping's own, the same for every input: a
// list given them all joined (`own`) keeps no shadow while the lines store
// them in order (storeOwn), only how far they have come, and reaches the
// list as the prefix of the joined text.
class SlotList {
 public:
  SlotList(mv::Var& list, bool eager, const ParsedMapping::JoinedValues* own = nullptr)
      : list_(list), shadow_(list.str()), known_(list.str().empty()), eager_(eager), own_(known_ ? own : nullptr) {
    // Room for a usual mapping's lines, so that the appends seldom move it.
    if (known_ && !own_) shadow_.reserve(kRoom);
  }

  // Value n of the joined values as value n: the mapping line n's own.
  void storeOwn(long n, const mv::Var& x) {
    if (own_) {
      if (dirty_) {
        const std::string& now = list_.str();
        known_ = now.size() == ownEnd_ && now.compare(0, ownEnd_, own_->all, 0, ownEnd_) == 0;
        dirty_ = false;
      }
      if (known_ && (n == values_ || n == values_ + 1)) {
        values_ = n;
        ownEnd_ = own_->ends[static_cast<std::size_t>(n - 1)];
        pending_ = true;
        if (eager_) flush();
        return;
      }
      // Anything else goes on from the shadow the stores would have built.
      shadow_.assign(own_->all, 0, ownEnd_);
      lastStart_ = values_ > 1 ? own_->ends[static_cast<std::size_t>(values_ - 2)] + 1 : 0;
      own_ = nullptr;
    }
    store(n, x, true);
  }

  // `plain`: the caller knows x holds no value mark or higher.
  void store(long n, const mv::Var& x, bool plain = false) {
    const std::string& text = x.str();
    if (known_ && dirty_) {
      known_ = list_.str() == shadow_;
      dirty_ = false;
    }
    if (known_ && (n == values_ || n == values_ + 1) && (plain || !holdsListMark(text))) {
      if (n > values_) {
        shadow_ += mv::kValueMark;
        lastStart_ = shadow_.size();
        ++values_;
      } else {
        shadow_.resize(lastStart_);
      }
      shadow_ += text;
      pending_ = true;
      if (eager_) flush();
      return;
    }
    flush();
    known_ = false;
    list_.replace(1, n, x);
  }

  // Before a call out and at the end: the list as stored so far.
  void flush() {
    if (pending_) {
      if (own_)
        list_.raw().assign(own_->all, 0, ownEnd_);
      else
        list_.raw() = shadow_;
      list_.touched();
      pending_ = false;
    }
    dirty_ = true;
  }

 private:
  // A value holding a value mark or a higher one would change the count.
  static bool holdsListMark(const std::string& text) {
    for (const char ch : text)
      if (static_cast<unsigned char>(ch) >= static_cast<unsigned char>(mv::kValueMark)) return true;
    return false;
  }
  static constexpr std::size_t kRoom = 256;
  mv::Var& list_;
  std::string shadow_;
  bool known_;
  bool eager_;           // tracing: every trace line may look
  bool pending_ = false;  // stores not yet in the list
  bool dirty_ = false;    // a routine has run since the list was last seen
  long values_ = 1;       // an empty list holds one empty value
  std::size_t lastStart_ = 0;
  const ParsedMapping::JoinedValues* own_;  // while storeOwn keeps to it
  std::size_t ownEnd_ = 0;                  // the list: own_->all up to here
};

struct Line {
  long n = 0;
  const MappingLine& m;
  mv::Var value;
};

struct Custom {
  Translation& t;
  const ParsedMapping& map;
  mv::Var inDelim, outDelim;  // as the delimiter words give them
  SlotList names{t.C.NUV_NUV_CONVERSION_FIELD_NAMES, t.tracing, map.ownLists ? &map.names : nullptr};
  SlotList types{t.C.NUV_NUV_CONVERSION_FIELD_TYPES, t.tracing, map.ownLists ? &map.types : nullptr};
  SlotList values{t.C.NUV_NUV_CONVERSION_FIELD_VALUES, t.tracing};

  // The fields of a delimited output line as the last store left them; -1
  // when not known. A line is built field by field past its end, and while
  // nothing but the engine has run since the last store, that store is an
  // append: no walk over the fields the line already has. Only for a
  // one-character delimiter (counts of longer ones do not add up across a
  // join), without tracing (a trace line is a call out), and for an output
  // that is none of the values the engine itself writes to.
  long outFields = -1;
  bool trackOut = false;

  // Every call out of the engine may read or change the slots and the output.
  void beforeCall() {
    names.flush();
    types.flush();
    values.flush();
    outFields = -1;
  }
};

// ---- pass 1: fetch by input kind -------------------------------------------

mv::Var FETCH(Custom& c, const Line& l) {
  Translation& t = c.t;
  if (!c.map.inDictionary.empty()) {
    const RecordPosition& p = l.m.inRecord;
    mv::Var result("");
    if (!t.APP.empty() && !t.ID_APP.empty()) {
      static mv::CallCell inquire;
      c.beforeCall();
      mv::Var field = p.name;
      mv::call(inquire, "INQUIRE.DB", {&result, &t.APP, &t.ID_APP, &t.R_APP, &field});
    }
    if (p.v && p.s) return result.extract(1, p.v, p.s);
    if (p.v) return result.extract(1, p.v);
    if (p.s) return result.extract(1, 1, p.s);
    return result;
  }
  const FlatPosition& p = l.m.inFlat;
  if (!c.inDelim.empty()) return t.R_APP.field(c.inDelim.str(), p.first, p.second);
  return t.R_APP.substr(p.first, p.second);
}

// ---- pass 2: the conversion chain --------------------------------------------

void CONVERSIONS(Custom& c, const Line& l) {
  Translation& t = c.t;
  if (t.tracing) trace(t, mv::Var("DO FIELD.CONVERSIONS"));
  const long steps = static_cast<long>(l.m.steps.size());
  static mv::CallCell convert;
  for (long k = 1; k <= steps; ++k) {
    if (!t.H.ETEXT.empty()) return;
    // Copies: the engine takes its arguments by reference.
    mv::Var mode("PROCESS"), function = l.m.steps[k - 1].first, param = l.m.steps[k - 1].second;
    // A last empty function ends the chain; an empty one inside it is passed
    // on, for the engine to refuse.
    if (function.empty() && k == steps) return;
    if (t.tracing) trace(t, mv::cat(mv::Var("CONVERSION="), function, " ", param));
    c.beforeCall();
    mv::call(convert, "NUV.DO.CONVERSION", {&mode, &function, &param});
  }
}

// ---- pass 3 and 4 ---------------------------------------------------------------

void FORMAT(Custom& c, const Line& l) {
  if (c.t.tracing) trace(c.t, mv::cat(mv::Var("FORMAT="), l.m.format));
  const mv::Var formatted = mv::fmt(c.t.H.COMI, l.m.format);
  const std::size_t at = formatted.str().find(mv::kTextMark);
  c.t.H.COMI = at == std::string::npos ? formatted : mv::Var(formatted.str().substr(0, at));
}

void USER_ROUTINE(Custom& c, const Line& l) {
  const mv::Var& api = l.m.api;
  if (c.t.tracing) trace(c.t, mv::cat(mv::Var("FIELD.API="), api));
  const mv::Var name = api.substr(1, 1).str() == "@" ? api.substr(2) : api;
  c.beforeCall();
  mv::call(name.str(), {});
}

// ---- placing by output kind ---------------------------------------------------------

void storeAt(mv::Var& out, long field, long v, long s, const mv::Var& value) {
  if (v && s) out.replace(field, v, s, value);
  else if (v) out.replace(field, v, value);
  else if (s) out.replace(field, 1, s, value);
  else out.replace(field, value);
}

mv::Var findFieldNo(const mv::Var& application, const mv::Var& name) {
  static mv::CallCell find;
  mv::Var app = application, field = name;
  mv::call(find, "EB.FIND.FIELD.NO", {&app, &field});
  return field;
}

bool fieldNumber(const mv::Var& v) { return v.isNumeric() && v.toInt() != 0; }

void PLACE_IN_RECORD(Custom& c, const Line& l) {
  Translation& t = c.t;
  host::Commons& H = t.H;
  const mv::Var& outDictionary = c.map.outDictionary;
  const RecordPosition& p = l.m.outRecord;
  const mv::Var& name = p.name;
  if (t.tracing)
    trace(t, errorValue("INPUT.FIELD.NAME=& FIELD.FILE.NAME=&", mv::cat(name, mv::VM, outDictionary)));
  c.beforeCall();
  mv::Var field = findFieldNo(outDictionary, name);
  mv::Var localPos("");
  bool local = false;
  if (!fieldNumber(field)) {
    field = findFieldNo(outDictionary, mv::Var("LOCAL.REF"));
    if (fieldNumber(field)) {
      local = true;
      static mv::CallCell lref;
      mv::Var app = outDictionary, lname = name, pos(""), err("");
      mv::call(lref, "GET.LOC.REF.CACHE", {&app, &lname, &pos, &err});
      if (!err.empty()) {
        mv::Var text = err.extract(1).raise();
        static mv::CallCell etxt;
        mv::call(etxt, "NUV.ETXT", {&text});
        H.ETEXT = text;
      } else {
        localPos = pos.extract(1);
      }
    } else {
      H.ETEXT = errorValue("& - INVALID FIELD IN &", mv::cat(name, mv::VM, outDictionary));
      trace(t, H.ETEXT);
    }
  }
  if (t.tracing)
    trace(t, errorValue("INPUT.FIELD.NO=& INPUT.FIELD.MV=&", mv::cat(field, mv::VM, localPos)));
  if (!H.ETEXT.empty()) return;
  long v = p.v, s = p.s;
  if (local) {
    // Inside LOCAL.REF the line's value number selects the sub-value.
    s = v;
    v = toLong(localPos);
  }
  storeAt(t.R_RETURN_MSG, toLong(field), v, s, l.value);
}

void PLACE(Custom& c, const Line& l) {
  Translation& t = c.t;
  if (t.tracing) trace(t, mv::Var("APPEND TO R.RETURN"));
  if (!c.map.outDictionary.empty()) {
    PLACE_IN_RECORD(c, l);
    return;
  }
  const FlatPosition& p = l.m.outFlat;
  if (c.trackOut) {
    const char d = c.outDelim.str().front();
    const std::string& text = l.value.str();
    const std::string& line = t.R_RETURN_MSG.str();
    if (c.outFields < 0) c.outFields = countOf(line, d) + 1;
    if (p.first > c.outFields) {
      // Past the end: the delimiters up to the field, then the value.
      std::string& out = t.R_RETURN_MSG.raw();
      out.append(static_cast<std::size_t>(p.first - c.outFields), d);
      out += text;
      t.R_RETURN_MSG.touched();
      c.outFields = p.first + countOf(text, d);
      return;
    }
    c.outFields = -1;
  }
  if (!c.outDelim.empty())
    t.R_RETURN_MSG.fieldStore(c.outDelim.str(), p.first, p.second, l.value);
  else
    t.R_RETURN_MSG.substrStore(p.first, p.second, l.value);
}

// ---- one line ------------------------------------------------------------------------

void afterPass(Translation& t) {
  if (!t.H.ETEXT.empty()) t.goAhead = false;
}

void PROCESS_LINE(Custom& c, Line& l) {
  Translation& t = c.t;
  host::Commons& H = t.H;
  const MappingLine& m = l.m;
  if (c.map.ownLists) {
    c.names.storeOwn(l.n, m.fieldId);
    c.types.storeOwn(l.n, m.type);
  } else {
    c.names.store(l.n, m.fieldId, m.plainIdAndType);
    c.types.store(l.n, m.type, m.plainIdAndType);
  }
  c.values.store(l.n, mv::Var(""), true);
  if (t.tracing) trace(t, errorValue("IN.POS=& OUT.POS=&", mv::cat(m.inPos, mv::VM, m.outPos)));

  // The caller's COMI comes back after every line, whatever ran.
  mv::Var savedComi = H.COMI;
  if (t.goAhead) {
    mv::Var value("");
    if (!m.staticIn) {
      if (t.tracing) trace(t, mv::Var("FETCH FIELD.VALUE"));
      value = FETCH(c, l);
    }
    H.COMI = std::move(value);
    afterPass(t);
  }
  if (t.goAhead && !m.convFuncs.empty()) {
    CONVERSIONS(c, l);
    afterPass(t);
  }
  if (t.goAhead && !m.format.empty()) {
    FORMAT(c, l);
    afterPass(t);
  }
  if (t.goAhead && !m.api.empty()) {
    USER_ROUTINE(c, l);
    afterPass(t);
  }
  l.value = H.ETEXT.empty() ? std::move(H.COMI) : H.ETEXT;
  H.COMI = std::move(savedComi);

  if (l.value.empty() && !m.nullProcessed) return;
  if (m.placed) PLACE(c, l);
  if (plainText(l.value))
    c.values.store(l.n, l.value, true);  // escaping would change nothing
  else
    c.values.store(l.n, escapedValue(l.value));
}

void trimTrailingDelimiters(mv::Var& out, const std::string& delim) {
  std::string& s = out.raw();
  while (!s.empty() && delim.find(s.back()) != std::string::npos) s.pop_back();
  out.touched();
}

}  // namespace

void CUSTOM_TRANSLATION(Translation& t) {
  const std::shared_ptr<const ParsedMapping> parsed = t.map;  // held while the lines run
  const ParsedMapping& map = *parsed;
  Custom c{t, map, delimiterWord(map.inDelim), delimiterWord(map.outDelim)};
  const mv::Var* out = &t.R_RETURN_MSG;
  c.trackOut = c.outDelim.len() == 1 && map.outDictionary.empty() && !t.tracing && out != &t.H.COMI &&
               out != &t.H.ETEXT && out != &t.C.NUV_NUV_CONVERSION_FIELD_NAMES &&
               out != &t.C.NUV_NUV_CONVERSION_FIELD_TYPES && out != &t.C.NUV_NUV_CONVERSION_FIELD_VALUES;
  if (map.noPositions) {
    t.ERR_MSG = errorValue("& - IN.POSITION - INPUT MISSING", t.ID_NCON_L);
    t.goAhead = false;
    return;
  }
  long n = 0;
  for (const MappingLine& m : map.lines) {
    Line l{++n, m, mv::Var()};
    PROCESS_LINE(c, l);
  }
  c.beforeCall();  // the caller sees the slots too
  if (!c.outDelim.empty()) trimTrailingDelimiters(t.R_RETURN_MSG, c.outDelim.str());
}

}  // namespace nuv::conversion
