#include "host/stdsel.h"

#include <cctype>
#include <set>

#include "host/apps.h"
#include "host/commons.h"
#include "host/company.h"
#include "host/fileio.h"
#include "host/template.h"
#include "mv/calls.h"

namespace host {
namespace {

constexpr std::string_view kLocalRefPrefix = "LOCAL.REF<";

// Only plain digit strings count, so "LOCAL.REF<1,3>" and "-1" do not.
bool isFieldNumber(const mv::Var& v) {
  const std::string& s = v.str();
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "LOCAL.REF<1,n>" gives n; anything else 0.
long localValuePosition(const std::string& position) {
  // "LOCAL.REF<1,12>" gives 12; a first value other than 1, trailing text after '>', or
  // "LOCAL.REF<1,>" all give 0.
  if (position.compare(0, kLocalRefPrefix.size(), kLocalRefPrefix) != 0) return 0;
  std::string_view rest = std::string_view(position).substr(kLocalRefPrefix.size());
  if (rest.substr(0, 2) != "1," || rest.empty() || rest.back() != '>') return 0;
  // Strips the "1," and the closing '>'.
  rest = rest.substr(2, rest.size() - 3);
  if (rest.empty()) return 0;
  long n = 0;
  for (char c : rest) {
    // The test before each multiplication stops near a million, so a long run of digits returns 0
    // instead of overflowing.
    if (c < '0' || c > '9' || n > 100000) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Reads the pieces of a computed definition.
class DefinitionReader {
 public:
  explicit DefinitionReader(std::string_view text) : s_(text) {}

  // Reads one term into out and returns whether it was well formed; a failed term makes
  // evaluateDefinition give up, so i_ is not rewound.
  bool term(const mv::Var& id, const mv::Var& record, mv::Var& out) {
    blanks();
    if (take("@ID")) {
      out = id;
      return true;
    }
    if (take("@RECORD<")) {
      long pos[3] = {0, 0, 0};
      for (int i = 0; i < 3; ++i) {
        if (!number(pos[i])) return false;
        if (take(">")) {
          // "@RECORD<3>" extracts field 3 with value and subvalue 0, and "@RECORD<3,2>" takes
          // value 2; field 0 is extracted but reported as a failure.
          out = record.extract(pos[0], pos[1], pos[2]);
          return pos[0] > 0;
        }
        // At most three numbers; a fourth comma or any other character fails the term.
        if (i == 2 || !take(",")) return false;
      }
      return false;
    }
    if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'')) {
      const char q = s_[i_++];
      // There are no escapes: the text ends at the next quote of the same kind, and an unclosed
      // quote fails.
      const std::size_t end = s_.find(q, i_);
      if (end == std::string_view::npos) return false;
      out = mv::Var(std::string(s_.substr(i_, end - i_)));
      i_ = end + 1;
      return true;
    }
    const std::size_t b = i_;
    // A number is an optional minus followed by digits and dots; isNumeric then rejects forms such
    // as "1.2.3".
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.')) ++i_;
    // A bare "-" or a position with no digit is not a term.
    if (i_ == b || (i_ == b + 1 && s_[b] == '-')) return false;
    out = mv::Var(std::string(s_.substr(b, i_ - b)));
    return out.isNumeric();
  }
  bool take(std::string_view word) {
    blanks();
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool atEnd() {
    blanks();
    return i_ >= s_.size();
  }

 private:
  void blanks() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  bool number(long& n) {
    blanks();
    const std::size_t b = i_;
    n = 0;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && i_ - b < 9) n = n * 10 + (s_[i_++] - '0');
    return i_ > b;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Builds a dictionary record with the type in field 1, the position in field 2, the name in field
// 4 and S or M in field 6; fields 3 and 5 are set empty.
mv::Var itemRecord(const char* type, const mv::Var& position, const std::string& name,
                   bool single) {
  mv::Var rec(type);
  rec.replace(2, position);
  rec.replace(3, mv::Var(""));
  rec.replace(4, mv::Var(name));
  rec.replace(5, mv::Var(""));
  rec.replace(6, mv::Var(single ? "S" : "M"));
  return rec;
}

bool usableName(const std::string& name) { return checkFileName(name).ok(); }

}  // namespace

// Gives an empty record when the application name is empty or the cached read fails.
mv::Var standardSelection(std::string_view application) {
  mv::Var rec;
  if (application.empty() || !cacheRead("F.STANDARD.SELECTION", mv::Var(std::string(application)), rec))
    return mv::Var("");
  return rec;
}

mv::Var selectionDetails(std::string_view application) {
  mv::Var ss = standardSelection(application);
  const std::string vm(1, mv::kValueMark);
  const long usrCount = ss.extract(kSsUsrNames).dcount(vm);
  for (long j = 1; j <= usrCount; ++j) {
    const mv::Var name = ss.extract(kSsUsrNames, j);
    const mv::Var position = ss.extract(kSsUsrPositions, j);
    long at = 0;
    // Only user fields at a LOCAL.REF position whose name is not already a system name are added.
    if (localValuePosition(position.str()) == 0 || ss.locate(name, at, kSsSysNames)) continue;
    // Appended as one more system field, so every field list keeps its
    // values parallel: a local field holds one value of LOCAL.REF.
    const long n = ss.extract(kSsSysNames).dcount(vm) + 1;
    // n is one past the count of system names, so a record with 10 of them puts the new field at
    // value 11.
    ss.replace(kSsSysNames, n, name);
    ss.replace(kSsSysTypes, n, ss.extract(kSsUsrTypes, j));
    ss.replace(kSsSysFieldNos, n, position);
    ss.replace(kSsSysSingleMulti, n, mv::Var("S"));
  }
  return ss;
}

mv::Var fieldNumber(std::string_view application, const mv::Var& name) {
  const mv::Var ss = standardSelection(application);
  long pos = 0;
  // Only a plain digit field number is returned; a LOCAL.REF position or an I-type definition
  // gives empty.
  if (name.empty() || !ss.locate(name, pos, kSsSysNames)) return mv::Var("");
  const mv::Var number = ss.extract(kSsSysFieldNos, pos);
  return isFieldNumber(number) ? number : mv::Var("");
}

// Local fields are listed among the user fields, and may be among the
// system fields too (with a "LOCAL.REF<1,n>" field number).
mv::Var localRefPosition(std::string_view application, const mv::Var& name) {
  const mv::Var ss = standardSelection(application);
  long pos = 0, n = 0;
  if (name.empty()) return mv::Var("");
  // The user list is tried first; the system entry is read only when the user entry gives no
  // position.
  if (ss.locate(name, pos, kSsUsrNames)) n = localValuePosition(ss.extract(kSsUsrPositions, pos).str());
  if (n == 0 && ss.locate(name, pos, kSsSysNames))
    n = localValuePosition(ss.extract(kSsSysFieldNos, pos).str());
  return n > 0 ? mv::Var(n) : mv::Var("");
}

// Terms joined by ":" are concatenated, so "@ID:'-':@RECORD<2>" gives the id, a dash and field 2;
// a bad term or text left over makes the whole result empty.
mv::Var evaluateDefinition(std::string_view definition, const mv::Var& id, const mv::Var& record) {
  DefinitionReader r(definition);
  mv::Var result(""), piece;
  do {
    if (!r.term(id, record, piece)) return mv::Var("");
    result.cat(piece);
  } while (r.take(":"));
  return r.atEnd() ? result : mv::Var("");
}

mv::Var computeField(std::string_view fileName, const mv::Var& id, const mv::Var& record,
                     const mv::Var& fieldName) {
  // A file name with no known application is tried as an application name itself.
  std::string app = applicationOf(fileName);
  if (app.empty()) app = std::string(fileName);
  const mv::Var ss = standardSelection(app);
  long pos = 0;
  if (fieldName.empty()) return mv::Var("");
  if (ss.locate(fieldName, pos, kSsSysNames)) {
    if (ss.extract(kSsSysTypes, pos).str() != "I") return mv::Var("");
    return evaluateDefinition(ss.extract(kSsSysFieldNos, pos).str(), id, record);
  }
  if (ss.locate(fieldName, pos, kSsUsrNames)) {
    if (ss.extract(kSsUsrTypes, pos).str() != "I") return mv::Var("");
    return evaluateDefinition(ss.extract(kSsUsrPositions, pos).str(), id, record);
  }
  return mv::Var("");
}

bool isSystemFieldName(const mv::Var& ss, std::string_view application, std::string_view name) {
  if (name.empty()) return false;
  if (name == "@ID") return true;
  long pos = 0;
  if (ss.locate(mv::Var(std::string(name)), pos, kSsSysNames)) return true;
  Layout l;
  if (application.empty() || !layoutOf(application, l)) return false;
  const long fields = static_cast<long>(l.V.toInt());
  for (long n = 1; n <= fields && static_cast<std::size_t>(n) <= l.F.size(); ++n)
    if (plainFieldName(l.F(static_cast<std::size_t>(n))) == name) return true;
  return false;
}

std::string duplicateFieldText(std::string_view name, std::string_view application) {
  return std::string(name) + " - IS A DUPLICATE IN " + std::string(application);
}

std::vector<DictItem> dictionaryItems(const mv::Var& ss) {
  std::vector<DictItem> items;
  // @ID always comes first, at position 0, as a single-valued D item.
  items.push_back({"@ID", itemRecord("D", mv::Var("0"), "@ID", true)});
  // The names the system items hold; a user item of the same name would be
  // written after them and take their place.
  std::set<std::string> systemNames{"@ID"};
  const std::string vm(1, mv::kValueMark);
  mv::Var localRef;
  const long sysCount = ss.extract(kSsSysNames).dcount(vm);
  std::vector<std::pair<std::string, long>> locals;  // placed once LOCAL.REF is known
  for (long i = 1; i <= sysCount; ++i) {
    const std::string name = ss.extract(kSsSysNames, i).str();
    // Names refused by checkFileName get no item and do not hide a user field.
    if (!usableName(name)) continue;
    systemNames.insert(name);
    const mv::Var type = ss.extract(kSsSysTypes, i);
    const mv::Var position = ss.extract(kSsSysFieldNos, i);
    const bool single = ss.extract(kSsSysSingleMulti, i).str() == "S";
    if (type.str() == "I") {
      items.push_back({name, itemRecord("I", position, name, single)});
    } else if (isFieldNumber(position)) {
      items.push_back({name, itemRecord("D", position, name, single)});
      // LOCAL.REF's field number is kept so that local fields can be placed as "field,n" once the
      // loops end.
      if (name == "LOCAL.REF") localRef = position;
    } else if (const long n = localValuePosition(position.str()); n > 0) {
      locals.emplace_back(name, n);
    }
  }
  const long usrCount = ss.extract(kSsUsrNames).dcount(vm);
  for (long j = 1; j <= usrCount; ++j) {
    const std::string name = ss.extract(kSsUsrNames, j).str();
    // A user name that is also a usable system name gets no second item.
    if (!usableName(name) || systemNames.count(name)) continue;
    const mv::Var type = ss.extract(kSsUsrTypes, j);
    const mv::Var position = ss.extract(kSsUsrPositions, j);
    if (type.str() == "I") {
      items.push_back({name, itemRecord("I", position, name, true)});
    } else if (const long n = localValuePosition(position.str()); n > 0) {
      locals.emplace_back(name, n);
    } else if (isFieldNumber(position)) {
      items.push_back({name, itemRecord("D", position, name, true)});
    }
  }
  // Local fields get items only if the record has a LOCAL.REF system field; with LOCAL.REF at
  // field 50, local value 3 gets the position "50,3".
  if (!localRef.empty())
    for (const auto& [name, n] : locals)
      items.push_back({name, itemRecord("D", mv::Var(localRef.str() + "," + std::to_string(n)), name, true)});
  return items;
}

Status writeDictionary(const mv::File& dict, const mv::Var& ssRecord) {
  // Items are written in list order, and the first failed write stops the rest; items already
  // written stay.
  for (const DictItem& item : dictionaryItems(ssRecord)) {
    if (mv::Result r = dict.write(mv::Var(item.id), item.record); !r)
      return Status::failure("CANNOT WRITE DICTIONARY ITEM " + item.id + ": " + r.text);
  }
  return Status::success();
}

}  // namespace host

// GET.STANDARD.SELECTION.DETS(application, record)
MV_ROUTINE("GET.STANDARD.SELECTION.DETS", VRK_GET_2ESTANDARD_2ESELECTION_2EDETS, 2) {
  host::prologue();
  *args[1] = host::selectionDetails(args[0]->str());
}

// EB.FIND.FIELD.NO(application, name): the name becomes the field number;
// a number, or a name the application does not have, stays as it is.
MV_ROUTINE("EB.FIND.FIELD.NO", VRK_EB_2EFIND_2EFIELD_2ENO, 2) {
  host::prologue();
  mv::Var& name = *args[1];
  if (name.isNumeric()) return;
  const mv::Var number = host::fieldNumber(args[0]->str(), name);
  if (!number.empty()) name = number;
}

// GET.LOC.REF(application, localName, position)
MV_ROUTINE("GET.LOC.REF", VRK_GET_2ELOC_2EREF, 3) {
  host::prologue();
  *args[2] = host::localRefPosition(args[0]->str(), *args[1]);
}

// IDESC(file, id, record, fieldName, result)
MV_ROUTINE("IDESC", VRK_IDESC, 5) {
  // Only field 1 of the file argument is used as the file name, and the computed value goes into
  // the fifth argument.
  host::prologue();
  *args[4] = host::computeField(args[0]->extract(1).str(), *args[1], *args[2], *args[3]);
}
