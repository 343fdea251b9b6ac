// The host's file routines as the toolkit calls them: typed, but still by
// name through the routine registry, since a site may replace a host routine
// and tests put stand-ins in its place. Each wrapper keeps one call cell for
// the whole process.
//
// Header-only, so stand-alone programs that do not link the toolkit's
// library call the host the same way.
#pragma once

#include "mv/calls.h"
#include "mv/var.h"

namespace nuv::hostcall {

// OPF(name, handle): opens a host file by its toolkit name ("F.CUSTOMER").
// `name` comes back with field 1 the file the host opened (the company's
// physical file), `handle` the open file. A file that does not open ends the
// run, unless name<2> is "NO.FATAL.ERROR" (or "DONT FATAL OUT"): then ETEXT
// says why and `handle` is "".
inline void opf(mv::Var& name, mv::Var& handle) {
  static mv::CallCell cell;
  mv::call(cell, "OPF", {&name, &handle});
}

// OPF of a name the caller does not keep; the handle.
inline mv::Var opf(mv::Var name) {
  mv::Var handle;
  opf(name, handle);
  return handle;
}

// CACHE.READ(name, id, rec, err): a record through the host's record cache.
// A missing record leaves `rec` "" and the reason in `err`; a file that does
// not open ends the run unless name<2> asks otherwise, as for OPF.
inline void cacheRead(const mv::Var& name, const mv::Var& id, mv::Var& rec, mv::Var& err) {
  static mv::CallCell cell;
  mv::Var file = name, key = id;
  mv::call(cell, "CACHE.READ", {&file, &key, &rec, &err});
}

// CACHE.READ where a missing record and an empty one mean the same.
inline mv::Var cacheRead(const mv::Var& name, const mv::Var& id) {
  mv::Var rec(""), err;
  cacheRead(name, id, rec, err);
  return rec;
}

}  // namespace nuv::hostcall
