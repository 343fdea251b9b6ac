// NUV.CONDUIT.LINEAR, the mapping application's main (the full-input
// template with its own field check and cross-validation), and
// NUV.CONDUIT.LINEAR.CROSSVAL.
//
// The cross-validation re-checks every stored value in field order, so
// TRANSLATION is defaulted before the fields that depend on it and each
// line's position is normalised before the next line's default is worked
// out from it; then every line gets a FIELD.ID (refused when two are equal)
// and a FIELD.TYPE. A FIELD.ID or FIELD.TYPE refused in the first pass is
// reported again in its own.
#include "conversion/conversion.h"
#include "host/commons.h"
#include "mv/calls.h"
#include "shared/template_main.h"

namespace nuv::conversion {
namespace {

long values(const mv::Var& field) { return field.empty() ? 0 : field.dcount(std::string(1, mv::kValueMark)); }

// One pass over the lines for a field of the line group: every line that
// has an IN.POSITION is checked, unless the field has more values than
// there are lines.
void LINE_PASS(host::Commons& H, tpl::Hook& check, long field) {
  H.AF = mv::Var(field);
  const long lines = values(H.R_NEW(ncl::kInPosition));
  if (values(H.R_NEW(field)) > lines) return;
  H.AS = mv::Var("");
  for (long av = 1; av <= lines; ++av) {
    H.AV = mv::Var(av);
    tpl::RECHECK_POSITION(H, &check);
  }
}

void CROSSVAL(host::Commons& H) {
  static tpl::Hook check("NUV.CONDUIT.LINEAR.CHECK.FIELDS");
  tpl::CROSS_VALIDATION_RECHECK(H, &check);
  LINE_PASS(H, check, ncl::kFieldId);
  H.AF = mv::Var(ncl::kFieldId);
  static mv::CallCell dup;
  mv::call(dup, "DUP", {});
  LINE_PASS(H, check, ncl::kFieldType);
}

}  // namespace
}  // namespace nuv::conversion

MV_ROUTINE("NUV.CONDUIT.LINEAR", VRK_NUV_2ECONDUIT_2ELINEAR, 0) {
  host::Commons& H = host::prologue();
  static nuv::tpl::Member member{
      .fieldDefinitions = nuv::tpl::Hook("NUV.CONDUIT.LINEAR.FIELD.DEFINITIONS"),
      .checkFields = nuv::tpl::Hook("NUV.CONDUIT.LINEAR.CHECK.FIELDS"),
      .crossval = nuv::tpl::Hook("NUV.CONDUIT.LINEAR.CROSSVAL"),
  };
  nuv::tpl::FullInputMain(H, member).run();
}

MV_ROUTINE("NUV.CONDUIT.LINEAR.CROSSVAL", VRK_NUV_2ECONDUIT_2ELINEAR_2ECROSSVAL, 0) {
  nuv::conversion::CROSSVAL(host::prologue());
}
