// Running a parsed SELECT / SSELECT against a file and its dictionary.
#include <algorithm>
#include <set>

#include "mv/query.h"
#include "query_parse.h"
#include "record_fields.h"

namespace mv {
namespace {

using detail::ParsedQuery;
using detail::QueryOp;

// Where a field's values come from: the id, or field n (value v) of the
// record.
struct FieldRef {
  bool isId = false;
  long field = 0;
  long value = 0;  // 0: every value of the field
};

// "..." matches any run of characters; everything else is literal.
class LikePattern {
 public:
  // Splits at each "...": "AB...C...D" gives AB, C and D, and "A..." gives A and an empty last
  // part, so n wildcards give n+1 parts.
  explicit LikePattern(std::string_view p) {
    std::size_t start = 0;
    for (;;) {
      std::size_t at = p.find("...", start);
      if (at == std::string_view::npos) {
        parts_.emplace_back(p.substr(start));
        return;
      }
      parts_.emplace_back(p.substr(start, at - start));
      start = at + 3;
    }
  }
  bool matches(std::string_view s) const {
    if (parts_.size() == 1) return s == parts_[0];
    const std::string& first = parts_.front();
    const std::string& last = parts_.back();
    // The first and last parts are pinned to the two ends and may not overlap. The middle parts
    // are then found left to right, each after the one before and inside the span between the
    // ends. For "AB...C...D" against "ABxCyD", C is found at 3, before end 5.
    if (s.size() < first.size() + last.size()) return false;
    if (s.substr(0, first.size()) != first) return false;
    if (s.substr(s.size() - last.size()) != last) return false;
    std::size_t pos = first.size();
    const std::size_t end = s.size() - last.size();
    for (std::size_t i = 1; i + 1 < parts_.size(); ++i) {
      std::size_t at = s.substr(0, end).find(parts_[i], pos);
      if (at == std::string_view::npos) return false;
      pos = at + parts_[i].size();
    }
    return true;
  }
 private:
  std::vector<std::string> parts_;
};

struct Condition {
  FieldRef ref;
  QueryOp op;
  Var value;
  LikePattern like;

