// The per-company parameter table BUILD.CONTROL.PARAMETER: its field
// positions and the built-in defaults its record check fills in.
//
// Routines: BUILD.CONTROL.PARAMETER (the main, full-input form with the
// browser preview), BCON.PARAMETER.FIELD.DEFINITIONS, BCON.PARAMETER.CHECK.
// RECORD, BCON.PARAMETER.CHECK.FIELDS and BCON.PARAMETER.CROSSVAL (an entry
// for the host; the main does not call it).
#pragma once

#include "host/commons.h"
#include "mv/var.h"
#include "shared/nuvantis_common.h"

namespace nuv::config {

namespace param {
inline constexpr long kAuthPriority = 1, kProgramBp = 2, kReleaseBp = 3, kReleaseLib = 4,
                      kReleaseBin = 5, kSavePath = 6, kReleasePath = 7, kDlSavePath = 8,
                      kDlRestorePath = 9, kSiteInitial = 10, kAutoIdKeyword = 11, kDlDefSuffix = 12,
                      kFileNames = 13, kFunctionality = 14, kDelOtherCompRecs = 15;
inline constexpr long kDataFields = 23;
}  // namespace param

// The record check's defaults for an operating-system name: nothing at all
// for "", "/" paths for "UNIX" and "\" paths for any other name. Each of the
// three defaults (release order; the four directories; suffixes with their
// file names) fills only fields that are all empty (a "0" counts as empty).
void PARAMETER_DEFAULTS(host::Commons& H, NuvantisCommon& C, const mv::Var& os);

}  // namespace nuv::config
