// STANDARD.SELECTION: the field list of an application, and what is derived
// from it (field numbers, local-reference positions, computed fields, the
// application's dictionary).
//
// Record layout (positions read by the toolkit): 1 system field names, 2
// their types ("D" a stored field, "I" computed), 3 their field numbers (for
// "I" the definition), 10 "S" for a single-valued field; 15 user field names,
// 16 their types, 17 their positions ("LOCAL.REF<1,n>" for a local
// reference field, or a field number; for "I" the definition).
//
// Computed definitions are "@ID", "@RECORD<n[,v[,s]]>", quoted literals and
// numbers, joined by ":" (concatenation). Anything else computes "".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/status.h"
#include "mv/files.h"
#include "mv/var.h"

namespace host {

inline constexpr long kSsSysNames = 1;
inline constexpr long kSsSysTypes = 2;
inline constexpr long kSsSysFieldNos = 3;
inline constexpr long kSsSysSingleMulti = 10;
inline constexpr long kSsUsrNames = 15;
inline constexpr long kSsUsrTypes = 16;
inline constexpr long kSsUsrPositions = 17;

// The stored record ("" when none), read through the process's cache.
mv::Var standardSelection(std::string_view application);
// GET.STANDARD.SELECTION.DETS: the record with each local reference field
// of 15-17 also listed among the system fields 1-3 (its field number
// "LOCAL.REF<1,n>", single-valued in 10), as callers look names up in
// either list; "" when there is no record.
mv::Var selectionDetails(std::string_view application);
// EB.FIND.FIELD.NO: the number of a system field with a numeric field
// number; "" when the application has no such field.
mv::Var fieldNumber(std::string_view application, const mv::Var& name);
// GET.LOC.REF: the value position of a local reference field inside
// LOCAL.REF; "" when not found.
mv::Var localRefPosition(std::string_view application, const mv::Var& name);
// Evaluates a computed definition against a record.
mv::Var evaluateDefinition(std::string_view definition, const mv::Var& id, const mv::Var& record);
// IDESC: the value of a field computed by its definition; "" when the
// field is unknown or not computed.
mv::Var computeField(std::string_view fileName, const mv::Var& id, const mv::Var& record,
                     const mv::Var& fieldName);

// Whether a name belongs to the application's own fields, so that no user
// field may take it: "@ID", a system field name of the record, or a field
// of the application's layout (a record that dropped a system name still
// cannot hand it to a user field).
bool isSystemFieldName(const mv::Var& ssRecord, std::string_view application, std::string_view name);
// The text for a user field that would take such a name, as the dictionary
// release words it.
std::string duplicateFieldText(std::string_view name, std::string_view application);

// One dictionary item of a generated dictionary.
struct DictItem {
  std::string id;
  mv::Var record;
};
// The dictionary of an application from its STANDARD.SELECTION record:
// "@ID" (D, 0); a "D" item per stored field (field number, "S" or "M");
// an "I" item per computed field (its definition); a "D" item per local
// reference field whose position is LOCAL.REF's field number and the value
// position ("178,3"). A record without LOCAL.REF gives no local items. A
// user item never replaces a system item: one that takes a system name (a
// record stored before input refused that) is left out.
std::vector<DictItem> dictionaryItems(const mv::Var& ssRecord);
// Writes those items into the dictionary file.
Status writeDictionary(const mv::File& dict, const mv::Var& ssRecord);

}  // namespace host
