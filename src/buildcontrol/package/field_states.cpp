// The field states by ACTION: which fields the operator may fill, which must
// be filled and which are wiped, applied whenever field 3 is entered or
// re-checked (the record check and the cross-validation re-check it too).
//
// Field 79, defined no-input, becomes enterable after any ACTION: every
// field of the program group is enabled first. The work-set fields are never
// enabled here; OPEN and CLOSE leave them as they were.
#include "buildcontrol/package/field_check.h"

namespace nuv::package {

void CHANGE_FIELD_STATUS(FieldCheck& c, std::span<const long> fields, FieldState mode) {
  host::Commons& H = c.H;
  for (long f : fields) {
    const auto i = static_cast<std::size_t>(f);
    if (mode == FieldState::DisableNullify) H.R_NEW(i) = mv::Var("");
    H.T(i).replace(3, mv::Var(mode == FieldState::Enable ? "" : "NOINPUT"));
    c.refreshLater(c.position(f));
  }
}

void ACTION_STATES(FieldCheck& c) {
  host::Commons& H = c.H;
  for (std::span<const long> group : {std::span<const long>(kSaveFields), std::span<const long>(kReleaseFields),
                                      std::span<const long>(kDlAuthFields), std::span<const long>(kPgmFields)})
    CHANGE_FIELD_STATUS(c, group, FieldState::Enable);
  const std::string action = H.COMI.str();
  if (action == "SAVE") {
    CHANGE_FIELD_STATUS(c, kReleaseFields, FieldState::DisableNullify);
    CHANGE_FIELD_STATUS(c, kSaveFields, FieldState::Enable);
    CHANGE_FIELD_STATUS(c, kWsFields, FieldState::Disable);
    H.N(pkgfield::kSavePath) = mv::Var("50.1.C");
    H.N(pkgfield::kReleasePath) = mv::Var("50..C");
    if (!H.R_NEW(pkgfield::kSavePath).truth()) H.R_NEW(pkgfield::kSavePath) = mv::Var("../F.BCON.DATA/SAVE");
    H.R_NEW(pkgfield::kReleasePath) = mv::Var("");
    H.N(pkgfield::kOfsSourceId) = mv::Var("20..C");
  } else if (action == "RELEASE") {
    CHANGE_FIELD_STATUS(c, kSaveFields, FieldState::Disable);
    CHANGE_FIELD_STATUS(c, kReleaseFields, FieldState::Enable);
    CHANGE_FIELD_STATUS(c, kWsFields, FieldState::Disable);
    H.N(pkgfield::kSavePath) = mv::Var("50..C");
    H.N(pkgfield::kReleasePath) = mv::Var("50.1.C");
    H.N(pkgfield::kOfsSourceId) = mv::Var("20.1.C");
  } else if (action == "DL.AUTH" || action == "DL.RESTORE") {
    // The source and the release order survive the wipe of the release fields.
    const mv::Var source = H.R_NEW(pkgfield::kOfsSourceId), order = H.R_NEW(pkgfield::kReleaseOrder);
    CHANGE_FIELD_STATUS(c, kReleaseFields, FieldState::DisableNullify);
    H.R_NEW(pkgfield::kOfsSourceId) = source;
    H.R_NEW(pkgfield::kReleaseOrder) = order;
    CHANGE_FIELD_STATUS(c, kDlAuthFields, FieldState::Enable);
    CHANGE_FIELD_STATUS(c, kWsFields, FieldState::Disable);
    if (action == "DL.AUTH") H.N(pkgfield::kOfsSourceId) = mv::Var("20.1.C");
    H.N(pkgfield::kSavePath) = mv::Var("50..C");
    H.N(pkgfield::kReleasePath) = mv::Var("50..C");
  } else if (action == "PGM.RELEASE") {
    CHANGE_FIELD_STATUS(c, kReleaseFields, FieldState::DisableNullify);
    CHANGE_FIELD_STATUS(c, kPgmFields, FieldState::Enable);
    CHANGE_FIELD_STATUS(c, kWsFields, FieldState::Disable);
    H.N(pkgfield::kOfsSourceId) = mv::Var("20..C");
  }
}

}  // namespace nuv::package
