// IN2WQ.FILEPATH(N1, T1): the input check of the field type WQ.FILEPATH and
// the toolkit's directory service. The path is in COMI, the answer in ETEXT
// ("" = passed, else an error value). T1<2,1> is the expected file type,
// T1<3> the action: "" (check only), "CREATE.AS.IS" (the directory exists
// and is empty afterwards) or "DELETE" (it is gone afterwards).
//
// ETEXT is never cleared on entry: a caller clears it first. A non-empty
// ETEXT skips the file checks and the action; only the length check may
// replace it.
//
// A path with a quote, a mark or a control character is refused before
// anything is opened, created, emptied or removed: it would reach the
// emptying command line and the error values, whose marks it could break.
//
// The directory service acts only inside the installation (the host's
// insideInstallation(): the root that holds the account, or an area the
// account's settings list, links resolved): a path that leads anywhere else,
// by "..", as an absolute path, through a link or through a VOC pointer, is
// refused with "EB-NUV.PATH.OUTSIDE.INSTALLATION" and nothing is made,
// emptied or removed.
//
// What the directory service does not test, on purpose: the result of
// MKDIR (a failure shows only as the directory not opening afterwards), of
// the emptying command and of REMOVE_R; a "19" directory is never removed;
// DELETE of a path inside ends with ETEXT "". CREATE.AS.IS empties whatever
// opens under the path, so callers never hand it a path as a person typed it.
#include "host/commons.h"
#include "host/os.h"
#include "mv/calls.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/var.h"
#include "shared/command_text.h"

