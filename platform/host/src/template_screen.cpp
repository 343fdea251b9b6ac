// REFRESH.FIELD, REBUILD.SCREEN and the commit checks DUP and FT.NULLS.CHK.
#include <string_view>
#include <unordered_set>

#include "host/commons.h"
#include "host/prompts.h"
#include "host/template.h"
#include "mark_parts.h"
#include "mv/calls.h"
#include "template_checks.h"
#include "template_state.h"

namespace host::tpl {
namespace {

// Records an error of the field in AF at a value (and sub-value) through
// STORE.END.ERROR, which reads AF/AV/AS.
void endError(Commons& H, long av, long as, const char* key) {
  H.AV = mv::Var(av);
  H.AS = as ? mv::Var(as) : mv::Var("");
  H.ETEXT = mv::Var(key);
  mv::call("STORE.END.ERROR", {});
}

long currentField(Commons& H) {
  return H.AF.isNumeric() && H.AF.toInt() >= 1 && static_cast<std::size_t>(H.AF.toInt()) <= kRecordDim
             ? static_cast<long>(H.AF.toInt())
             : 0;
}

}  // namespace
}  // namespace host::tpl

// REFRESH.FIELD(fields, enrichments): a headless screen has nothing to
// redraw; the enrichments of the labels shown are kept in T.ENRI.
MV_ROUTINE("REFRESH.FIELD", VRK_REFRESH_2EFIELD, 2) {
  host::Commons& H = host::prologue();
  const mv::Var& fields = *args[0];
  const mv::Var& enrichments = *args[1];
  host::logUiEvent("REFRESH.FIELD", {fields, enrichments});
  if (fields.empty()) return;
  const long n = fields.dcount(std::string(1, mv::kFieldMark));
  for (long i = 1; i <= n; ++i) {
    long pos = 0;
    const mv::Var label = fields.extract(i);
    if (!label.empty() && H.T_FIELDNO.locate(label, pos)) H.T_ENRI.replace(pos, enrichments.extract(i));
  }
}

MV_ROUTINE("REBUILD.SCREEN", VRK_REBUILD_2ESCREEN, 0) {
  host::prologue();
  host::logUiEvent("REBUILD.SCREEN", {});
}

// DUP: a value of field AF that repeats an earlier value of that field is an
// end error at the later one (empty values are FT.NULLS.CHK's business). The
// field is walked once, its values kept as they are met.
MV_ROUTINE("DUP", VRK_DUP, 0) {
  host::Commons& H = host::prologue();
  const long af = host::tpl::currentField(H);
  if (!af) return;
  const mv::Var field = H.R_NEW(af);
  std::unordered_set<std::string_view> seen;
  host::eachPart(field.str(), mv::kValueMark, [&](long av, std::string_view value) {
    if (av > 1 && !value.empty() && seen.count(value)) host::tpl::endError(H, av, 0, "EB-DUP");
    seen.insert(value);
  });
}

// FT.NULLS.CHK: an empty value (or sub-value) in field AF while the field
// holds other values is an end error; an entirely empty field passes. The
// field is walked once.
MV_ROUTINE("FT.NULLS.CHK", VRK_FT_2ENULLS_2ECHK, 0) {
  host::Commons& H = host::prologue();
  const long af = host::tpl::currentField(H);
  if (!af) return;
  const mv::Var field = H.R_NEW(af);
  if (field.empty()) return;
  host::eachPart(field.str(), mv::kValueMark, [&](long av, std::string_view value) {
    if (value.empty()) return host::tpl::endError(H, av, 0, "EB-NULL.VALUE.NOT.ALLOWED");
    if (value.find(mv::kSubValueMark) == std::string_view::npos) return;
    host::eachPart(value, mv::kSubValueMark, [&](long as, std::string_view sub) {
      if (sub.empty()) host::tpl::endError(H, av, as, "EB-NULL.VALUE.NOT.ALLOWED");
    });
  });
}
