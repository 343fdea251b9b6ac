// BCON.CROSSVAL: the commit-time cross-validation of BUILD.CONTROL. The field
// check runs again over every stored value of every field whose length
// definition is marked "C"; what it normalised is stored back, every error
// is recorded against its own position, and the host's empty-value and
// duplicate checks follow on the five fields that need them. An empty
// value in field 19 is not refused here.
#include <string>
#include <vector>

#include "buildcontrol/package/package.h"
#include "host/commons.h"
#include "mv/calls.h"

namespace nuv::package {
namespace {

// The parts of a field (or of one of its values) between `mark`s, cut in
// one pass: a field of many values costs its length, where extracting each
// by its number would cost the square of it. An empty text is one part.
std::vector<std::string> partsOf(const std::string& text, char mark) {
  std::vector<std::string> out;
  for (std::size_t from = 0;;) {
    const std::size_t to = text.find(mark, from);
    out.push_back(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
    if (to == std::string::npos) return out;
    from = to + 1;
  }
}

// Checks the value at AF/AV/AS, `value` as the field holds it. What the
// check normalised is stored back; a value it left as it was is not
// written again, as each store costs the field's length.
void POSITION(host::Commons& H, const std::string& value) {
  H.COMI_ENRI = mv::Var("");
  const long af = static_cast<long>(H.AF.toInt());
  const long av = static_cast<long>(H.AV.toInt()), as = static_cast<long>(H.AS.toInt());
  H.COMI = mv::Var(value);
  static mv::CallCell check;
  mv::call(check, "BCON.CHECK.FIELDS", {});
  if (!H.E.empty()) {
    H.ETEXT = H.E;
    static mv::CallCell store;
    mv::call(store, "STORE.END.ERROR", {});
    return;
  }
  if (H.COMI.str() == value) return;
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
    // The field as it stands when its turn comes (a check of an earlier
    // field may have changed it), walked once.
    const std::string field = H.R_NEW(i).str();
    if (name.substr(4, 2).str() == "XX") {
      long av = 0;
      for (const std::string& value : partsOf(field, mv::kValueMark)) {
        ++av;
        long as = 0;
        for (const std::string& sub : partsOf(value, mv::kSubValueMark)) {
          H.AV = mv::Var(av);
          H.AS = mv::Var(++as);
          POSITION(H, sub);
        }
      }
    } else if (name.substr(1, 2).str() == "XX") {
      H.AS = mv::Var("");
      long av = 0;
      for (const std::string& value : partsOf(field, mv::kValueMark)) {
        H.AV = mv::Var(++av);
        POSITION(H, value);
      }
    } else {
      H.AV = mv::Var("");
      H.AS = mv::Var("");
      POSITION(H, field);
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