namespace {

struct PathCheck {
  host::Commons& H;
  const mv::Var& N1;
  const mv::Var& T1;
  mv::File file;    // the file as opened last
  mv::Var status;   // its status array from the first pass ("" if unopened)
  mv::Var action;
};

mv::Var errorValue(const char* key, const mv::Var& params = mv::Var("")) {
  mv::Var e(key);
  if (!params.empty()) e.cat(mv::FM).cat(params);
  return e;
}

// The path's length against N1 (maximum "." minimum). False when the routine
// stops here: a length out of range, or no path, which is an error only
// when a minimum is set.
bool LENGTH_CHECK(PathCheck& p) {
  mv::Var& COMI = p.H.COMI;
  const mv::Var maximum = p.N1.field(".", 1);
  const mv::Var minimum = p.N1.field(".", 2);
  if (COMI.truth()) {
    const mv::Var length(static_cast<long>(COMI.len()));
    if (length < minimum) {
      p.H.ETEXT = errorValue("EB-TOO.FEW.CHARACTERS");
      return false;
    }
    if (length > maximum) {
      p.H.ETEXT = errorValue("EB-TOO.MANY.CHARACTERS");
      return false;
    }
    return true;
  }
  if (minimum.truth()) p.H.ETEXT = errorValue("EB-INPUT.MISSING");
  return false;
}

bool SAFE_PATH(PathCheck& p) {
  if (nuv::commandItemSafe(p.H.COMI.str())) return true;
  p.H.ETEXT = errorValue("EB-NUV.PATH.UNSAFE.CHARACTER");
  return false;
}

void systemCall(const char* verb, const mv::Var& path, mv::Var& result) {
  static mv::CallCell systemCallCell;
  mv::Var v(verb), empty(""), p = path, code;
  result = mv::Var("");
  mv::call(systemCallCell, "SYSTEM.CALL", {&v, &empty, &p, &result, &code});
}

bool typeIs(const mv::Var& status, const char* type) {
  return status.extract(21) == mv::Var(type);
}

// Whether the action may touch the path; refused with the service's error
// otherwise.
bool INSIDE(PathCheck& p, const std::string& path) {
  if (host::insideInstallation(path)) return true;
  p.H.ETEXT = errorValue("EB-NUV.PATH.OUTSIDE.INSTALLATION", p.H.COMI);
  return false;
}

// "CREATE.AS.IS": made when missing, emptied when there.
void CREATE_AS_IS(PathCheck& p, const mv::Var& creationType) {
  if (creationType != mv::Var("UD")) return;
  const mv::Var& path = p.H.COMI;
  if (!INSIDE(p, path.str())) return;
  // Where the name leads already (a VOC pointer), before anything is made.
  mv::FileLocation at;
  if (mv::locateFile(path.str(), at) && !INSIDE(p, at.dataPath)) return;
  mv::Var result;
  systemCall("MKDIR", path, result);
  p.file = mv::File();
  if (mv::openFile(path.str(), p.file)) {
    // What opens may be elsewhere than the path names (a VOC pointer).
    if (!INSIDE(p, p.file.path())) return;
    mv::Var ignored;
    mv::execute("CLEAR.FILE " + nuv::quotedItem(path.str()), ignored);
  } else {
    p.H.ETEXT = errorValue("EB-NUV.DATA.FILE.MISSING",
                           mv::cat(path, "[", result.substr(3, 3), "]"));
  }
}

// "DELETE": only a "UD" directory is removed; the outcome is not looked at.
void DELETE_PATH(PathCheck& p) {
  p.H.ETEXT = mv::Var("");
  // Both the path REMOVE_R is given and the folder it opened as.
  if (!INSIDE(p, p.H.COMI.str())) return;
  if (p.file.isOpen() && !INSIDE(p, p.file.path())) return;
  if (typeIs(p.status, "UD")) {
    mv::Var result;
    systemCall("REMOVE_R", p.H.COMI, result);
  }
}

void ACTION(PathCheck& p) {
  const mv::Var creationType = p.T1.extract(2).empty() ? mv::Var("UD") : p.T1.extract(2, 1);
  if (p.action.str() == "CREATE.AS.IS")
    CREATE_AS_IS(p, creationType);
  else if (p.action.str() == "DELETE")
    DELETE_PATH(p);
  // Any other action does nothing of its own; the second pass judges the
  // path as it stands.
}

// The path as it stands before any action: a path that does not open is
// an error for a check alone, but an action starts from a clean ETEXT and
// does its work. False when the routine ends here: after DELETE there is
// nothing left to judge.
bool FIRST_PASS(PathCheck& p) {
  const mv::Var& COMI = p.H.COMI;
  if (mv::openFile(COMI.str(), p.file))
    p.status = p.file.status();
  else
    p.H.ETEXT = errorValue("EB-BCON.DATA.FILE.MISSING", COMI);
  if (p.action.empty()) return true;
  p.H.ETEXT = mv::Var("");
  ACTION(p);
  return p.action.str() != "DELETE";
}

// The path as the action left it: of the expected type when T1 names one;
// otherwise a bare name must be a directory ("UD" or "19") file, while a
// path with a separator passes as it is.
void SECOND_PASS(PathCheck& p) {
  const mv::Var& COMI = p.H.COMI;
  mv::Var status = p.status;
  if (status.empty() && p.file.isOpen()) status = p.file.status();
  const mv::Var wanted = p.T1.extract(2);
  if (!wanted.empty()) {
    const mv::Var type = wanted.extract(1, 1);
    if (status.extract(21) != type)
      p.H.ETEXT = errorValue("EB-BCON.FILE.SHOULD.BE.OF.TYPE", mv::cat(COMI, mv::VM, type));
    return;
  }
  if (COMI.index("/", 1) || COMI.index("\\", 1)) return;  // a path passes as it is
  if (!typeIs(status, "UD") && !typeIs(status, "19"))
    p.H.ETEXT = errorValue("EB-BCON.FILE.NOT.TYPE.UD.19");
}

}  // namespace

MV_ROUTINE("IN2WQ.FILEPATH", VRK_IN2WQ_2EFILEPATH, 2) {
  host::Commons& H = host::prologue();
  PathCheck p{H, *args[0], *args[1], {}, mv::Var(""), args[1]->extract(3)};
  if (!LENGTH_CHECK(p)) return;
  if (!H.ETEXT.empty()) return;
  if (!SAFE_PATH(p)) return;
  if (!FIRST_PASS(p)) return;
  if (H.ETEXT.empty()) SECOND_PASS(p);
}
