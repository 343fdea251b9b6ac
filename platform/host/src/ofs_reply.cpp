// The tokens of a reply: a record written out field by field.
#include <string>
#include <string_view>
#include <vector>

#include "host/commons.h"
#include "host/stdsel.h"
#include "mark_parts.h"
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
  eachPart(record.str(), mv::kFieldMark, [&](long f, std::string_view field) {
    if (field.empty()) return;
    std::string name = names.of(f);
    if (name.empty()) name = std::to_string(f);
    if (name == "OVERRIDE" && !overrides.empty()) return;  // written from the request below
    eachPart(field, mv::kValueMark, [&](long v, std::string_view value) {
      eachPart(value, mv::kSubValueMark, [&](long s, std::string_view sub) {
        if (!sub.empty()) tokens.push_back({name, v, s, std::string(sub)});
      });
    });
  });
  long v = 0;
  for (const mv::Var& o : overrides) tokens.push_back({"OVERRIDE", ++v, 1, encodeOverride(o)});
  return tokens;
}

}  // namespace host
