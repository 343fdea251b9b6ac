// The release activities that hand their work to BCON.DICT.RELEASE
// (BUILD.NEW.DICT, REL.DICT, REL.LOCAL.TABLE), each only when the package
// has entries of its kind, and REL.GEN.TABLE, which has no work: the frame
// still lists it as run.
//
// The listing pass runs before each of them; for REL.LOCAL.TABLE it is what
// lists the local tables the package restored, so the held-table hook can
// authorise them.
#include "buildcontrol/package/package.h"
#include "buildcontrol/release/release.h"
#include "mv/calls.h"

namespace nuv::release {
namespace {

namespace pkgfield = nuv::package::pkgfield;

StageOutcome DICT_RELEASE(Release& r) {
  static mv::CallCell cell;
  RoutineAnswer answer;
  mv::call(cell, "BCON.DICT.RELEASE", {&r.processInfo});
  return answer.take("BCON.DICT.RELEASE");
}

// The shape all three share: a time line; the field empty -> its line;
// otherwise the listing pass (the list is always empty here), `between`,
// and the dictionary release.
// BCON.DICT.RELEASE answers what it left undone, which the activity
// returns.
StageOutcome dictionaryActivity(Release& r, long field, const char* nothing, void (*between)(Release&)) {
  r.log(GET_TIME_NOW(r));
  if (r.H.R_NEW(field).empty()) {
    r.log(mv::Var(nothing));
    return {};
  }
  if (r.C.NUV_BCON_DL_FILES_LIST.empty()) BUILD_DL_LISTS(r);
  if (between) between(r);
  return DICT_RELEASE(r);
}

StageOutcome BUILD_NEW_DICT(Release& r) {
  return dictionaryActivity(r, pkgfield::kBuildNewDict, "NO NEW DICTIONARIES TO BUILD", nullptr);
}

StageOutcome REL_DICT(Release& r) {
  return dictionaryActivity(r, pkgfield::kUsrFieldName, "NO DICT ITEMS TO RELEASE",
                            [](Release& rr) { rr.log(GET_TIME_NOW(rr)); });
}

StageOutcome REL_LOCAL_TABLE(Release& r) {
  return dictionaryActivity(r, pkgfield::kLocRefTable, "NO LOC.REF.TABLES TO RELEASE", nullptr);
}

StageOutcome REL_GEN_TABLE(Release&) { return {}; }

}  // namespace

NUV_RELEASE_ACTIVITY("BUILD.NEW.DICT", BUILD_NEW_DICT);
NUV_RELEASE_ACTIVITY("REL.DICT", REL_DICT);
NUV_RELEASE_ACTIVITY("REL.LOCAL.TABLE", REL_LOCAL_TABLE);
NUV_RELEASE_ACTIVITY("REL.GEN.TABLE", REL_GEN_TABLE);

}  // namespace nuv::release
