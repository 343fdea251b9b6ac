// BCON.CREATE.VERSION(VERSION.NAME, CREATE.Y.N, EXISTS.Y.N, OFSS.ID): tells
// whether a version exists and, asked to, creates it through an OFS input on
// a version of VERSION that needs no authoriser. Every version it creates has
// the same fixed settings; those of the applications whose ids hold "/" also
// get the id routine that turns "#" back into "/", when that routine is there
// and registered for the application.
//
// The request names no user, so it runs as the operator who verifies the
// package: creating a version needs that operator's input rights on VERSION,
// and the host's OFS manager refuses it otherwise.
#include <string>

#include "buildcontrol/release/release.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "host/ofs.h"
#include "mv/files.h"
#include "mv/calls.h"
#include "shared/nuvantis_common.h"
#include "shared/progress_line.h"

namespace nuv::release {
namespace {

constexpr char kBatchVerRtn[] = "V.NUV.FIX.THE.BATCH.ID";
constexpr char kFnVer[] = "F.VERSION";
constexpr char kFnPf[] = "F.PGM.FILE";
constexpr char kFnEa[] = "F.EB.API";
constexpr long kAppPgmForSubr = 8;  // PGM.FILE APPL.FOR.SUBR
constexpr char kFixedTokens[] =
    "RECORDS.PER.PAGE:1:1=1,FIELDS.PER.LINE:1:1=1,NO.OF.AUTH:1:1=0,REPORT.LOCKS:1:1=YES,"
    "ZEH.CONTROL:1:1=1,EXC.INC.RTN:1:1=YES,";

struct Creation {
  host::Commons& H;
  NuvantisCommon& C;
  const mv::Var versionName;
  const mv::Var createYN;
  mv::Var& existsYN;
  const mv::Var ofssId;
  bool goAhead = true;
  mv::Var zeroAuthVer{""};
};

mv::Var readRecord(const char* file, const mv::Var& id) {
  static mv::CallCell cell;
  mv::Var name(file), key = id, record, handle(""), error;
  mv::call(cell, "F.READ", {&name, &key, &record, &handle, &error});
  return record;
}


// A failure goes back to a package being verified in its own application;
// anywhere else it ends the run.
void HANDLE_ERROR(Creation& c, const mv::Var& text) {
  c.H.TEXT = text;
  if (c.H.APPLICATION.str() == "BUILD.CONTROL" && c.H.V_FUNCTION.str() == "V" &&
      !c.C.NUV_BCON_MESSAGE.empty()) {
    c.C.NUV_BCON_ERR_MSG = c.H.TEXT;
    c.goAhead = false;
    return;
  }
  static mv::CallCell cell;
  mv::Var routine("BCON.CREATE.VERSION");
  mv::call(cell, "FATAL.ERROR", {&routine});
}

void CHECK_EXISTS(Creation& c) {
  if (c.versionName.empty()) {
    if (c.createYN.str() == "Y") {
      HANDLE_ERROR(c, mv::Var("VERSION.NAME TO CHECK - NOT SUPPLIED"));
    } else {
      c.existsYN = mv::Var("N");
      c.goAhead = false;
    }
    return;
  }
  if (!readRecord(kFnVer, c.versionName).empty()) {
    c.existsYN = mv::Var("Y");
    c.goAhead = false;
    return;
  }
  c.existsYN = mv::Var("N");
}

void CHECK_ONLY(Creation& c) {
  if (c.existsYN.str() == "N" && c.createYN.str() != "Y") c.goAhead = false;
}

void CHECK_SOURCE(Creation& c) {
  if (c.createYN.str() == "Y" && c.ofssId.empty()) HANDLE_ERROR(c, mv::Var("OFS.SOURCE.ID - NOT SUPPLIED"));
}

void createVersion(const mv::Var& name, const mv::Var& source) {
  static mv::CallCell cell;
  mv::Var n = name, yes("Y"), scratch, s = source;
  mv::call(cell, "BCON.CREATE.VERSION", {&n, &yes, &scratch, &s});
}

// Versions of other applications go in through VERSION,NUV, made first when
// missing; VERSION,NUV itself through any version of VERSION that needs no
// authoriser and sets no field by itself.
void FIND_ZERO_AUTH_VERSION(Creation& c, const mv::Var& application) {
  if (application.str() != "VERSION") {
    const mv::Var through = mv::cat(mv::Var("VERSION"), c.C.NUV_BCON_STD_VERSION);
    if (readRecord(kFnVer, through).empty()) createVersion(through, c.ofssId);
    c.zeroAuthVer = through;
    return;
  }
  mv::Var command = mv::cat(mv::Var("SELECT "), kFnVer,
                            " LIKE VERSION,... AND WITH NO.OF.AUTH EQ 0 AND WITH AUTOM.FIELD.NO EQ \"\"");
  showProgress(mv::Var("Searching for VERSION 0 Auth Version"));
  static mv::CallCell cell;
  mv::Var list, option(""), count, error("");
  mv::call(cell, "EB.READLIST", {&command, &list, &option, &count, &error});
  showProgress(mv::Var(""));
  c.zeroAuthVer = list.extract(1);
  if (c.zeroAuthVer.empty()) HANDLE_ERROR(c, mv::Var("UNABLE TO FIND A ZERO AUTH VERSION FOR VERSION"));
}

bool routineExists(const char* name) {
  static mv::CallCell cell;
  mv::Var n(name), flag(""), info;
  mv::call(cell, "CHECK.ROUTINE.EXIST", {&n, &flag, &info});
  return flag.truth();
}

// The id routine joins the request only when it can run for the
// application; otherwise the version is still made, and the notice says why
// it has no id routine.
mv::Var ID_ROUTINE_TOKEN(Creation& c, const mv::Var& application) {
  bool slashApplication = false;
  slashApplication = slashIdApplication(application.str());
  if (!slashApplication) return mv::Var("");
  const mv::Var attach = mv::cat(mv::Var(". MUST BE ATTACHED AS ID.RTN TO "), c.versionName, " ***");
  if (!routineExists(kBatchVerRtn)) {
    c.C.NUV_BCON_ERR_MSG = mv::cat(mv::Var("*** "), kBatchVerRtn,
                                   " - ROUTINE DOES NOT EXIST. MUST BE ATTACHED AS ID.RTN TO ", c.versionName, " ***");
    return mv::Var("");
  }
  const mv::Var program = readRecord(kFnPf, mv::Var(kBatchVerRtn));
  if (program.empty()) {
    c.C.NUV_BCON_ERR_MSG = mv::cat(mv::Var("*** "), kBatchVerRtn, " - RECORD MISSING FROM ", kFnPf, attach);
    return mv::Var("");
  }
  if (!application.matches(program.extract(kAppPgmForSubr))) {
    c.C.NUV_BCON_ERR_MSG =
        mv::cat(mv::Var("*** "), kBatchVerRtn, " - APPL.FOR.SUBR IN ", kFnPf, " SHOULD INCLUDE ", application);
    return mv::Var("");
  }
  if (readRecord(kFnEa, mv::Var(kBatchVerRtn)).empty()) {
    c.C.NUV_BCON_ERR_MSG = mv::cat(mv::Var("*** "), kBatchVerRtn, " - RECORD MISSING FROM ", kFnEa, attach);
    return mv::Var("");
  }
  return mv::cat(mv::Var("ID.RTN:1:1="), kBatchVerRtn, ",");
}

// A change a user made to the version that waits for authorisation: the
// request would start from it and carry its fields live, so nothing is sent
// and the change goes live only by the ordinary rule. A "$NAU" file that
// cannot be read counts as holding one.
bool changeWaits(const mv::Var& versionName) {
  mv::File nau;
  mv::Var waiting;
  if (!host::openHostFile("F.VERSION$NAU", nau)) return true;
  const mv::Result r = nau.read(versionName, waiting);
  return r.outcome != mv::Outcome::NotFound;
}

void CREATE(Creation& c) {
  if (changeWaits(c.versionName))
    return HANDLE_ERROR(c, mv::cat(c.versionName, " - A CHANGE TO IT WAITS FOR AUTHORISATION; NOT CREATED"));
  const mv::Var application = c.versionName.field(",", 1);
  FIND_ZERO_AUTH_VERSION(c, application);
  if (!c.zeroAuthVer.empty()) {
    mv::Var message = mv::cat(c.zeroAuthVer, "/I/PROCESS,//,", c.versionName.change(",", "?"), ",", kFixedTokens);
    message.cat(ID_ROUTINE_TOKEN(c, application));
    // The toolkit's own version with its fixed settings, whoever's release
    // asks for it: live at once, not a user's change to a routine field.
    message = mv::Var(host::processToolkitOfsRequest(c.ofssId.str(), message.str(), host::driverOrigin()));
    static mv::CallCell analyse;
    mv::Var verdict;
    mv::call(analyse, "BCON.ANALYSE.OFS.MSG", {&message, &verdict});
    if (!verdict.empty()) HANDLE_ERROR(c, mv::cat(mv::Var("OFS.ERROR WHILE CREATING "), c.versionName, " - ", verdict));
  }
  c.existsYN = mv::Var(readRecord(kFnVer, c.versionName).empty() ? "N" : "Y");
}

}  // namespace
}  // namespace nuv::release

MV_ROUTINE("BCON.CREATE.VERSION", VRK_BCON_2ECREATE_2EVERSION, 4) {
  nuv::release::Creation c{host::prologue(), nuv::nuvantisEquate(), *args[0], *args[1], *args[2], *args[3]};
  c.existsYN = mv::Var("");
  nuv::release::CHECK_EXISTS(c);
  if (c.goAhead) nuv::release::CHECK_ONLY(c);
  if (c.goAhead) nuv::release::CHECK_SOURCE(c);
  if (c.goAhead) nuv::release::CREATE(c);
}
