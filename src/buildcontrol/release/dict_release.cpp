// BCON.DICT.RELEASE(PROCESS.INFO): the dictionary activities of a release.
// No live record is written here: a changed dictionary is staged in
// "$NAU" as "IHLD" and committed by an OFS input on the application's
// ",NUV" version, so the host's own input processing files it.
//
// The live and "$NAU" records it stages stay locked until the run ends:
// the routine releases none of them itself.
//
// A resumed activity (one a stopped run began) leaves out each request whose
// work is live already, since the host would file it as a second version.
//
// BUILD.NEW.DICT needs PGM.FILE,NUV; a target without it gets an error
// naming the version instead of requests that can only fail.
#include <string>
#include <utility>

#include "buildcontrol/package/package.h"
#include "buildcontrol/release/dict_steps.h"
#include "buildcontrol/release/release.h"
#include "host/apps.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/conv.h"
#include "shared/command_text.h"
#include "shared/host_calls.h"
#include "shared/progress_line.h"

namespace nuv::release::dict {

namespace pkgfield = nuv::package::pkgfield;

// ---- shared steps ------------------------------------------------------------------
mv::Var TIME_NOW() {
  return mv::cat(mv::Var("AT "), mv::oconv(mv::TIME(), mv::Var("MTS")), " ",
                 mv::oconv(mv::DATE(), mv::Var("D")));
}

mv::Var DT_DATE_TIME() {
  const mv::Var date = mv::oconv(mv::DATE(), mv::Var("D/"));
  const mv::Var time = mv::oconv(mv::TIME(), mv::Var("MT")).change(":", "");
  return mv::cat(date.substr(9, 2), date.substr(1, 2), date.substr(4, 2), time);
}

mv::Var inputter(const host::Commons& H) { return mv::cat(H.TNO, "_", H.OPERATOR); }


bool OFS_SEND(DictRun& d, mv::Var message, const mv::Var& progressText, const mv::Var& success, const mv::Var& what,
              const mv::Var& after) {
  showProgress(progressText);
  static mv::CallCell manager, verdict;
  mv::Var source = d.C.NUV_BCON_OFSS_ID;
  mv::call(manager, "OFS.ORVANE.MANAGER", {&source, &message});
  mv::Var ret("");
  mv::call(verdict, "BCON.ANALYSE.OFS.MSG", {&message, &ret});
  d.log(TIME_NOW());
  if (ret.empty()) d.log(success);
  else d.refuse(mv::cat(what, " - REFUSED: ", ret, after));
  showProgress(mv::Var(""));
  return ret.empty();
}

bool requestIdAllowed(DictRun& d, const mv::Var& name, const mv::Var& what) {
  const std::string& s = name.str();
  const bool refused = s.find_first_of(std::string(",/:=") + mv::kFieldMark + mv::kValueMark +
                                       mv::kSubValueMark + mv::kTextMark + mv::kMark250 + '\xFF') !=
                       std::string::npos;
  if (!refused) return true;
  d.refuse(mv::cat(mv::Var(visibleText(s)), " - NOT SENT: AN OFS ID CANNOT HOLD \",\" \"/\" \":\" \"=\" OR A MARK",
                what.empty() ? mv::Var("") : mv::cat(". CANNOT PROCESS ", what)));
  return false;
}

namespace {
bool readWith(mv::CallCell& cell, const char* routine, const char* file, const mv::Var& id,
              mv::Var& rec, mv::Var& handle, bool lock) {
  mv::Var name(file), key = id, err;
  if (lock) {
    mv::Var retry("");
    mv::call(cell, routine, {&name, &key, &rec, &handle, &err, &retry});
  } else {
    mv::call(cell, routine, {&name, &key, &rec, &handle, &err});
  }
  return err.empty();
}
}  // namespace

bool fRead(const char* file, const mv::Var& id, mv::Var& rec, mv::Var& handle) {
  static mv::CallCell cell;
  return readWith(cell, "F.READ", file, id, rec, handle, false);
}

bool fReadU(const char* file, const mv::Var& id, mv::Var& rec, mv::Var& handle) {
  static mv::CallCell cell;
  return readWith(cell, "F.READU", file, id, rec, handle, true);
}

mv::Var writeKeepingLock(const mv::Var& handle, const mv::Var& id, const mv::Var& rec) {
  const mv::File* f = host::fileOf(handle);
  if (!f) return mv::Var("ITS FILE DOES NOT OPEN");
  const mv::Result written = f->writeU(id, rec);
  return written ? mv::Var("") : mv::Var(written.text.empty() ? std::string("IT CANNOT BE WRITTEN") : written.text);
}

bool stagedByThisOperator(const host::Commons& H, const mv::Var& held, long statusField, long inputterField) {
  return held.extract(statusField).str() == "IHLD" && held.extract(inputterField).str() == inputter(H).str();
}

// ---- BUILD.NEW.DICT ------------------------------------------------------------------
namespace {

bool pgmFileVersionExists() {
  static mv::CallCell cell;
  mv::Var name = mv::cat(mv::Var("F.VERSION"), mv::FM, "NO.FATAL.ERROR"), key("PGM.FILE,NUV"), rec,
          handle(""), err;
  mv::call(cell, "F.READ", {&name, &key, &rec, &handle, &err});
  return err.empty();
}

// A read that is no error when the file is missing (an application without
// "$NAU" has none).
bool readIfThere(const char* file, const mv::Var& id, mv::Var& rec) {
  mv::File f;
  return host::openHostFile(file, f).ok() && f.read(id, rec).ok();
}

// For a resumed BUILD.NEW.DICT: the application's PGM.FILE record is live
// with nothing held for it, so the input would only add a version.
bool pgmFileInPlace(const mv::Var& app) {
  mv::Var rec;
  return readIfThere("F.PGM.FILE", app, rec) && !readIfThere("F.PGM.FILE$NAU", app, rec);
}

// For a resumed BUILD.NEW.DICT: the live dictionary already holds the system
// fields a rebuild would make, and nothing is held for it.
bool dictionaryRebuilt(const mv::Var& app) {
  mv::Var live, held;
  host::Layout layout;
  if (!readIfThere("F.STANDARD.SELECTION", app, live) || readIfThere("F.STANDARD.SELECTION$NAU", app, held) ||
      !host::layoutOf(app.str(), layout))
    return false;
  return host::rebuildSystemFields(live, layout).str() == live.str();
}

void BUILD_NEW_DICT(DictRun& d) {
  if (!pgmFileVersionExists()) {
    d.refuse(mv::Var("PGM.FILE,NUV - VERSION MISSING FROM F.VERSION. NO DICTIONARY BUILT"));
    return;
  }
  const mv::Var apps = d.H.R_NEW(pkgfield::kBuildNewDict);
  for (long i = 1, n = apps.dcount(std::string(1, mv::kValueMark)); i <= n; ++i) {
    const mv::Var app = apps.extract(1, i);
    if (!requestIdAllowed(d, app, mv::Var(""))) continue;
    if (resumingActivity() && pgmFileInPlace(app))
      d.log(mv::cat(mv::Var("PGM.FILE>"), app, " - AUTHORISED BEFORE, NOT SENT AGAIN"));
    else
      OFS_SEND(d, mv::cat(mv::Var("PGM.FILE"), d.C.NUV_BCON_STD_VERSION, "/I/PROCESS,//,", app, ","),
               mv::cat(mv::Var("AUTHORISING PGM.FILE - "), app),
               mv::cat(mv::Var("PGM.FILE>"), app, " - AUTHORISATION SUCCESSFUL"), mv::cat(mv::Var("PGM.FILE>"), app));
    if (resumingActivity() && dictionaryRebuilt(app))
      d.log(mv::cat(app, " - DICTIONARY REBUILT BEFORE, NOT SENT AGAIN"));
    else
      OFS_SEND(d, mv::cat(d.ssOfsMsg, app, ",", "REBUILD.SYS.FLDS:1:1=Y"),
               mv::cat(mv::Var("REBUILDING DICT - "), app), mv::cat(app, " - DICTIONARY REBUILT"),
               mv::cat(app, " - DICTIONARY NOT REBUILT"));
  }
}

// ---- REL.DICT ----------------------------------------------------------------------------
// The dictionary fields a user field's attributes go into, beside the
// package fields they come from. Field 23 has no package source here, so
// the package's USR.INDEX.NULLS is not released.
constexpr long kSsUsrNames = 15, kSsSysNames = 1, kSsRecordStatus = 34, kSsInputter = 36,
               kSsDateTime = 37;
constexpr struct { long ss, package; } kCopy[] = {{16, 27}, {17, 28}, {18, 29}, {19, 30},
                                                  {20, 31}, {21, 32}, {22, 33}, {24, 35},
                                                  {25, 36}, {26, 37}, {27, 38}};

long fieldCount(const mv::Var& list) {
  return list.empty() ? 0 : list.dcount(std::string(1, mv::kFieldMark));
}

void ADD_FIELD(DictRun& d, mv::Var& rSs, const mv::Var& ssAppl, const mv::Var& item, long dictPos) {
  long pos = 0;
  if (rSs.locate(item, pos, kSsSysNames)) {
    d.refuse(mv::cat(item, " - IS A DUPLICATE IN ", ssAppl, ". NOT ADDED"));
    return;
  }
  rSs.locate(item, pos, kSsUsrNames);
  rSs.replace(kSsUsrNames, pos, item);
  for (const auto& c : kCopy) rSs.replace(c.ss, pos, d.H.R_NEW(c.package).extract(1, dictPos));
  d.log(mv::cat(item, " IN ", ssAppl, " ADDED TO DICTIONARY BUFFER"));
}

void DICT_BUFFER_PASS(DictRun& d) {
  const mv::Var apps = d.H.R_NEW(pkgfield::kSsApplName);
  for (long dictPos = 1, n = apps.dcount(std::string(1, mv::kValueMark)); dictPos <= n; ++dictPos) {
    const mv::Var ssAppl = apps.extract(1, dictPos);
    const mv::Var item = d.H.R_NEW(pkgfield::kUsrFieldName).extract(1, dictPos);
    if (!requestIdAllowed(d, ssAppl, item)) continue;
    mv::Var rSs("");
    bool add = false;
    long applPos = 0;
    if (d.tDict.locate(ssAppl, applPos)) {
      rSs = d.rDict.extract(applPos).raise();
      add = true;
    } else {
      applPos = fieldCount(d.tDict) + 1;
      mv::Var held;
      if (fRead("F.STANDARD.SELECTION$NAU", ssAppl, held, d.fSsNau) &&
          !stagedByThisOperator(d.H, held, kSsRecordStatus, kSsInputter)) {
        d.refuse(mv::cat(ssAppl, " - RECORD EXISTS IN F.STANDARD.SELECTION$NAU. CANNOT PROCESS ", item));
      } else if (fReadU("F.STANDARD.SELECTION", ssAppl, rSs, d.fSs)) {
        add = true;
      } else if (ssAppl.substr(1, 6).str() == "NOFILE") {
        add = true;
        rSs = mv::Var("");
      } else {
        d.refuse(mv::cat(ssAppl, " - RECORD MISSING FROM F.STANDARD.SELECTION. CANNOT PROCESS ", item));
      }
    }
    if (!add) continue;
    mv::Var lockOnly;
    fReadU("F.STANDARD.SELECTION$NAU", ssAppl, lockOnly, d.fSsNau);
    ADD_FIELD(d, rSs, ssAppl, item, dictPos);
    d.tDict.replace(applPos, ssAppl);
    d.rDict.replace(applPos, rSs.lower());
  }
}

void DICT_COMMIT_PASS(DictRun& d) {
  for (long loop = 1, n = fieldCount(d.tDict); loop <= n; ++loop) {
    const mv::Var ssAppl = d.tDict.extract(loop);
    mv::Var rSs = d.rDict.extract(loop).raise();
    // A resumed REL.DICT whose fields are live already commits nothing: the
    // commit would add a version of the same dictionary.
    mv::Var live;
    if (resumingActivity() && fRead("F.STANDARD.SELECTION", ssAppl, live, d.fSs) && live.str() == rSs.str()) {
      d.log(mv::cat(ssAppl, " - DICTIONARY HOLDS THE FIELDS ALREADY, NOT SENT AGAIN"));
      continue;
    }
    rSs.replace(kSsRecordStatus, mv::Var("IHLD"));
    rSs.replace(kSsInputter, inputter(d.H));
    rSs.replace(kSsDateTime, DT_DATE_TIME());
    if (const mv::Var unwritten = writeKeepingLock(d.fSsNau, ssAppl, rSs); !unwritten.empty()) {
      d.refuse(mv::cat(ssAppl, " - NOT STAGED IN F.STANDARD.SELECTION$NAU: ", unwritten));
      continue;
    }
    // A refused commit leaves the copy staged, for the user to see; the
    // next verification stages it afresh.
    OFS_SEND(d, mv::cat(d.ssOfsMsg, ssAppl, ","), mv::cat(mv::Var("REBUILDING DICT - "), ssAppl),
             mv::cat(ssAppl, " - DICTIONARY REBUILT"), mv::cat(ssAppl, " - DICTIONARY NOT REBUILT"),
             mv::Var("; ITS COPY STAYS STAGED IN F.STANDARD.SELECTION$NAU"));
  }
}

}  // namespace
}  // namespace nuv::release::dict

