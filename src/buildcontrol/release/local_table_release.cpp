// REL.LOCAL.TABLE inside BCON.DICT.RELEASE: merges the package's local
// tables into each application's LOCAL.REF.TABLE record, stages a changed
// record in "$NAU" as "IHLD" and commits it through OFS.
//
// A local table the package restored waits in "$NAU" until it is
// authorised. The listing pass that runs just before this activity lists
// the package's LOCAL.TABLE records in NUV$BCON.DL.FILES.LIST.FOR.LT, so a
// held table found there is authorised first (the held-table hook) and the
// entry that names it can be released in the same run.
//
// A missing table stops the buffering of its application and of every
// later one, each left undone and named; what was buffered before is still
// committed.
#include <string>
#include <utility>

#include "buildcontrol/package/package.h"
#include "buildcontrol/release/dict_steps.h"
#include "mv/calls.h"
#include "shared/progress_line.h"

namespace nuv::release::dict {
namespace {

namespace pkgfield = nuv::package::pkgfield;

constexpr long kLrtTables = 1, kLrtAssoc = 2, kLrtRecordStatus = 3, kLrtCurrNo = 4, kLrtInputter = 5,
               kLrtDateTime = 6;

long fieldCount(const mv::Var& list) {
  return list.empty() ? 0 : list.dcount(std::string(1, mv::kFieldMark));
}

// The held-table hook: a table this package restored is authorised before
// the live test.
// What the authorisation left undone is the activity's: the table then
// stays held, and the entry naming it is refused below as well.
void AUTHORISE_HELD_TABLE(DictRun& d, const mv::Var& table) {
  const mv::Var item = mv::cat(mv::Var("LOCAL.TABLE>"), table);
  long pos = 0;
  if (!d.C.NUV_BCON_DL_FILES_LIST_FOR_LT.locate(item, pos)) return;
  showProgress(mv::cat(mv::Var("DL.AUTH - LOCAL.TABLE "), table));
  static mv::CallCell cell;
  mv::Var file("LOCAL.TABLE"), rec = table;
  StageOutcome authorised;
  {
    // The routine's error text is in its answer: the slot is left as it was.
    const mv::Var errorSlot = d.C.NUV_BCON_ERR_MSG;
    RoutineAnswer answer;
    mv::call(cell, "BCON.AUTHORISE.DL.RESTORE", {&file, &rec, &d.info});
    authorised = answer.take("BCON.AUTHORISE.DL.RESTORE");
    d.C.NUV_BCON_ERR_MSG = errorSlot;
  }
  if (authorised.completed()) d.C.NUV_BCON_AUTH_FILE_LIST.replace(-1, item);
  d.outcome.add(std::move(authorised));
  showProgress(mv::Var(""));
}

// Whether the table is live (after authorising the package's held copy).
bool CHECK_LT(DictRun& d, const mv::Var& table) {
  mv::Var rec;
  if (fRead("F.LOCAL.TABLE$NAU", table, rec, d.fLtNau)) {
    d.log(mv::cat(table, " - LOCAL.TABLE EXISTS IN F.LOCAL.TABLE$NAU"));
    AUTHORISE_HELD_TABLE(d, table);
  }
  if (fRead("F.LOCAL.TABLE", table, rec, d.fLt)) return true;
  d.refuse(mv::cat(table, " - LOCAL.TABLE DOES NOT EXIST"));
  return false;
}

// An association already listed changes only when both the listed and the
// package's are given; a new table is added with the package's, empty
// included.
void MERGE_TABLE(mv::Var& rLrt, const mv::Var& table, const mv::Var& assoc) {
  long pos = 0;
  if (rLrt.locate(table, pos, kLrtTables)) {
    if (!assoc.empty() && !rLrt.extract(kLrtAssoc, pos).empty()) rLrt.replace(kLrtAssoc, pos, assoc);
    return;
  }
  rLrt.replace(kLrtTables, pos, table);
  rLrt.replace(kLrtAssoc, pos, assoc);
}

void LRT_BUFFER_PASS(DictRun& d) {
  bool tableMissing = false;
  const mv::Var ids = d.H.R_NEW(pkgfield::kLocRefTable);
  for (long lrtPos = 1, n = ids.dcount(std::string(1, mv::kValueMark)); lrtPos <= n; ++lrtPos) {
    const mv::Var lrtId = ids.extract(1, lrtPos);
    if (!requestIdAllowed(d, lrtId, mv::Var(""))) continue;
    mv::Var rLrt("");
    bool add = false;
    long idPos = 0;
    if (d.tLrt.locate(lrtId, idPos)) {
      rLrt = d.rLrtBuffer.extract(idPos).raise();
      add = true;
    } else {
      idPos = fieldCount(d.tLrt) + 1;
      mv::Var held;
      if (fRead("F.LOCAL.REF.TABLE$NAU", lrtId, held, d.fLrtNau) &&
          !stagedByThisOperator(d.H, held, kLrtRecordStatus, kLrtInputter)) {
        d.refuse(mv::cat(lrtId, " - RECORD EXISTS IN F.LOCAL.REF.TABLE$NAU. CANNOT PROCESS"));
      } else {
        fReadU("F.LOCAL.REF.TABLE", lrtId, rLrt, d.fLrt);
        add = true;
      }
    }
    if (!add) continue;
    const mv::Var tables = d.H.R_NEW(pkgfield::kLocalTable).extract(1, lrtPos);
    const mv::Var assocs = d.H.R_NEW(pkgfield::kTableAssoc).extract(1, lrtPos);
    const long count = tables.dcount(std::string(1, mv::kSubValueMark));
    for (long xx = 1; xx <= count; ++xx) {
      if (!CHECK_LT(d, tables.extract(1, 1, xx))) {
        tableMissing = true;
        add = false;
        break;
      }
      if (tableMissing) {
        d.refuse(mv::cat(lrtId, " - NOT PROCESSED: A LOCAL.TABLE BEFORE IT DOES NOT EXIST"));
        add = false;
        break;
      }
    }
    if (!add) continue;
    mv::Var lockOnly;
    fReadU("F.LOCAL.REF.TABLE$NAU", lrtId, lockOnly, d.fLrtNau);
    for (long xx = 1; xx <= count; ++xx)
      MERGE_TABLE(rLrt, tables.extract(1, 1, xx), assocs.extract(1, 1, xx));
    d.tLrt.replace(idPos, lrtId);
    d.rLrtBuffer.replace(idPos, rLrt.lower());
  }
}

void LRT_COMMIT_PASS(DictRun& d) {
  for (long loop = 1, n = fieldCount(d.tLrt); loop <= n; ++loop) {
    const mv::Var lrtId = d.tLrt.extract(loop);
    mv::Var live;
    fRead("F.LOCAL.REF.TABLE", lrtId, live, d.fLrt);
    mv::Var rLrt = d.rLrtBuffer.extract(loop).raise();
    if (live.str() == rLrt.str()) {
      d.log(mv::cat(lrtId, " - NO CHANGE TO LOCAL REFs"));
    } else {
      rLrt.replace(kLrtRecordStatus, mv::Var("IHLD"));
      rLrt.replace(kLrtCurrNo, mv::Var(""));
      rLrt.replace(kLrtInputter, inputter(d.H));
      rLrt.replace(kLrtDateTime, DT_DATE_TIME());
      if (const mv::Var unwritten = writeKeepingLock(d.fLrtNau, lrtId, rLrt); !unwritten.empty()) {
        d.refuse(mv::cat(lrtId, " - NOT STAGED IN F.LOCAL.REF.TABLE$NAU: ", unwritten));
        continue;
      }
      OFS_SEND(d, mv::cat(d.lrtOfsMsg, lrtId, ","), mv::cat(mv::Var("UPDATING LREF - "), lrtId),
               mv::cat(lrtId, " - LOCAL.REF UPDATED"), mv::cat(lrtId, " - LOCAL.REF NOT UPDATED"),
               mv::Var("; ITS COPY STAYS STAGED IN F.LOCAL.REF.TABLE$NAU"));
    }
    showProgress(mv::Var(""));
  }
}

}  // namespace

void REL_LOCAL_TABLE(DictRun& d) {
  LRT_BUFFER_PASS(d);
  LRT_COMMIT_PASS(d);
}

}  // namespace nuv::release::dict
