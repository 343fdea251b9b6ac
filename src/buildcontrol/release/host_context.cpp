// SAVE.COMMON and RESTORE.COMMON: the host's data-library routines and the
// folder service work on the host's input variables, so the steps that call
// them keep the package's context aside and put all of it back, F.FILE
// included, so no DL.DEFINE handle outlives the bracket.
#include "buildcontrol/release/release.h"
#include "host/fileio.h"
#include "mv/files.h"

namespace nuv::release {

void SAVE_COMMON(Release& r) {
  r.context.emplace(kReleaseContext);
  mv::File dlDefine;
  r.H.F_FILE = mv::openFile("F.DL.DEFINE", dlDefine) ? host::fileVariable(dlDefine) : mv::Var("");
}

void RESTORE_COMMON(Release& r) { r.context.reset(); }

}  // namespace nuv::release
