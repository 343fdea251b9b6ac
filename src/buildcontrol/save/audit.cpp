// BCON.MAINTAIN.AUDIT(operation): the audit entry of a save (or release) in
// F.BUILD.CONTROL.<operation>.AUDIT, keyed by the package's product (the
// package id when it has none): field 3 the packages, fields 4-6 per package
// one sub-value per run (TODAY, the time, OPERATOR).
#include <string>

#include "buildcontrol/package/package.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/conv.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"

namespace {
constexpr long kPackages = 3, kDates = 4, kTimes = 5, kUsers = 6;
}

MV_ROUTINE("BCON.MAINTAIN.AUDIT", VRK_BCON_2EMAINTAIN_2EAUDIT, 1) {
  namespace pkgfield = nuv::package::pkgfield;
  host::Commons& H = host::prologue();
  nuv::nuvantisEquate();
  const std::string operation = args[0]->str();
  static mv::CallCell read;
  mv::Var name("F.BUILD.CONTROL." + operation + ".AUDIT"), handle;
  nuv::hostcall::opf(name, handle);
  mv::Var id = H.R_NEW(pkgfield::kProduct).empty() ? H.ID_NEW : H.R_NEW(pkgfield::kProduct);
  mv::Var rec, err;
  mv::call(read, "F.READ", {&name, &id, &rec, &handle, &err});
  if (!err.empty()) rec = mv::Var("");
  if (operation == "SAVE" || operation == "RELEASE") {
    const mv::Var time = mv::oconv(mv::TIME(), mv::Var("MTS"));
    long p = 0;
    if (!rec.empty() && rec.locate(H.ID_NEW, p, kPackages)) {
      rec.replace(kDates, p, -1, H.TODAY);
      rec.replace(kTimes, p, -1, time);
      rec.replace(kUsers, p, -1, H.OPERATOR);
    } else {
      rec.replace(kPackages, -1, H.ID_NEW);
      p = rec.extract(kPackages).dcount(std::string(1, mv::kValueMark));
      rec.replace(kDates, p, 1, H.TODAY);
      rec.replace(kTimes, p, 1, time);
      rec.replace(kUsers, p, 1, H.OPERATOR);
    }
  }
  // Read and written whole without a lock; the outcome is not looked at.
  if (!rec.empty())
    if (const mv::File* f = host::fileOf(handle)) (void)f->write(id, rec);
}
