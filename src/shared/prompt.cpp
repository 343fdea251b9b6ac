// NUV.PROMPT(REM.OVE): TEXT shown as a remark ("REM"), asked as a yes/no
// question ("OVE") or printed (anything else), as the kind of process allows.
//
// Callers beware: in a background process or a batch job nobody can answer,
// and "OVE" answers "Y" itself after printing the question. A question whose
// "Y" destroys something must not be asked through this routine there.
#include "host/commons.h"
#include "mv/calls.h"
#include "mv/terminal.h"
#include "mv/var.h"

namespace {

void printLine(const host::Commons& H) { mv::print(mv::cat(mv::Var("** "), H.TEXT, " **")); }

void callRem() {
  static mv::CallCell rem;
  mv::call(rem, "REM", {});
}

void callOve() {
  static mv::CallCell ove;
  mv::call(ove, "OVE", {});
}

}  // namespace

MV_ROUTINE("NUV.PROMPT", VRK_NUV_2EPROMPT, 1) {
  host::Commons& H = host::prologue();
  const mv::Var& REM_OVE = *args[0];
  const bool online = !H.PHNO.truth() && !H.ZEHACTIVE.truth() && !H.RUNNING_UNDER_BATCH.truth();
  if (online) {
    if (REM_OVE.str() == "REM") {
      callRem();
      H.TEXT = mv::Var("");
    } else if (REM_OVE.str() == "OVE") {
      callOve();
    } else {
      printLine(H);
    }
    return;
  }
  printLine(H);
  if (REM_OVE.str() != "OVE") return;
  if (H.ZEHACTIVE.truth())
    callOve();
  else
    H.TEXT = mv::Var("Y");
}
