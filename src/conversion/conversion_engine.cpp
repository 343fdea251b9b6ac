// NUV.DO.CONVERSION(VALIDATE.PROCESS, CONV.FUNCTION, CONV.PARAM): one
// conversion function on COMI, or a check that a function and its parameter
// are well formed. "VALIDATE" validates (the error stays in E); any other
// true mode processes (the error is handed back in ETEXT).
//
// A "U-" function is a custom one: field 4 of its conversion-library record
// names the routine, called with the three arguments; without a record
// nothing happens, in either mode.
#include "conversion/conversion.h"
#include "conversion/conversion_engine.h"
#include "host/commons.h"
#include "host/control_fields.h"
#include "mv/calls.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"

namespace nuv::conversion {
namespace {

// Stops at the first check that fails.
void PRELIMINARY_CHECKS(Conversion& c) {
  if (!c.CONV_FUNCTION.truth())
    c.H.E = errorValue("& - INPUT MISSING", mv::Var("CONV.FUNCTION"));
  else if (!c.VALIDATE_PROCESS.truth())
    c.H.E = errorValue("& - INPUT MISSING", mv::Var("VALIDATE.PROCESS"));
}

void USER_FUNCTION(Conversion& c) {
  mv::Var rec(""), err("");
  hostcall::cacheRead(kLibraryFile, c.CONV_FUNCTION, rec, err);
  if (err.truth() || rec.empty()) return;
  // The record read here names the routine that runs, as the signed-on user.
  if (const host::RunApproval a = host::approvedToRunAs("NUV.CONVERSION.LIBRARY", c.CONV_FUNCTION, rec, c.H.OPERATOR);
      !a.approved) {
    c.H.E = mv::Var(a.text);
    return;
  }
  const mv::Var routine = rec.extract(kFunctionApi);
  // A record that names no routine, or one that cannot be called, refuses
  // the function instead of ending the caller's run.
  if (!routineCallable(routine)) {
    c.H.E = mv::Var("EB-INVALID.SUBROUTINE.NAME");
    return;
  }
  mv::call(routine.str(), {&c.VALIDATE_PROCESS, &c.CONV_FUNCTION, &c.CONV_PARAM});
}

void STANDARD_FUNCTION(Conversion& c) {
  const StandardFunction* f = standardFunction(c.CONV_FUNCTION.str());
  // A missing parameter is told before an unknown name.
  if (c.CONV_PARAM.empty() && !(f && !f->needsParameter)) {
    c.H.E = errorValue("& - INPUT MISSING", mv::Var("CONV.PARAM"));
    return;
  }
  c.INPUT_OK = true;
  if (!f) {
    c.H.E = mv::Var("EB-NUV.INVALID.FUNCTION");
    return;
  }
  f->run(c);
  if (c.H.E.empty() && !c.INPUT_OK) c.H.E = mv::Var("EB-NUV.INVALID.CONV.PARAM");
}

}  // namespace
}  // namespace nuv::conversion

MV_ROUTINE("NUV.DO.CONVERSION", VRK_NUV_2EDO_2ECONVERSION, 3) {
  using namespace nuv::conversion;
  host::Commons& H = host::prologue();
  Conversion c{H, nuv::nuvantisEquate(), *args[0], *args[1], *args[2]};
  c.validating = c.VALIDATE_PROCESS.str() == "VALIDATE";

  PRELIMINARY_CHECKS(c);
  // An E found here, the caller's included, stops the call before any work.
  if (H.E.empty()) {
    if (c.CONV_FUNCTION.substr(1, 2).str() == "U-")
      USER_FUNCTION(c);
    else
      STANDARD_FUNCTION(c);
  }
  if (!c.validating && !H.E.empty()) {
    H.ETEXT = H.E;
    H.E = mv::Var("");
  }
}
