// The state of one run of BCON.CHECK.FIELDS, shared by the files that hold
// its steps: the frame and the plain field rows (field_checks.cpp), the field
// states by action (field_states.cpp), the reload from a package index
// (package_reload.cpp), the user-field load (user_fields.cpp), the work-set
// checks (work_set.cpp) and the release-directory creation
// (release_directories.cpp).
//
// Everything here is rebuilt at every entry; what lasts is written into the
// host's input state (R.NEW, N, T, T.ENRI) and NUVANTIS_COMMON.
#pragma once

#include <initializer_list>
#include <span>

#include "buildcontrol/package/package.h"
#include "host/commons.h"
#include "mv/files.h"
#include "mv/var.h"
#include "shared/nuvantis_common.h"

namespace nuv::package {

// The field groups, in the order the states are applied.
inline constexpr long kSaveFields[] = {5, 7, 11, 12, 8, 19, 20, 22, 23, 24, 25, 26, 49, 50, 51, 52, 56, 92, 43, 4};
inline constexpr long kReleaseFields[] = {6, 18, 72};
inline constexpr long kDlAuthFields[] = {5,  7,  11, 12, 8,  19, 20, 22, 23, 24, 25,
                                         26, 49, 50, 51, 52, 56, 92, 43, 4,  18, 72};
inline constexpr long kPgmFields[] = {10, 76, 74, 75, 79};
inline constexpr long kWsFields[] = {44, 45};
inline constexpr long kCommonFields[] = {13, 11, 12};
inline constexpr long kSsFields[] = {26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41};

bool inGroup(std::span<const long> group, long field);

struct FieldCheck {
  host::Commons& H;
  NuvantisCommon& C;
  mv::Var DEFAULTED_FIELD{""}, DEFAULTED_ENRI{""};
  mv::Var R_BCON_PARAM{""};
  mv::Var INTO_FIELD{""};
  mv::File savedLists{};

  long af() const;
  long av() const;  // 0 for a single value
  long as() const;
  const mv::Var& action() const { return H.R_NEW(pkgfield::kAction); }
  bool actionIs(const char* a) const { return action().str() == a; }
  // NUV$BCON.MESSAGE "" and no transaction server.
  bool interactive() const;
  bool fieldInput() const { return C.NUV_BCON_MESSAGE.empty(); }
  // A screen position: the field, or field "." value.
  mv::Var position(long field, long value = 0) const;
  void refreshLater(const mv::Var& position, const mv::Var& enrichment = mv::Var(""));
  // E = the error value key FM params (VM-joined); a bare key when none.
  void refuse(const char* key, std::initializer_list<mv::Var> params = {});
};

// The whole check, as the routine runs it.
void CHECK_FIELDS(host::Commons& H, NuvantisCommon& C);

// Host services the steps share.
// F.READ of `id` from the host file `file`; "" when missing.
mv::Var readRecord(const char* file, const mv::Var& id, bool* found = nullptr);
// F.READV of one field; `found` false when the read reported an error.
mv::Var readField(const char* file, const mv::Var& id, long field, bool* found = nullptr);
mv::Var operatingSystem();
void rebuildScreen();
void formatError(mv::Var& value);  // NUV.ETXT in place

// The input rules of package.h applied to a value of the field in AF; on a
// refusal E holds the error value and the result is false.
bool nameAccepted(FieldCheck& c, const mv::Var& value);
bool plainPath(FieldCheck& c);
// A path the ACTION uses leads to its own package area (package.h); on a
// refusal E holds it and the result is false.
bool inItsArea(FieldCheck& c);

// The steps that have files of their own.
// Field states for the ACTION in COMI (SET.DEFAULTS of field 3).
void ACTION_STATES(FieldCheck& c);
enum class FieldState { Enable, Disable, DisableNullify };
void CHANGE_FIELD_STATUS(FieldCheck& c, std::span<const long> fields, FieldState mode);
// Field 6: the reload of a saved package from the release area.
void RELEASE_PATH(FieldCheck& c);
// ACTION's check: ACTION=RELEASE on a finished release, or on one whose
// folder holds another save than it loaded, reloads it (package_reload.cpp).
void RELEASE_AGAIN(FieldCheck& c);
// Fields 25 and 26: the user-field definitions.
void SS_APPL_NAME(FieldCheck& c);
void USR_FIELD_NAME(FieldCheck& c);
// Fields 44 and 45: the work set.
void WS_FILE_NAME(FieldCheck& c);
void WS_RECORD_NAME(FieldCheck& c);
// Field 76 at the commit of an input function: the field-10 files, judged
// by name; none is made at input (MAKE_RELEASE_FILE, package.h).
void JUDGE_RELEASE_FILES(FieldCheck& c);

}  // namespace nuv::package