  // LIKE, UNLIKE and the not-empty test read the raw text; the other operators compare Vars, with
  // the condition's value on the right.
  bool test(std::string_view v) const {
    switch (op) {
      case QueryOp::Like: return like.matches(v);
      case QueryOp::Unlike: return !like.matches(v);
      case QueryOp::NotEmpty: return !v.empty();
      default: break;
    }
    const int c = compare(Var(v), value);
    switch (op) {
      case QueryOp::Eq: return c == 0;
      case QueryOp::Ne: return c != 0;
      case QueryOp::Lt: return c < 0;
      case QueryOp::Le: return c <= 0;
      case QueryOp::Gt: return c > 0;
      case QueryOp::Ge: return c >= 0;
      default: return false;
    }
  }
};

// The values a condition looks at: an empty field has one empty value.
template <typename Fn>
bool anyValue(const FieldRef& ref, std::string_view id, std::string_view rec, Fn&& fn) {
  // The id counts as exactly one value.
  if (ref.isId) return fn(id);
  std::string_view field = detail::fieldOf(rec, ref.field);
  // An "n,v" reference first narrows to value v. The text is then split at either of the two mark
  // bytes below, and the condition holds if any piece passes.
  if (ref.value > 0) field = detail::elementOf(field, ref.value, kValueMark);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = field.find_first_of("\xFD\xFC", start);
    if (fn(field.substr(start, end == std::string_view::npos ? end : end - start))) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// A sort key is the whole field, or value v, as one Var, not the separate pieces.
std::string_view keyOf(const FieldRef& ref, std::string_view id, std::string_view rec) {
  if (ref.isId) return id;
  std::string_view field = detail::fieldOf(rec, ref.field);
  return ref.value > 0 ? detail::elementOf(field, ref.value, kValueMark) : field;
}

class Dictionary {
 public:
  explicit Dictionary(std::string file) : file_(std::move(file)) {}

  // "@ID", or a D item: field 1 begins with "D", field 2 "n" or "n,v".
  bool resolve(const std::string& name, FieldRef& ref, std::string& error) {
    ref = {};
    if (name == "@ID") {
      ref.isId = true;
      return true;
    }
    // The dictionary is opened at most once, at the first name other than @ID; a failed open is
    // remembered and its text is reported for every later name.
    if (!opened_) {
      opened_ = true;
      Result r = openDict(file_, dict_);
      if (!r.ok()) dictError_ = r.text;
    }
    if (!dict_.isOpen()) {
      error = "FIELD " + name + " NOT FOUND: " + dictError_;
      return false;
    }
    Var item;
    if (!dict_.read(Var(name), item).ok()) {
      error = "FIELD " + name + " NOT IN DICTIONARY OF " + file_;
      return false;
    }
    // For an item with field 1 "D" and field 2 "3,2", ref becomes field 3, value 2; a field 2 of
    // "0" makes the item refer to the id.
    std::string_view type = detail::fieldOf(item.str(), 1);
    std::string_view pos = detail::fieldOf(item.str(), 2);
    std::size_t comma = pos.find(',');
    if (type.empty() || type.front() != 'D' ||
        !number(pos.substr(0, comma), ref.field) ||
        (comma != std::string_view::npos && !number(pos.substr(comma + 1), ref.value))) {
      error = "FIELD " + name + " OF " + file_ + " IS NOT A DATA FIELD";
      return false;
    }
    ref.isId = ref.field == 0;
    return true;
  }

 private:
  static bool number(std::string_view s, long& n) {
    // At most 9 digits keeps the value below 2^31, whatever the width of long.
    if (s.empty() || s.size() > 9) return false;
    n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    return true;
  }
  std::string file_;
  bool opened_ = false;
  File dict_;
  std::string dictError_;
};

// The first id after every id that begins with `prefix`; false when there
// is none (the prefix is all 0xFF bytes).
bool pastPrefix(std::string prefix, std::string& out) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
  if (prefix.empty()) return false;
  // Trailing 0xFF bytes cannot be raised, so they are dropped and the byte before them is raised:
  // "R" gives "S", and "A\xFF" gives "B".
  prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  out = std::move(prefix);
  return true;
}

// Where a single AND group tests @ID against a prefix ("WITH @ID UNLIKE
// R...", "LIKE REL.R24..."), the ids it can select lie in one or two key
// ranges: only those are read. The group's tests still run on each id.
bool idRanges(const std::vector<std::vector<Condition>>& anyOf, std::vector<IdRange>& out) {
  // This works only with a single OR group, because ranges from one group would miss ids that
  // another group selects; the first eligible @ID test decides the ranges.
  if (anyOf.size() != 1) return false;
  for (const Condition& c : anyOf.front()) {
    if (!c.ref.isId || (c.op != QueryOp::Like && c.op != QueryOp::Unlike)) continue;
    const std::string& p = c.value.str();
    // The pattern must end in "..." after a non-empty prefix, with no other "..." inside;
    // "REL.R24..." gives the prefix "REL.R24".
    if (p.size() <= 3 || p.compare(p.size() - 3, 3, "...") != 0) continue;
    const std::string prefix = p.substr(0, p.size() - 3);
    if (prefix.find("...") != std::string::npos) continue;
    std::string next;
    const bool bounded = pastPrefix(prefix, next);
    out.clear();
    if (c.op == QueryOp::Like) {
      // LIKE gives one range from the prefix up to the first id past it. UNLIKE gives the range
      // below the prefix and, when a next id exists, a range from it onward. The third member is
      // true exactly where the upper bound is empty.
      out.push_back({prefix, next, !bounded});
    } else {
      out.push_back({"", prefix, false});
      if (bounded) out.push_back({next, "", true});
    }
    return true;
  }
  return false;
}

QueryResult failed(std::string error) {
  QueryResult r;
  r.error = std::move(error);
  return r;
}

}  // namespace

QueryResult runQuery(std::string_view sentence) {
  ParsedQuery q;
  std::string error;
  if (!detail::parseQuery(sentence, q, error)) return failed(error);
  File file;
  Result opened = openFile(q.file, file);
  if (!opened.ok()) return failed(opened.text);

  // Every name is resolved before any record is read, so an unknown field fails the whole query.
  // needRecords stays false when every test and every key uses only the id.
  Dictionary dict(q.file);
  bool needRecords = false;
  std::vector<std::vector<Condition>> anyOf;
  for (const auto& group : q.anyOf) {
    auto& g = anyOf.emplace_back();
    for (const auto& c : group) {
      FieldRef ref;
      if (!dict.resolve(c.field, ref, error)) return failed(error);
      needRecords |= !ref.isId;
      // Each condition carries both a Var and a LikePattern of the same text, and its op decides
      // which one is used.
      g.push_back(Condition{ref, c.op, Var(c.value), LikePattern(c.value)});
    }
  }
  std::vector<std::pair<FieldRef, bool>> sortKeys;
  for (const auto& k : q.sortKeys) {
    FieldRef ref;
    if (!dict.resolve(k.field, ref, error)) return failed(error);
    needRecords |= !ref.isId;
    sortKeys.emplace_back(ref, k.descending);
  }
  // Sorting is needed only for a non-id key or a descending key; BY @ID alone keeps the order in
  // which the ids were gathered.
  const bool byKeys = std::any_of(sortKeys.begin(), sortKeys.end(),
                                  [](const auto& k) { return !k.first.isId || k.second; });

  auto passes = [&](std::string_view id, std::string_view rec) {
    // With no conditions every id passes; otherwise an id passes if, in some group, each condition
    // holds for at least one value.
    if (anyOf.empty()) return true;
    for (const auto& group : anyOf) {
      bool all = true;
      for (const auto& c : group) {
        if (!anyValue(c.ref, id, rec, [&](std::string_view v) { return c.test(v); })) {
          all = false;
          break;
        }
      }
      if (all) return true;
    }
    return false;
  };

  struct Hit {
    std::string id;
    std::vector<Var> keys;
  };
  std::vector<Hit> hits;
  auto take = [&](std::string_view id, std::string_view rec) {
    // Ids that fail are skipped; keys are copied only when a sort will use them.
    if (!passes(id, rec)) return true;
    Hit h{std::string(id), {}};
    if (byKeys)
      for (const auto& k : sortKeys) h.keys.emplace_back(keyOf(k.first, id, rec));
    hits.push_back(std::move(h));
    return true;
  };

  Result r;
  if (!q.ids.empty()) {
    // Repeated ids are read only once, and ids missing from the file are skipped; any other read
    // error ends the query.
    std::set<std::string> unique(q.ids.begin(), q.ids.end());  // byte order
    Var rec;
    for (const auto& id : unique) {
      Result one = file.read(Var(id), rec);
      if (one.outcome == Outcome::NotFound) continue;
      if (!one.ok()) return failed(one.text);
      take(id, rec.str());
    }
  } else if (std::vector<IdRange> ranges; idRanges(anyOf, ranges)) {
    r = file.forEachInRanges(ranges, needRecords, take);
  } else if (needRecords) {
    r = file.forEach(take);
  } else {
    // Only ids are needed here, so the tests run on the id list with an empty record.
    std::vector<std::string> ids;
    r = file.selectIds(ids);
    for (const auto& id : ids) take(id, {});
  }
  if (!r.ok()) return failed(r.text);

  if (byKeys) {
    // stable_sort keeps the gathering order among equal keys, and a BY.DSND key reverses its own
    // comparison.
    std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
      for (std::size_t i = 0; i < sortKeys.size(); ++i) {
        int c = compare(a.keys[i], b.keys[i]);
        if (c != 0) return sortKeys[i].second ? c > 0 : c < 0;
      }
      return false;  // ties keep id order
    });
  }
  QueryResult out;
  out.ok = true;
  out.ids.reserve(hits.size());
  for (auto& h : hits) out.ids.push_back(std::move(h.id));
  return out;
}

QueryResult selectToActiveList(std::string_view sentence) {
  QueryResult r = runQuery(sentence);
  if (r.ok)
    activeList() = SelectList(r.ids);
  else
    clearSelect();
  return r;
}

}  // namespace mv
