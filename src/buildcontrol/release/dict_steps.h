// The steps BCON.DICT.RELEASE shares between its dictionary activities
// (BUILD.NEW.DICT, REL.DICT) and the local-table release (REL.LOCAL.TABLE):
// the call's open files and buffers, the OFS commit step, the time line and
// the audit stamp. Private to the routine's files.
#pragma once

#include "buildcontrol/release/release.h"
#include "host/commons.h"
#include "mv/var.h"
#include "shared/nuvantis_common.h"

namespace nuv::release::dict {

// One call of BCON.DICT.RELEASE. Nothing of it outlives the call.
struct DictRun {
  DictRun(host::Commons& h, NuvantisCommon& c, mv::Var& processInfo) : H(h), C(c), info(processInfo) {}
  host::Commons& H;
  NuvantisCommon& C;
  mv::Var& info;  // PROCESS.INFO: every line appended as a new field
  // The six files, opened on every call.
  mv::Var fSs{}, fSsNau{}, fLrt{}, fLrtNau{}, fLt{}, fLtNau{};
  // The buffers: names in first-accepted order, records lowered one level.
  mv::Var tDict{""}, rDict{""}, tLrt{""}, rLrtBuffer{""};
  mv::Var ssOfsMsg{}, lrtOfsMsg{};  // the request headers up to the record id
  StageOutcome outcome;             // what the call left undone, one line each

  void log(const mv::Var& text) { info.replace(-1, text); }
  // Logs `text` and leaves it undone: the activity is a refusal naming it.
  void refuse(const mv::Var& text) {
    log(text);
    outcome.leave(text.str());
  }
};

// "AT " + the time ("MTS") + " " + the date ("D").
mv::Var TIME_NOW();
// The ten digits yymmddhhmm of a record the routine stages.
mv::Var DT_DATE_TIME();
// TNO + "_" + OPERATOR.
mv::Var inputter(const host::Commons& H);

// Sends one request and logs its time line and verdict (or `success`); a
// refused request is left undone as "<what> - REFUSED: <verdict>" followed
// by `after` when given. True when the request went through.
bool OFS_SEND(DictRun& d, mv::Var message, const mv::Var& progress, const mv::Var& success, const mv::Var& what,
              const mv::Var& after = mv::Var(""));

// Whether a name may go into a request as its id: "," "/" ":" "=" or a mark
// would end the id early and let the rest read as field tokens. A refused
// name is left undone, with `what` after it.
bool requestIdAllowed(DictRun& d, const mv::Var& name, const mv::Var& what);

// F.READ / F.READU through the call's handle; true when the record exists.
bool fRead(const char* file, const mv::Var& id, mv::Var& rec, mv::Var& handle);
bool fReadU(const char* file, const mv::Var& id, mv::Var& rec, mv::Var& handle);
// Writes a staged record and keeps its lock; "" when written, else why not.
mv::Var writeKeepingLock(const mv::Var& handle, const mv::Var& id, const mv::Var& rec);
// Whether the "$NAU" record is the copy a commit of this operator left
// staged ("IHLD", this operator's inputter): the next run stages it afresh.
bool stagedByThisOperator(const host::Commons& H, const mv::Var& held, long statusField, long inputterField);

// The local-ref buffer pass and commit pass (REL.LOCAL.TABLE).
void REL_LOCAL_TABLE(DictRun& d);

}  // namespace nuv::release::dict
