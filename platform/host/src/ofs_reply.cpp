// The tokens of a reply: a record written out field by field.
#include <string>
#include <vector>

#include "host/commons.h"
#include "host/stdsel.h"
#include "ofs_internal.h"

namespace host {
namespace {

// "XX.NAME", "XX<NAME", "XX-XX.NAME" ...: the markers of multi-value and
// sub-value fields and of associations go before the name.
std::string withoutMarkers(std::string name) {
  while (name.size() > 3 && name.compare(0, 2, "XX") == 0 &&
         std::string_view(".<>-").find(name[2]) != std::string_view::npos)
    name.erase(0, 3);
  return name;
}

long countOf(const mv::Var& v, char mark) {
  return v.empty() ? 1 : v.dcount(std::string(1, mark));
}

// An override as the reply carries it: value marks as "}", field marks
// as "{".
std::string encodeOverride(const mv::Var& o) {
  std::string r = o.str();
  for (char& c : r) {
    if (c == mv::kValueMark) c = '}';
    else if (c == mv::kFieldMark) c = '{';
  }
  return r;
}

}  // namespace

FieldNames::FieldNames(const std::string& application, std::vector<std::string> fromDefinitions)
    : ss_(standardSelection(application)), defs_(std::move(fromDefinitions)) {}

std::string FieldNames::of(long field) const {
  long pos = 0;
  if (ss_.locate(mv::Var(field), pos, kSsSysFieldNos)) {
    const std::string name = ss_.extract(kSsSysNames, pos).str();
    if (!name.empty()) return name;
  }
  if (field >= 1 && static_cast<std::size_t>(field) <= defs_.size()) return defs_[field - 1];
  return "";
}

std::vector<std::string> definedFieldNames() {
  Commons& H = commons();
  // An application defines a few dozen of its hundreds of field slots: the
  // blank ones after its last are not turned into names.
  std::size_t last = H.F.size();
  while (last > 0 && H.F(last).str().empty()) --last;
  std::vector<std::string> names;
  names.reserve(last);
  for (std::size_t f = 1; f <= last; ++f) names.push_back(withoutMarkers(H.F(f).str()));
  return names;  // a marker is never all of a name, so the last stays non-empty
}

std::vector<OfsToken> recordTokens(const mv::Var& record, const FieldNames& names,
                                   const std::vector<mv::Var>& overrides) {
  std::vector<OfsToken> tokens;
  const long fields = record.dcount(std::string(1, mv::kFieldMark));
  for (long f = 1; f <= fields; ++f) {
    const mv::Var field = record.extract(f);
    if (field.empty()) continue;
    std::string name = names.of(f);
    if (name.empty()) name = std::to_string(f);
    if (name == "OVERRIDE" && !overrides.empty()) continue;  // written from the request below
    const long values = countOf(field, mv::kValueMark);
    for (long v = 1; v <= values; ++v) {
      const mv::Var value = field.extract(1, v);
      const long subs = countOf(value, mv::kSubValueMark);
      for (long s = 1; s <= subs; ++s) {
        const mv::Var sub = value.extract(1, 1, s);
        if (!sub.empty()) tokens.push_back({name, v, s, sub.str()});
      }
    }
  }
  long v = 0;
  for (const mv::Var& o : overrides) tokens.push_back({"OVERRIDE", ++v, 1, encodeOverride(o)});
  return tokens;
}

}  // namespace host
