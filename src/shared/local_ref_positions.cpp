// Local-reference positions: the value position n of a named local field
// inside an application's LOCAL.REF field, as its STANDARD.SELECTION record
// gives it (field 15 the user field names, field 17 "LOCAL.REF<1,n>").
//
// GET.LOC.REF.CACHE(APP, LREF.NAME, LREF.POS, LREF.ERR) keeps what it found
// in ZORA_LREF_COMMON for the life of the process: a ring of 500 slots, one
// application per slot, each with the names found (as the caller spelled
// them) and their positions. Failed names are never cached; an application
// without a STANDARD.SELECTION record is silent and takes no slot.
// WQ.GET.LOCAL.REF.POS.ARRAY is the same call under the site's name.
// MULTI.GET.LOC.REF(APPL.ARR, FIELDNAME.ARR, POS.ARR) looks up several
// applications at once, without cache and without errors.
#include <string>

#include "host/commons.h"
#include "mv/calls.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"

namespace {

constexpr long kRingSlots = 500;
constexpr const char* kInvalidName = "EB-GET.LOC.REF.INVALID.FIELD.NAME";
constexpr const char* kNotLocalRef = "EB-GET.LOC.REF.NOT.A.LOCAL.REF";

const std::string kFm(1, mv::kFieldMark);
const std::string kVm(1, mv::kValueMark);

struct Lookup {
  explicit Lookup(const mv::Var& a) : app(a) {}
  const mv::Var& app;
  mv::Var ss{""};     // the STANDARD.SELECTION buffer, read at most once per call
  bool read = false;
};

struct Found {
  bool ok = false;    // a position was found (and may be cached)
  mv::Var pos{""};
  mv::Var err{""};
};

// One name in the application's STANDARD.SELECTION record, read at most once
// per call; only a name that resolves to a LOCAL.REF position is found.
Found lookUp(Lookup& l, const mv::Var& name) {
  Found r;
  if (!l.read) {
    mv::Var err;
    l.ss = "";
    nuv::hostcall::cacheRead(mv::Var("F.STANDARD.SELECTION"), l.app, l.ss, err);
    l.read = true;
  }
  if (l.ss.empty()) return r;  // no STANDARD.SELECTION: silent, not cached
  const auto error = [&](const char* key) {
    r.err = cat(mv::Var(key), mv::VM, name, mv::SM, l.app);
    return r;
  };
  long p = 0;
  if (!l.ss.locate(name.convert(" ", "."), p, 15)) return error(kInvalidName);
  const mv::Var place = l.ss.extract(17, p);
  if (place.substr(1, 10).str() != "LOCAL.REF<") return error(kNotLocalRef);
  const mv::Var pos = place.field(">", 1).field(",", 2);
  if (!pos.isNumeric()) return error(kInvalidName);
  r.ok = true;
  r.pos = pos;
  return r;
}

// The next slot of the ring, emptied when it comes round: the oldest
// application found gives way to the newest.
void openSlot(nuv::LrefCommon& c, const mv::Var& app, const mv::Var& name, const mv::Var& pos) {
  c.APP_NO = c.APP_NO + mv::Var(1);
  if (c.APP_NO > mv::Var(kRingSlots)) {
    c.APP_NO = 1;
    c.T_LREF_FILE.replace(1, mv::Var(""));
    c.T_LREF_FIELD.replace(1, mv::Var(""));
    c.R_LREF_POS(1) = "";
  }
  const long k = static_cast<long>(c.APP_NO.toInt());
  c.T_LREF_FILE.replace(k, app);
  c.T_LREF_FIELD.replace(k, name);
  c.R_LREF_POS(static_cast<std::size_t>(k)) = pos;
}

void getLocRefCache(const mv::Var& app, const mv::Var& names, mv::Var& positions,
                    mv::Var& errors) {
  host::prologue();
  nuv::LrefCommon& c = nuv::lrefCommon();
  positions = "";
  errors = "";
  if (!c.APP_NO.assigned()) c.APP_NO = 0;
  const long n = names.dcount(kFm);
  Lookup l{app};

  const auto record = [&](long j, const Found& f) {
    if (!f.pos.empty()) positions.replace(j, f.pos);
    if (!f.err.empty()) errors.replace(j, f.err);
  };

  long slot = 0;
  const bool cached = !c.T_LREF_FILE.empty() && c.T_LREF_FILE.locate(app, slot);
  long j = 1;
  if (!cached) {
    // The first name found opens the slot (name 1 is looked up even when
    // the list is empty).
    for (slot = 0; slot == 0 && j <= std::max(n, 1L); ++j) {
      const mv::Var name = names.extract(j);
      const Found f = lookUp(l, name);
      record(j, f);
      if (f.ok) {
        openSlot(c, app, name, f.pos);
        slot = static_cast<long>(c.APP_NO.toInt());
      }
    }
  }
  for (; slot != 0 && j <= n; ++j) {
    const mv::Var name = names.extract(j);
    mv::Var& slotNames = c.T_LREF_FIELD;
    mv::Var& slotPositions = c.R_LREF_POS(static_cast<std::size_t>(slot));
    long i = 0;
    if (slotNames.locate(name, i, slot)) {
      positions.replace(j, slotPositions.extract(i));
      continue;
    }
    const Found f = lookUp(l, name);
    record(j, f);
    if (f.ok) {
      slotNames.replace(slot, cat(slotNames.extract(slot), mv::VM, name));
      slotPositions = cat(slotPositions, mv::FM, f.pos);
    }
  }
}

}  // namespace

MV_ROUTINE("GET.LOC.REF.CACHE", VRK_GET_2ELOC_2EREF_2ECACHE, 4) {
  getLocRefCache(*args[0], *args[1], *args[2], *args[3]);
}

MV_ROUTINE("WQ.GET.LOCAL.REF.POS.ARRAY", VRK_WQ_2EGET_2ELOCAL_2EREF_2EPOS_2EARRAY, 4) {
  host::prologue();
  static mv::CallCell cell;
  mv::call(cell, "GET.LOC.REF.CACHE", {args[0], args[1], args[2], args[3]});
}

MV_ROUTINE("MULTI.GET.LOC.REF", VRK_MULTI_2EGET_2ELOC_2EREF, 3) {
  host::prologue();
  const mv::Var& apps = *args[0];
  const mv::Var& names = *args[1];
  mv::Var& positions = *args[2];
  static mv::CallCell ssDets;
  const long count = apps.dcount(kFm);
  for (long i = 1; i <= count; ++i) {
    mv::Var app = apps.extract(i), ss("");
    mv::call(ssDets, "GET.STANDARD.SELECTION.DETS", {&app, &ss});
    const mv::Var appNames = names.extract(i);
    const long m = appNames.dcount(kVm);
    for (long j = 1; j <= m; ++j) {
      long p = 0;
      if (!ss.locate(appNames.extract(1, j), p, 15)) continue;
      const mv::Var place = ss.extract(17, p, 1);
      positions.replace(i, j, place.field(",", 2).field(">", 1).trim());
    }
  }
}
