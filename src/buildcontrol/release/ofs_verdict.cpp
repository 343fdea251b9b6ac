// BCON.ANALYSE.OFS.MSG(OFS.MSG, RET.MSG): the release engine's verdict on one
// reply of the host's OFS manager. RET.MSG "" means the request went through.
//
// It looks only at the reply's first 18 characters and its third and fourth
// "/"-parts, never at tokens. A status of -1 is always a failure, also when
// the reply carries no text for it (no fourth part, an empty one, or tokens
// straight after the status): the whole reply then stands as the text, so a
// refused request can never be read as a success.
#include <string>

#include "host/commons.h"
#include "mv/calls.h"
#include "shared/ofs_message.h"

namespace nuv::release {
namespace {

constexpr char kNotEnoughRights[] = "SECURITY VIOLATION - NOT ENOUGH RIGHTS";

bool refusedStatus(const mv::Var& status) {
  static const mv::Var minusOne("-1");
  return status == minusOne || status.field(",", 1) == minusOne;
}

}  // namespace
}  // namespace nuv::release

MV_ROUTINE("BCON.ANALYSE.OFS.MSG", VRK_BCON_2EANALYSE_2EOFS_2EMSG, 2) {
  host::prologue();
  const mv::Var reply = *args[0];
  mv::Var& verdict = *args[1];
  verdict = mv::Var("");
  if (nuv::ofs::isSecurityViolation(reply.str())) {
    verdict = mv::Var(nuv::release::kNotEnoughRights);
    return;
  }
  if (!nuv::release::refusedStatus(reply.field("/", 3))) return;
  const mv::Var text = reply.field("/", 4);
  verdict = text.empty() ? reply : text;
}
