// V.NUV.FIX.THE.BATCH.ID: the id routine of the toolkit's versions of BATCH,
// DRU.SERVICE and DE.TRANSLATION, whose record ids hold "/". OFS requests
// carry every "/" of an id as "#"; this turns them back so the host reads and
// writes the record under its real id. The id stands in ID.NEW when the host
// already set it, else in COMI.
#include <string>

#include "buildcontrol/release/release.h"
#include "host/commons.h"
#include "mv/calls.h"

namespace nuv::release {

bool slashIdApplication(std::string_view application) {
  return application == "BATCH" || application == "DE.TRANSLATION" || application == "DRU.SERVICE";
}

}  // namespace nuv::release

MV_ROUTINE("V.NUV.FIX.THE.BATCH.ID", VRK_V_2ENUV_2EFIX_2ETHE_2EBATCH_2EID, 0) {
  host::Commons& H = host::prologue();
  const std::string& application = H.APPLICATION.str();
  if (!nuv::release::slashIdApplication(application)) return;
  mv::Var& id = H.ID_NEW.empty() ? H.COMI : H.ID_NEW;
  id = id.change("#", "/");
}
