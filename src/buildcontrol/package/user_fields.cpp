// The user-field definitions of a package (fields 25 to 42): the operator
// names an application and one of its user fields, and the save engine's
// SAVE.DICT activity copies the field's definition from the application's
// STANDARD.SELECTION record into fields 27 to 38 of that line.
//
// The engine is always asked for the one line being judged, also at commit,
// so an error found for one line is reported against that line only.
#include <algorithm>

#include "buildcontrol/package/field_check.h"
#include "mv/calls.h"

namespace nuv::package {
namespace {

void SS_LOAD(FieldCheck& c) {
  NuvantisCommon& C = c.C;
  C.NUV_BCON_ERR_MSG = mv::Var("");
  C.NUV_BCON_SAVE_ACTIVITY = mv::Var("SAVE.DICT");
  C.NUV_BCON_UPDATE_PROCESS_INFO = mv::Var("");
  if (c.H.COMI.empty()) {
    // An empty name empties the line's definition without an error, which
    // is all the engine would do; so an empty line needs no engine.
    for (long f = pkgfield::kUsrType; f <= pkgfield::kUsrRelFile; ++f) c.H.R_NEW(f).replace(1, std::max(1L, c.av()), mv::Var(""));
  } else {
    // The engine loads line AV with the name in COMI while the situation
    // flag says field input; every other situation would reload every line.
    const mv::Var situation = C.NUV_BCON_MESSAGE;
    C.NUV_BCON_MESSAGE = mv::Var("");
    static mv::CallCell save;
    mv::call(save, "BUILD.CONTROL.SAVE", {});
    C.NUV_BCON_MESSAGE = situation;
  }
  if (!C.NUV_BCON_ERR_MSG.empty()) {
    c.H.E = C.NUV_BCON_ERR_MSG;
    return;
  }
  for (long f : kSsFields) c.refreshLater(c.position(f, c.av()));
}

}  // namespace

void SS_APPL_NAME(FieldCheck& c) {
  host::Commons& H = c.H;
  if (!H.COMI.truth() || !c.actionIs("SAVE")) return;
  if (readRecord("F.STANDARD.SELECTION", H.COMI).empty())
    c.refuse("EB-BCON.REC.MISS.FILE", {H.COMI, mv::Var("F.STANDARD.SELECTION")});
}

void USR_FIELD_NAME(FieldCheck& c) {
  host::Commons& H = c.H;
  const bool application = H.R_NEW(pkgfield::kSsApplName).extract(1, c.av()).truth();
  if (H.COMI.truth()) {
    if (!application) c.refuse("EB-INP.NOT.ALLOWED");
    else SS_LOAD(c);
  } else {
    SS_LOAD(c);
    if (application) c.refuse("EB-INPUT.MISSING");
  }
  if (c.interactive()) rebuildScreen();
}

}  // namespace nuv::package
