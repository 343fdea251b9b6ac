// NUV.ETXT(ERR.MSG): an error value (key or plain text in field 1, its
// parameters as the values of field 2) becomes the text a user reads.
#include "host/commons.h"
#include "mv/calls.h"
#include "mv/var.h"
#include "shared/host_calls.h"

namespace {

constexpr const char* kErrorFile = "F.EB.ERROR";

// The error file must be there whatever the value is: without it no text
// of the toolkit can be shown, so its absence ends the run at once.
void openErrorFile() {
  nuv::hostcall::opf(mv::Var(kErrorFile));
}

// Only a key the error file knows is formatted; anything else goes back to
// the caller as it came, parameters and further fields included.
bool knownKey(const mv::Var& errMsg) {
  mv::Var record, error;
  nuv::hostcall::cacheRead(mv::Var(kErrorFile), errMsg.extract(1), record, error);
  return !error.truth();
}

// The message of the key with its parameters still in field 2; every field
// after the second is dropped.
mv::Var messageOf(const mv::Var& errMsg) {
  static mv::CallCell getMessage;
  mv::Var copy = errMsg;
  mv::call(getMessage, "EB.GET.ERROR.MESSAGE", {&copy});
  mv::Var out = copy.extract(1);
  const mv::Var params = copy.extract(2);
  if (params.truth()) out.cat(mv::FM).cat(params);
  return out;
}

}  // namespace

MV_ROUTINE("NUV.ETXT", VRK_NUV_2EETXT, 1) {
  host::prologue();
  mv::Var& ERR_MSG = *args[0];
  openErrorFile();
  if (!ERR_MSG.truth()) return;
  if (!knownKey(ERR_MSG)) return;
  ERR_MSG = messageOf(ERR_MSG);
  static mv::CallCell txt;
  mv::call(txt, "TXT", {&ERR_MSG});
}
