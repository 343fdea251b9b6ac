// BCON.CROSSVAL: the commit-time cross-validation of BUILD.CONTROL. The field
// check runs again over every stored value of every field whose length
// definition is marked "C"; what it normalised is stored back, every error
// is recorded against its own position, and the host's empty-value and
// duplicate checks follow on the five fields that need them. An empty
// value in field 19 is not refused here.
#include <algorithm>
#include <string>

#include "buildcontrol/package/package.h"
#include "host/commons.h"
#include "mv/calls.h"

namespace nuv::package {
namespace {

long atLeastOne(const mv::Var& v, char mark) {
  return v.empty() ? 1 : std::max(1L, v.dcount(std::string(1, mark)));
}

void POSITION(host::Commons& H) {
  H.COMI_ENRI = mv::Var("");
  const long af = static_cast<long>(H.AF.toInt());
  const long av = static_cast<long>(H.AV.toInt()), as = static_cast<long>(H.AS.toInt());
  mv::Var& field = H.R_NEW(static_cast<std::size_t>(af));
  H.COMI = as ? field.extract(1, av, as) : av ? field.extract(1, av) : field;
  static mv::CallCell check;
  mv::call(check, "BCON.CHECK.FIELDS", {});
  if (!H.E.empty()) {
    H.ETEXT = H.E;
    static mv::CallCell store;
    mv::call(store, "STORE.END.ERROR", {});
    return;
  }
  mv::Var& stored = H.R_NEW(static_cast<std::size_t>(af));
  if (as) stored.replace(1, av, as, H.COMI);
  else if (av) stored.replace(1, av, H.COMI);
  else stored = H.COMI;
}

void FIELD_LOOP(host::Commons& H) {
  const long last = static_cast<long>(H.V.toInt()) - 9;
  for (long af = 1; af <= last; ++af) {
    const auto i = static_cast<std::size_t>(af);
    if (!H.N(i).index("C", 1)) continue;
    H.AF = mv::Var(af);
    const mv::Var name = H.F(i);
    const mv::Var field = H.R_NEW(i);
    if (name.substr(4, 2).str() == "XX") {
      const long values = atLeastOne(field, mv::kValueMark);
      for (long av = 1; av <= values; ++av) {
        const long subs = atLeastOne(H.R_NEW(i).extract(1, av), mv::kSubValueMark);
        for (long as = 1; as <= subs; ++as) {
          H.AV = mv::Var(av);
          H.AS = mv::Var(as);
          POSITION(H);
        }
      }
    } else if (name.substr(1, 2).str() == "XX") {
      H.AS = mv::Var("");
      const long values = atLeastOne(field, mv::kValueMark);
      for (long av = 1; av <= values; ++av) {
        H.AV = mv::Var(av);
        POSITION(H);
      }
    } else {
      H.AV = mv::Var("");
      H.AS = mv::Var("");
      POSITION(H);
    }
  }
}

void hostCheck(host::Commons& H, mv::CallCell& cell, const char* routine, long field) {
  H.AF = mv::Var(field);
  mv::call(cell, routine, {});
}

void NULLS_AND_DUPLICATES(host::Commons& H) {
  static mv::CallCell nulls, dup;
  for (long f : {pkgfield::kVrkdevLib, pkgfield::kVrkdevBin}) {
    hostCheck(H, nulls, "FT.NULLS.CHK", f);
    hostCheck(H, dup, "DUP", f);
  }
  hostCheck(H, dup, "DUP", pkgfield::kDlDefine);
  hostCheck(H, nulls, "FT.NULLS.CHK", pkgfield::kWsFileName);
  hostCheck(H, nulls, "FT.NULLS.CHK", pkgfield::kWsRecordName);
}

}  // namespace
}  // namespace nuv::package

MV_ROUTINE("BCON.CROSSVAL", VRK_BCON_2ECROSSVAL, 0) {
  host::Commons& H = host::prologue();
  nuv::package::FIELD_LOOP(H);
  nuv::package::NULLS_AND_DUPLICATES(H);
}
