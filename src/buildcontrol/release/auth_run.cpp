// AUTH.DL.RESTORE: authorises, through OFS, every record the package's
// data-library definitions restored, one list per definition, in the
// package's release order, with one retry pass for the failures (not under
// the NEW functionality). The listing pass the dictionary activities run
// first builds the same lists without authorising them.
//
// The release order decides first: items are ordered by the position of
// their file in it, compared as a number, and only then by file and
// record. A right-justified search over keys that are not numbers would
// order them mostly by length instead.
//
// The listing pass also keeps the package's LOCAL.TABLE records in
// NUV$BCON.DL.FILES.LIST.FOR.LT, so the local-table release can authorise a
// table the package brought before it releases the entry that names it.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "buildcontrol/package/package.h"
#include "buildcontrol/release/release.h"
#include "host/data_library.h"
#include "host/restore_scope.h"
#include "mv/calls.h"
#include "shared/progress_line.h"

namespace nuv::release {
namespace {

namespace pkgfield = nuv::package::pkgfield;

const std::string kFm(1, mv::kFieldMark), kVm(1, mv::kValueMark), kSm(1, mv::kSubValueMark);

long fieldCount(const mv::Var& list) { return list.empty() ? 0 : list.dcount(kFm); }


bool endsWith(const std::string& s, const char* tail) {
  const std::string t(tail);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Program files and FILE.CONTROL records are not authorised through OFS.
bool leftOut(const std::string& file) {
  return file.empty() || endsWith(file, "BP") || endsWith(file, "BP1") || endsWith(file, "BP2") ||
         file == "FILE.CONTROL";
}

// The items of one definition: each file of field 9 with each record of
// its value of field 10 (an empty value gives one item without a record).
// `readError` says why a definition could not be read.
mv::Var definitionItems(Release& r, const mv::Var& id, mv::Var* readError = nullptr) {
  static mv::CallCell cell;
  mv::Var name("F.DL.DEFINE"), key = id, rec, err;
  mv::call(cell, "F.READ", {&name, &key, &rec, &r.fDlDefine, &err});
  mv::Var list("");
  if (!err.empty()) {
    if (readError) *readError = err;
    return list;
  }
  const mv::Var files = rec.extract(9), records = rec.extract(10);
  for (long v = 1, n = files.dcount(kVm); v <= n; ++v) {
    const mv::Var file = files.extract(1, v);
    if (leftOut(file.str())) continue;
    const mv::Var ids = records.extract(1, v);
    for (long s = 1, m = std::max(1L, ids.dcount(kSm)); s <= m; ++s)
      list.replace(-1, mv::cat(file, ">", ids.extract(1, 1, s)));
  }
  return list;
}

// SORT.DL.LIST over NUV$BCON.DL.FILES.LIST.
void SORT_DL_LIST(Release& r) {
  if (r.H.R_NEW(pkgfield::kReleaseOrder).empty()) {
    r.log(mv::Var("RELEASE.ORDER - Not Supplied. Sorting Not done on DL Auth Files"));
    return;
  }
  const mv::Var& order = r.C.NUV_BCON_RELEASE_ORDER;
  const mv::Var list = r.C.NUV_BCON_DL_FILES_LIST;
  mv::Var keys(""), items("");
  for (long i = 1, n = fieldCount(list); i <= n; ++i) {
    const mv::Var item = list.extract(i);
    long position = 0;
    if (!order.locate(item.field(">", 1), position, 1)) position = 999;
    // Zero-padded, the position compares as a number within a left-justified
    // search, and the item decides between equal positions.
    std::string key = std::to_string(position);
    key.insert(0, key.size() < 9 ? 9 - key.size() : 0, '0');
    key += ">" + item.str();
    long at = 0;
    if (keys.locate(mv::Var(key), at, 0, 0, "AL")) continue;
    keys.insert(at, mv::Var(key));
    items.insert(at, item);
  }
  r.C.NUV_BCON_DL_FILES_LIST = items;
}

// The records the activity has left waiting so far, by list item, each with
// its PROCESS.ERR texts: every list's, not only the last list's; an item a
// later pass authorises leaves it.
std::vector<std::pair<std::string, std::vector<std::string>>>& leftWaiting() {
  static std::vector<std::pair<std::string, std::vector<std::string>>> waiting;
  return waiting;
}

// `text` for `item`: an item already named (a unit whose note the
// authorisation and the settling both could not read) keeps one entry, and
// each text once.
void LEAVE_WAITING(const std::string& item, std::string text) {
  for (auto& [named, texts] : leftWaiting())
    if (named == item) {
      if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(std::move(text));
      return;
    }
  leftWaiting().emplace_back(item, std::vector<std::string>{std::move(text)});
}

void NOTE_OUTCOME(const mv::Var& item, StageOutcome outcome) {
  auto& waiting = leftWaiting();
  std::erase_if(waiting, [&](const auto& w) { return w.first == item.str(); });
  if (outcome.completed()) return;
  waiting.emplace_back(item.str(), std::move(outcome.undone));
}

// One unit's list. The OFS replies of every list stay for the frame to
// read: only the retry pass, which sends the refused requests again, starts
// them afresh.
void AUTHORISE_LIST(Release& r) {
  NuvantisCommon& C = r.C;
  r.log(GET_TIME_NOW(r));
  r.log(mv::cat(mv::Var("AUTHORISATION SPECIAL INSTRUCTIONS - \""), C.NUV_BCON_IF_LIVE_EXISTS, "\""));
  const mv::Var list = C.NUV_BCON_DL_FILES_LIST;
  const long n = fieldCount(list);
  if (n == 0) {
    r.log(mv::Var("NO RECORDS TO AUTHORISE"));
    return;
  }
  r.log(mv::cat(mv::Var(n), " RECORDS LOADED FOR AUTHORISATION"));
  static mv::CallCell cell;
  for (long i = 1; i <= n; ++i) {
    const mv::Var item = list.extract(i);
    mv::Var file = item.field(">", 1), rec = item.field(">", 2);
    showProgress(mv::cat(mv::Var(i), "/", mv::Var(n), " DL AUTH - ", file, " ", rec));
    if (!file.empty() && !rec.empty()) {
      C.NUV_BCON_ERR_MSG = mv::Var("");
      StageOutcome outcome;
      {
        RoutineAnswer answer;
        mv::call(cell, "BCON.AUTHORISE.DL.RESTORE", {&file, &rec, &r.processInfo});
        outcome = answer.take("BCON.AUTHORISE.DL.RESTORE");
      }
      // Keyed by the id as the routine leaves it, which is the one its retry
      // entry names.
      NOTE_OUTCOME(mv::cat(file, ">", rec), std::move(outcome));
      // The routine's error text is in its answer.
      C.NUV_BCON_ERR_MSG = mv::Var("");
      releaseFault("AUTH.DL.RESTORE RECORD");
    } else {
      r.log(mv::cat(mv::Var(i), "/", mv::Var(n), " MISSING FILE OR REC FOR ", file, ">", rec));
    }
    showProgress(mv::Var(""));
  }
}

// What the package's restore of the unit did not write is not authorised:
// each such listed record is named, and a unit whose restore note cannot be
// read is named and none of its records is authorised (false). A unit with
// no note (never restored, or every record made live since) is authorised
// as listed: only what a restore noted goes live.
bool LEAVE_OUT_UNWRITTEN(Release& r, const std::string& unit) {
  std::vector<std::string> written, leftToUser;
  bool noted = false;
  if (const host::Status s = host::restoredItems(unit, written, noted, &leftToUser); !s) {
    LEAVE_WAITING("UNIT " + unit, s.error);
    return false;
  }
  if (!noted) return true;
  std::sort(written.begin(), written.end());
  std::sort(leftToUser.begin(), leftToUser.end());
  mv::Var& list = r.C.NUV_BCON_DL_FILES_LIST;
  mv::Var kept("");
  for (long k = 1, m = fieldCount(list); k <= m; ++k) {
    const mv::Var item = list.extract(k);
    // What the package's own AUTH.SPL.INSTR left to the user stays the
    // user's: it is not judged again.
    if (std::binary_search(leftToUser.begin(), leftToUser.end(), item.str())) {
      r.log(mv::cat(r.H.R_COMPANY(3), " ", item, " - LEFT TO THE USER BY AUTH.SPL.INSTR"));
      continue;
    }
    if (item.field(">", 2).empty() || std::binary_search(written.begin(), written.end(), item.str())) {
      kept.replace(-1, item);
      continue;
    }
    LEAVE_WAITING(item.str(), r.H.R_COMPANY(3).str() + " " + item.str() + " - NOT LIVE: " + host::kNotWrittenByRestore);
  }
  list = kept;
  return true;
}

// Each unit's restore note goes once its records are all live as written.
void SETTLE_NOTES(Release& r) {
  const mv::Var defines = r.dlDefinesToRestore;
  for (long i = 1, n = defines.empty() ? 0 : defines.dcount(kVm); i <= n; ++i)
    if (const host::Status s = host::settleUnitRestore(defines.extract(1, i).str()); !s)
      LEAVE_WAITING("UNIT " + defines.extract(1, i).str(), s.error);
}

// The walk over the package's definitions; `authorise` false is the
// listing pass.
void WALK_DEFINITIONS(Release& r, bool authorise) {
  NuvantisCommon& C = r.C;
  const mv::Var defines = r.dlDefinesToRestore;
  for (long i = 1, n = defines.empty() ? 0 : defines.dcount(kVm); i <= n; ++i) {
    C.NUV_BCON_TO_COMPANY = r.toCompanies.extract(1, i);
    mv::Var unreadable("");
    C.NUV_BCON_DL_FILES_LIST = definitionItems(r, defines.extract(1, i), &unreadable);
    if (authorise && !unreadable.empty()) {
      // A unit without its definition authorises nothing: never a success.
      const std::string unit = defines.extract(1, i).str();
      LEAVE_WAITING("UNIT " + unit, "UNIT " + unit + " - NOT AUTHORISED: F.DL.DEFINE " + unit + " " + unreadable.str());
      continue;
    }
    if (!C.NUV_BCON_REL_PGM_LIST.empty()) r.log(mv::Var("LIST FOR PROGRAMS TO BE RELEASED - BUILT"));
    if (!C.NUV_BCON_DL_FILES_LIST.empty()) {
      r.log(mv::Var("LIST FOR FILES TO BE AUTHORISED - BUILT"));
      SORT_DL_LIST(r);
    }
    if (authorise) {
      if (LEAVE_OUT_UNWRITTEN(r, defines.extract(1, i).str())) AUTHORISE_LIST(r);
      continue;
    }
    const mv::Var& list = C.NUV_BCON_DL_FILES_LIST;
    for (long k = 1, m = fieldCount(list); k <= m; ++k) {
      const mv::Var item = list.extract(k);
      long at = 0;
      if (item.field(">", 1).str() == "LOCAL.TABLE" && !C.NUV_BCON_DL_FILES_LIST_FOR_LT.locate(item, at))
        C.NUV_BCON_DL_FILES_LIST_FOR_LT.replace(-1, item);
    }
  }
  C.NUV_BCON_DL_FILES_LIST = mv::Var("");
  C.NUV_BCON_TO_COMPANY = mv::Var("");
}

void RETRY_PASS(Release& r) {
  NuvantisCommon& C = r.C;
  if (C.NUV_BCON_DL_FILES_RETRY_LIST.empty() || C.NUV_BCON_FUNCTIONALITY.str() == "NEW") return;
  r.log(GET_TIME_NOW(r));
  r.log(mv::Var("!!! RETRY OFS AUTHORISATION !!!"));
  C.NUV_BCON_OFS_RET_MSG = mv::Var("");
  C.NUV_BCON_DL_FILES_LIST = C.NUV_BCON_DL_FILES_RETRY_LIST;
  C.NUV_BCON_DL_FILES_RETRY_LIST = mv::Var("");
  SORT_DL_LIST(r);
  AUTHORISE_LIST(r);
  C.NUV_BCON_TO_COMPANY = mv::Var("");
}

// Records left waiting for a cause other than the four-eyes rule or the
// package's own AUTH.SPL.INSTR are the activity's undone lines, each with
// its file, id, cause and how it goes live, and the verification answers a
// refusal naming them. Those that wait for another user by the four-eyes
// rule, or that the package's policy leaves to the user, keep their line in
// the log and are no refusal.
StageOutcome REPORT_LEFT_WAITING() {
  StageOutcome out;
  std::string names;
  for (const auto& [item, texts] : leftWaiting()) {
    for (const std::string& text : texts) out.leave(text);
    names += " " + item;
  }
  leftWaiting().clear();
  if (!names.empty()) out.summary.push_back("RECORDS LEFT WAITING FOR AUTHORISATION (SEE PROCESS.ERR):" + names);
  return out;
}

StageOutcome AUTH_DL_RESTORE(Release& r) {
  leftWaiting().clear();
  r.C.NUV_BCON_OFS_RET_MSG = mv::Var("");
  r.log(GET_TIME_NOW(r));
  WALK_DEFINITIONS(r, true);
  RETRY_PASS(r);
  // The records the policy left to the user are marked on disk, one write
  // per unit, before any note settles and before the stage is listed.
  if (const host::Status s = host::writePolicyMarks(); !s)
    LEAVE_WAITING("AUTH.SPL.INSTR", s.error);
  SETTLE_NOTES(r);
  return REPORT_LEFT_WAITING();
}

}  // namespace

void BUILD_DL_LISTS(Release& r) {
  r.log(GET_TIME_NOW(r));
  WALK_DEFINITIONS(r, false);
}

NUV_RELEASE_ACTIVITY("AUTH.DL.RESTORE", AUTH_DL_RESTORE);

}  // namespace nuv::release
