// EB.GET.OS, CHECK.ROUTINE.EXIST and the function CHARX.
#include <string>

#include "host/commons.h"
#include "host/os.h"
#include "mv/calls.h"
#include "mv/system.h"

namespace host {

std::string osKind() {
  mv::Var kind;
  if (mv::getEnv(kOsKindVariable, kind) && kind.str() == "NT") return "NT";
  return "UNIX";
}

}  // namespace host

// EB.GET.OS(os)
MV_ROUTINE("EB.GET.OS", VRK_EB_2EGET_2EOS, 1) {
  host::prologue();
  *args[0] = mv::Var(host::osKind());
}

// CHECK.ROUTINE.EXIST(name, exists, info): exists 1 when a call by that name
// would find the routine; info carries nothing.
MV_ROUTINE("CHECK.ROUTINE.EXIST", VRK_CHECK_2EROUTINE_2EEXIST, 3) {
  host::prologue();
  const std::string name = args[0]->str();
  *args[1] = mv::Var(!name.empty() && mv::routineExists(name) ? 1 : 0);
  *args[2] = mv::Var("");
}

// CHARX(code): the character with that code; "" for anything that is not a
// code from 0 to 255.
MV_FUNCTION("CHARX", VRK_CHARX, 2) {
  host::prologue();
  const mv::Var& code = *args[1];
  mv::Var out("");
  if (code.isNumeric()) {
    const long long n = code.toInt();
    if (n >= 0 && n <= 255 && code == mv::Var(n)) out = mv::Var(static_cast<char>(n));
  }
  *args[0] = out;
}
