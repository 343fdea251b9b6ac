// BUILD.CONTROL.OPEN: puts the package on the signed-on operator's list of
// open packages (field 6 of their BUILD.CONTROL.USER.CONCAT record), once.
// It is called during the commit, so the package is listed even when the
// commit is then refused; the record is written in every case.
#include "host/commons.h"
#include "mv/calls.h"
#include "shared/host_calls.h"

namespace {

constexpr long kOpenPackages = 6;

}  // namespace

MV_ROUTINE("BUILD.CONTROL.OPEN", VRK_BUILD_2ECONTROL_2EOPEN, 0) {
  host::Commons& H = host::prologue();
  static mv::CallCell read, write;
  mv::Var name("F.BUILD.CONTROL.USER.CONCAT"), handle;
  nuv::hostcall::opf(name, handle);
  mv::Var user = H.OPERATOR, record, error("");
  mv::call(read, "F.READ", {&name, &user, &record, &handle, &error});
  if (!error.empty()) {
    record = mv::Var("");
    record.replace(kOpenPackages, H.ID_NEW);
  } else {
    long pos = 0;
    if (!record.locate(H.ID_NEW, pos, kOpenPackages)) record.replace(kOpenPackages, pos, H.ID_NEW);
  }
  mv::call(write, "F.WRITE", {&name, &user, &record});
}
