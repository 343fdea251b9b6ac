// NUV.GET.SS.FIELDS(ID.SS, FIELD.DATA.TYPE, FIELD.NAMES, ERR.MSG): the field
// names of an application from its STANDARD.SELECTION record, separated by
// value marks. FIELD.DATA.TYPE<1,1> the kind ("SYSTEM", "USER" or "" for
// both), <1,2> the filter ("NOAUDIT" drops the nine audit fields), <2> one
// data type or "" for all. ERR.MSG receives an error value and is never
// emptied here.
#include <array>
#include <string>
#include <string_view>

#include "host/commons.h"
#include "mv/calls.h"
#include "shared/host_calls.h"

namespace {

constexpr std::array<std::string_view, 9> kAuditNames = {
    "RECORD.STATUS", "CURR.NO",  "INPUTTER",     "DATE.TIME",       "AUTHORISER",
    "CO.CODE",       "DEPT.CODE", "AUDITOR.CODE", "AUDIT.DATE.TIME"};
constexpr std::array<std::string_view, 6> kDataTypes = {"D", "I", "J", "S", "R", "C"};

mv::Var errorValue(const char* key, std::initializer_list<mv::Var> params) {
  mv::Var e(key);
  long v = 0;
  for (const mv::Var& p : params) e.replace(2, ++v, p);
  return e;
}

bool removedByFilter(const mv::Var& filter, const mv::Var& name) {
  if (filter.str() != "NOAUDIT") return false;
  for (std::string_view a : kAuditNames)
    if (name.str() == a) return true;
  return false;
}

// WALK: the kept names in order. The walk stops at the last name when it is
// empty, and an empty name kept before any other is lost, as appending to
// an empty list takes the value alone.
mv::Var walk(const mv::Var& names, const mv::Var& types, const mv::Var& dataType,
             const mv::Var& filter) {
  const std::string vm(1, mv::kValueMark);
  const long count = names.dcount(vm);
  mv::Var kept("");
  for (long i = 1; i <= count; ++i) {
    const mv::Var name = names.extract(1, i);
    if (i == count && name.empty()) break;
    if (dataType.truth() && types.extract(1, i).str() != dataType.str()) continue;
    if (removedByFilter(filter, name)) continue;
    if (kept.empty()) kept = name;
    else kept.cat(mv::kValueMark).cat(name);
  }
  return kept;
}

}  // namespace

MV_ROUTINE("NUV.GET.SS.FIELDS", VRK_NUV_2EGET_2ESS_2EFIELDS, 4) {
  host::prologue();
  const mv::Var idSs = *args[0];
  const mv::Var kind = args[1]->extract(1, 1);
  const mv::Var filter = args[1]->extract(1, 2);
  const mv::Var dataType = args[1]->extract(2);
  mv::Var& fieldNames = *args[2];
  mv::Var& errMsg = *args[3];
  fieldNames = "";

  // OPEN.FILES: a STANDARD.SELECTION file that does not open ends the run.
  mv::Var fileName("F.STANDARD.SELECTION"), handle("");
  nuv::hostcall::opf(fileName, handle);

  // CHECKS
  if (!idSs.truth()) {
    errMsg = errorValue("EB-NUV.INSUFFICIENT.DATA", {"ID.SS"});
    return;
  }
  mv::Var ss(""), err("");
  nuv::hostcall::cacheRead(fileName, idSs, ss, err);
  if (!err.empty()) {
    errMsg = errorValue("EB-NUV.REC.MISS.FILE", {idSs, "F.STANDARD.SELECTION"});
    return;
  }
  if (kind.truth() && kind.str() != "SYSTEM" && kind.str() != "USER") {
    errMsg = errorValue("EB-NUV.INVALID.FIELD.TYPE.MUST.BE", {kind, "SYSTEM", "USER"});
    return;
  }
  if (dataType.truth()) {
    bool valid = false;
    std::string all;
    for (std::string_view t : kDataTypes) {
      valid = valid || dataType.str() == t;
      all.append(all.empty() ? "" : "/").append(t);
    }
    if (!valid) {
      errMsg = errorValue("EB-NUV.INVALID.DATA.TYPE.MUST.BE", {dataType, mv::Var(all)});
      return;
    }
  }

  // BUILD.LIST
  mv::Var names, types;
  if (kind.str() == "SYSTEM") {
    names = ss.extract(1);
    types = ss.extract(2);
  } else if (kind.str() == "USER") {
    names = ss.extract(15);
    types = ss.extract(16);
  } else {
    names = cat(ss.extract(1), mv::VM, ss.extract(15));
    types = cat(ss.extract(2), mv::VM, ss.extract(16));
  }
  if (dataType.truth() || filter.truth()) fieldNames = walk(names, types, dataType, filter);
  else fieldNames = names;
}