namespace nuv::release {

StageOutcome releaseDictionaries(mv::Var& processInfo) {
  using namespace dict;
  host::Commons& H = host::prologue();
  NuvantisCommon& C = nuvantisEquate();
  DictRun d{H, C, processInfo};
  bool goAhead = true;
  if (C.NUV_BCON_OFSS_ID.empty()) {
    d.refuse(mv::Var("OFS.SOURCE.ID - INPUT MISSING"));
    goAhead = false;
  }
  d.fSs = hostcall::opf("F.STANDARD.SELECTION");
  d.fSsNau = hostcall::opf("F.STANDARD.SELECTION$NAU");
  d.fLrt = hostcall::opf("F.LOCAL.REF.TABLE");
  d.fLrtNau = hostcall::opf("F.LOCAL.REF.TABLE$NAU");
  d.fLt = hostcall::opf("F.LOCAL.TABLE");
  d.fLtNau = hostcall::opf("F.LOCAL.TABLE$NAU");
  d.ssOfsMsg = mv::cat(mv::Var("STANDARD.SELECTION"), C.NUV_BCON_STD_VERSION, "/I/PROCESS,//,");
  d.lrtOfsMsg = mv::cat(mv::Var("LOCAL.REF.TABLE"), C.NUV_BCON_STD_VERSION, "/I/PROCESS,//,");
  mv::Var ssOfSs;
  if (!fRead("F.STANDARD.SELECTION", mv::Var("STANDARD.SELECTION"), ssOfSs, d.fSs)) {
    d.refuse(mv::Var("STANDARD.SELECTION - RECORD MISSING FROM F.STANDARD.SELECTION"));
    goAhead = false;
  }
  if (goAhead) {
    const std::string activity = C.NUV_BCON_REL_ACTIVITY.str();
    if (activity == "BUILD.NEW.DICT") {
      BUILD_NEW_DICT(d);
    } else if (activity == "REL.DICT") {
      DICT_BUFFER_PASS(d);
      DICT_COMMIT_PASS(d);
    } else if (activity == "REL.LOCAL.TABLE") {
      REL_LOCAL_TABLE(d);
    }
  }
  if (!H.E.empty()) H.E = mv::Var("");
  return std::move(d.outcome);
}

}  // namespace nuv::release

MV_ROUTINE("BCON.DICT.RELEASE", VRK_BCON_2EDICT_2ERELEASE, 1) {
  nuv::release::RoutineAnswer::give(nuv::release::releaseDictionaries(*args[0]));
}
