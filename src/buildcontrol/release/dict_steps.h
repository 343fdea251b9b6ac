// The steps BCON.DICT.RELEASE shares between its dictionary activities
// (BUILD.NEW.DICT, REL.DICT) and the local-table release (REL.LOCAL.TABLE):
// the call's open files and buffers, the OFS commit step, the time line and
// the audit stamp. Private to the routine's files.
#pragma once

#include "host/commons.h"
#include "mv/var.h"
#include "shared/nuvantis_common.h"

namespace nuv::release::dict {

// One call of BCON.DICT.RELEASE. Nothing of it outlives the call.
struct DictRun {
  host::Commons& H;
  NuvantisCommon& C;
  mv::Var& info;  // PROCESS.INFO: every line appended as a new field
  // The six files, opened on every call.
  mv::Var fSs{}, fSsNau{}, fLrt{}, fLrtNau{}, fLt{}, fLtNau{};
  // The buffers: names in first-accepted order, records lowered one level.
  mv::Var tDict{""}, rDict{""}, tLrt{""}, rLrtBuffer{""};
  mv::Var ssOfsMsg{}, lrtOfsMsg{};  // the request headers up to the record id

  void log(const mv::Var& text) { info.replace(-1, text); }
};

// "AT " + the time ("MTS") + " " + the date ("D").
mv::Var TIME_NOW();
// The ten digits yymmddhhmm of a record the routine stages.
mv::Var DT_DATE_TIME();
// TNO + "_" + OPERATOR.
mv::Var inputter(const host::Commons& H);

// Sends one request and logs its time line and verdict (or `success`).
void OFS_SEND(DictRun& d, mv::Var message, const mv::Var& progress, const mv::Var& success);

// Whether a name may go into a request as its id: "," "/" ":" "=" or a mark
// would end the id early and let the rest read as field tokens. A refused
// name is logged, with `what` after it.
bool requestIdAllowed(DictRun& d, const mv::Var& name, const mv::Var& what);

// F.READ / F.READU through the call's handle; true when the record exists.
bool fRead(const char* file, const mv::Var& id, mv::Var& rec, mv::Var& handle);
bool fReadU(const char* file, const mv::Var& id, mv::Var& rec, mv::Var& handle);
// Writes a staged record and keeps its lock; the outcome is not looked at.
void writeKeepingLock(const mv::Var& handle, const mv::Var& id, const mv::Var& rec);

// The local-ref buffer pass and commit pass (REL.LOCAL.TABLE).
void REL_LOCAL_TABLE(DictRun& d);

}  // namespace nuv::release::dict
