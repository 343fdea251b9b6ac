// Reading a mapping record once per record text.
#include "conversion/parsed_mapping.h"

#include <unordered_map>

#include "conversion/conversion.h"

namespace nuv::conversion {
namespace {

long toLong(const mv::Var& v) { return static_cast<long>(v.toInt()); }

// True only for a text of at least two characters that starts with "<" and ends with ">". "<X>" is
// static, while "<" alone is not, because its last character is "<".
bool staticPosition(const mv::Var& pos) {
  const std::string& p = pos.str();
  return !p.empty() && p.front() == '<' && p.back() == '>';
}

// Refuses any byte from the value mark upwards, so sub-value and text marks count too.
bool plain(const mv::Var& v) {
  for (const char ch : v.str())
    if (static_cast<unsigned char>(ch) >= static_cast<unsigned char>(mv::kValueMark)) return false;
  return true;
}

}  // namespace

// Splits on "-". "NAME-2-3" gives name NAME, value 2 and sub-value 3.
RecordPosition::RecordPosition(const mv::Var& pos)
    : name(pos.field("-", 1)), v(toLong(pos.field("-", 2))), s(toLong(pos.field("-", 3))) {}

// Splits on ",". "5,10" gives 5 and 10.
FlatPosition::FlatPosition(const mv::Var& pos)
    : first(toLong(pos.field(",", 1))), second(toLong(pos.field(",", 2))) {}

MappingLine::MappingLine(const mv::Var& m, long n)
    : fieldId(m.extract(ncl::kFieldId, n)),
      type(m.extract(ncl::kFieldType, n)),
      inPos(m.extract(ncl::kInPosition, n)),
      outPos(m.extract(ncl::kOutPosition, n)),
      convFuncs(m.extract(ncl::kConvFunc, n)),
      convParams(m.extract(ncl::kConvParam, n)),
      format(m.extract(ncl::kFormat, n)),
      api(m.extract(ncl::kFieldApi, n)),
      processNull(m.extract(ncl::kProcessNull, n)),
      staticIn(staticPosition(inPos)),
      inRecord(inPos),
      outRecord(outPos),
      inFlat(inPos),
      outFlat(outPos) {
  // An empty TYPE is read as REPORT, so such a line is placed.
  if (type.empty()) type = mv::Var("REPORT");
  placed = type.str() == "REPORT";
  nullProcessed = processNull.str() == "YES";
  plainIdAndType = plain(fieldId) && plain(type);
  // Function k pairs with parameter k. Parameters beyond the last function are never taken.
  const long count = convFuncs.dcount(std::string(1, mv::kSubValueMark));
  for (long k = 1; k <= count; ++k) steps.emplace_back(convFuncs.extract(1, 1, k), convParams.extract(1, 1, k));
}

ParsedMapping::ParsedMapping(const mv::Var& m)
    : text(m.str()),
      translation(m.extract(ncl::kTranslation).str()),
      mode(m.extract(ncl::kMode).str()),
      inDictionary(m.extract(ncl::kInDictionary)),
      inDelim(m.extract(ncl::kInDelim)),
      outDictionary(m.extract(ncl::kOutDictionary)),
      outDelim(m.extract(ncl::kOutDelim)) {
  // Only IN.POSITION decides the line count. A line that has a FIELD.ID but no IN.POSITION value
  // is never read.
  const mv::Var positions = m.extract(ncl::kInPosition);
  noPositions = positions.empty();
  const long count = noPositions ? 0 : positions.dcount(std::string(1, mv::kValueMark));
  lines.reserve(static_cast<std::size_t>(count));
  for (long n = 1; n <= count; ++n) lines.emplace_back(m, n);
  // With no lines, ownLists stays false.
  ownLists = !lines.empty();
  for (const MappingLine& l : lines) ownLists = ownLists && l.plainIdAndType;
  if (!ownLists) return;
  for (const MappingLine& l : lines) {
    // With IDs "A" and "B", names.all becomes "A", a value mark, then "B", and ends becomes {1,
    // 3}.
    for (auto [list, value] : {std::pair{&names, &l.fieldId}, std::pair{&types, &l.type}}) {
      if (!list->ends.empty()) list->all += mv::kValueMark;
      list->all += value->str();
      list->ends.push_back(list->all.size());
    }
  }
}

std::shared_ptr<const ParsedMapping> parsedMapping(const mv::Var& id, const mv::Var& record) {
  static std::unordered_map<std::string, std::shared_ptr<const ParsedMapping>> parsed;
  auto found = parsed.find(id.str());
  // A hit needs the same id and byte-identical text. A changed record replaces its entry without
  // clearing the cache.
  if (found != parsed.end() && found->second->text == record.str()) return found->second;
  // Bounded, so a process that runs through many mappings keeps only some.
  if (found == parsed.end() && parsed.size() >= 64) parsed.clear();
  auto fresh = std::make_shared<const ParsedMapping>(record);
  parsed[id.str()] = fresh;
  return fresh;
}

}  // namespace nuv::conversion
