// Auto-function definitions: records of the host application
// EB.OFS.AUTO.FUNCTION, each line of which selects records of an application
// in some companies and sends (online) or writes (batch) one OFS request per
// record. The manager OFS.AUTO.FUNCTION.MANAGER runs them; the hooks
// EB.OAF.* check a definition while it is input, and EB.OAF.CHECK.RECORD
// fills an empty definition for an upgrade.
//
// A line is value n of the per-line fields (2-9, 14, 16-19); fields 4, 5, 6,
// 9 and 14 hold sub-values within the line.
#pragma once

#include <string>

#include "mv/var.h"

namespace nuv::automation {

inline constexpr char kDefinitionFile[] = "F.EB.OFS.AUTO.FUNCTION";
inline constexpr char kManagerName[] = "OFS.AUTO.FUNCTION.MANAGER";

// EB.OFS.AUTO.FUNCTION fields.
inline constexpr long kDescription = 1, kApplVersion = 2, kFileSuffix = 3, kSelCriteria = 4,
                      kSelCompany = 5, kLastSelCmd = 6, kOfsAction = 7, kOfsFunction = 8,
                      kOfsFields = 9, kFirstFunctionGated = 9, kLastFunctionGated = 14,
                      kOfsFieldValues = 14, kLastRun = 16, kNoOfSelRecs = 17, kOfsOkCount = 18,
                      kOfsErrCount = 19, kOfsUser = 20, kRunNow = 21, kOfsSourceId = 22,
                      kNoUpgradeBuild = 29;

// OFS.SOURCE fields the automation reads (the host's own layout).
inline constexpr long kSourceType = 2, kSourceInDir = 18, kSourceLocalRef = 25;

// The list walk of the automation routines: REMOVE element by element while
// the element joined with its delimiter code is true, so an empty element
// inside the list is visited and a last element "0" ends the walk unvisited.
// `visit` returns false to end the walk early.
template <typename Visit>
void walkList(mv::Var list, Visit&& visit) {
  list.resetRemove();
  for (;;) {
    int code = 0;
    mv::Var element = list.removeNext(code);
    if (!mv::cat(element, mv::Var(code)).truth()) return;
    if (!visit(element)) return;
  }
}

// The application of an APPL.VERSION value: its part before the first ",".
inline mv::Var applicationOf(const mv::Var& applVersion) { return applVersion.field(",", 1); }

}  // namespace nuv::automation
