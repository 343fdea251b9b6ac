// SAVE.DICT: the user-field definitions of the package (fields 27 to 38,
// one value per user field) copied from the applications' STANDARD.SELECTION
// records: all of them in a save run, the one line AV (its name in COMI)
// while the package's field check asks.
#include <algorithm>
#include <string>

#include "buildcontrol/package/package.h"
#include "buildcontrol/save/save.h"
#include "mv/calls.h"

namespace nuv::save {
namespace pkgfield = nuv::package::pkgfield;
namespace {

constexpr long kSsUserNames = 15, kSsFirstDefinition = 16;
constexpr char kSsFile[] = "F.STANDARD.SELECTION";

void CLEAR_DICT_DETAILS(SaveCall& s, long x, const mv::Var& name) {
  for (long f = pkgfield::kUsrType; f <= pkgfield::kUsrRelFile; ++f) s.H.R_NEW(f).replace(1, x, mv::Var(""));
  if (name.empty()) return;
  // Kept even when a later line loads: slot 0 ends with the last failure.
  s.C.NUV_BCON_ERR_MSG = mv::cat(name, " IN ", kSsFile, " - COULD NOT LOAD DICT");
  s.line(s.C.NUV_BCON_ERR_MSG);
}

void LOAD_DICT_DETAILS(SaveCall& s, long x, const mv::Var& application, const mv::Var& name) {
  long p = 0;
  if (name.empty() || (!s.errSsIds.empty() && s.errSsIds.locate(application, p, 1))) {
    CLEAR_DICT_DETAILS(s, x, name);
    return;
  }
  static mv::CallCell read;
  mv::Var file(kSsFile), id = application, rec, handle, err;
  mv::call(read, "F.READ", {&file, &id, &rec, &handle, &err});
  if (rec.empty()) {
    CLEAR_DICT_DETAILS(s, x, name);
    if (s.errSsIds.empty()) s.errSsIds = application;
    else s.errSsIds.cat(mv::kValueMark).cat(application);
    return;
  }
  if (!rec.locate(name, p, kSsUserNames)) {
    CLEAR_DICT_DETAILS(s, x, name);
    return;
  }
  for (long f = pkgfield::kUsrType; f <= pkgfield::kUsrRelFile; ++f)
    s.H.R_NEW(f).replace(1, x, rec.extract(kSsFirstDefinition + (f - pkgfield::kUsrType), p));
}

}  // namespace

void SAVE_DICT(SaveCall& s) {
  host::Commons& H = s.H;
  if (s.C.NUV_BCON_MESSAGE.empty() && H.APPLICATION.str() == "BUILD.CONTROL") {
    const long av = std::max(1L, H.AV.isNumeric() ? static_cast<long>(H.AV.toInt()) : 1L);
    LOAD_DICT_DETAILS(s, av, H.R_NEW(pkgfield::kSsApplName).extract(1, av), H.COMI);
    return;
  }
  const mv::Var applications = H.R_NEW(pkgfield::kSsApplName);
  const long n = applications.empty() ? 0 : applications.dcount(std::string(1, mv::kValueMark));
  s.stamp();
  s.line(mv::cat(mv::Var(n), " - DICT ITEMS TO BE SAVED"));
  for (long x = 1; x <= n; ++x)
    LOAD_DICT_DETAILS(s, x, applications.extract(1, x), H.R_NEW(pkgfield::kUsrFieldName).extract(1, x));
}

}  // namespace nuv::save
