// BCON.CHECK.RECORD: prepares a package record for the chosen function. New
// input gets the save paths and the field states of its stored ACTION; a
// verification takes the company handling into the common block and lists
// the companies the release works through; a held package refuses input and
// display. A refusal of a browser program release is replaced by the
// never-stored refusal when both apply. A verification that would release
// programs is refused unless the operator holds the command shell. A
// verification or reversal takes the package's run lock for the run that
// follows it, and neither it nor an input goes on while another process runs
// the package.
#include <string>

#include "buildcontrol/package/package.h"
#include "host/commons.h"
#include "host/control_fields.h"
#include "host/users.h"
#include "mv/calls.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"

namespace nuv::package {
namespace {

struct RecordCheck {
  host::Commons& H;
  NuvantisCommon& C;
  mv::Var R_PARAM{""};
};

namespace bpar {
inline constexpr long kSavePath = 6, kDlSavePath = 8, kDlRestorePath = 9;
}

bool functionIn(host::Commons& H, std::initializer_list<const char*> letters) {
  for (const char* l : letters)
    if (H.V_FUNCTION.str() == l) return true;
  return false;
}

void PATH_DEFAULTS(RecordCheck& c) {
  host::Commons& H = c.H;
  if (!H.R_NEW(pkgfield::kSavePath).empty() || !H.R_NEW(pkgfield::kDlSavePath).empty() ||
      !H.R_NEW(pkgfield::kDlRestorePath).empty())
    return;
  if (c.R_PARAM.empty()) {
    H.R_NEW(pkgfield::kSavePath) = mv::Var("../F.BCON.DATA/SAVE");
    H.R_NEW(pkgfield::kDlSavePath) = mv::Var("../F.DL.DATA");
    H.R_NEW(pkgfield::kDlRestorePath) = mv::Var("../F.DL.DATA/DL.RESTORE");
  } else {
    H.R_NEW(pkgfield::kSavePath) = c.R_PARAM.extract(bpar::kSavePath);
    H.R_NEW(pkgfield::kDlSavePath) = c.R_PARAM.extract(bpar::kDlSavePath);
    H.R_NEW(pkgfield::kDlRestorePath) = c.R_PARAM.extract(bpar::kDlRestorePath);
  }
}

void INPUT_STATES(RecordCheck& c) {
  host::Commons& H = c.H;
  if (H.V_FUNCTION.str() == "I") PATH_DEFAULTS(c);
  H.COMI = H.R_NEW(pkgfield::kAction);
  H.AF = mv::Var(pkgfield::kAction);
  static mv::CallCell checkFields;
  mv::call(checkFields, "BCON.CHECK.FIELDS", {});
  const mv::Var& select = H.R_NEW(pkgfield::kSelectCmd);
  const bool oneSavedList = !select.empty() && select.dcount(std::string(1, mv::kValueMark)) == 1 &&
                            select.extract(1, 1, 1).str().starts_with("SL-");
  H.T(pkgfield::kSelectCmd).replace(8, 1, mv::Var(oneSavedList ? "NOEXPAND" : ""));
}

// A release that copies and compiles the package's programs catalogues them
// into the site library, where they run with the whole account, as `nuv
// call` does: only an operator with the command shell may verify it. Once
// REL.PROGRAM is listed as run, the rest of a RELEASE compiles nothing.
bool releasesPrograms(host::Commons& H, const std::string& action) {
  if (H.R_NEW(pkgfield::kProgramBp).empty()) return false;
  if (action == "PGM.RELEASE") return true;
  return action == "RELEASE" && !stageListed(H.R_NEW(pkgfield::kRelStage), "REL.PROGRAM");
}

void VERIFY(RecordCheck& c) {
  host::Commons& H = c.H;
  const std::string action = H.R_NEW(pkgfield::kAction).str();
  if (!H.R_NEW(pkgfield::kReleaseBp).empty() && (action == "RELEASE" || action == "PGM.RELEASE") &&
      !stageListed(H.R_NEW(pkgfield::kRelStage), "REL.PROGRAM") && H.ZEHACTIVE.truth() &&
      H.OFS_SOURCE_REC.extract(2).str() == "SESSION")
    H.E = mv::Var("EB-BCON.CANT.REL.PGM.IN.BROWSER");
  if (releasesPrograms(H, action)) {
    bool shell = false;
    if (const host::Status s = host::readCommandShell(H.OPERATOR, shell); !s)
      H.E = mv::Var(s.error);
    else if (!shell)
      H.E = mv::cat(mv::Var("EB-BCON.PGM.RELEASE.NEEDS.COMMAND.SHELL"), mv::FM, H.OPERATOR);
  }
  // The verification runs the package's action on what the record held
  // before it, with the verifier's rights: only content the verifier, a
  // shell user or two users approved.
  if (H.E.empty()) {
    const host::RunApproval approval = host::approvedToRunAs("BUILD.CONTROL", H.ID_NEW, H.R_OLD.build(), H.OPERATOR);
    if (!approval.approved) H.E = mv::Var(approval.text);
  }
  if (H.R_NEW(pkgfield::kFunctionality).empty()) {
    H.R_NEW(pkgfield::kFunctionality) = c.C.NUV_BCON_PARAM.extract(bparam::kFunctionality);
    H.R_NEW(pkgfield::kDelOtherCompRecs) = c.C.NUV_BCON_PARAM.extract(bparam::kDelOtherCompRecs);
  }
  c.C.NUV_BCON_FUNCTIONALITY = H.R_NEW(pkgfield::kFunctionality);
  c.C.NUV_BCON_DEL_OTHER_COMP_RECS = H.R_NEW(pkgfield::kDelOtherCompRecs);
  c.C.NUV_BCON_ALL_COMPANY_IDS = mv::Var("");
  c.C.NUV_BCON_ALL_COMPANY_MNES = mv::Var("");
  static mv::CallCell readList, read;
  mv::Var query("SSELECT F.COMPANY BY @ID"), ids, option(""), count, error;
  mv::call(readList, "EB.READLIST", {&query, &ids, &option, &count, &error});
  const long n = ids.empty() ? 0 : ids.dcount(std::string(1, mv::kFieldMark));
  long listed = 0;
  for (long i = 1; i <= n; ++i) {
    mv::Var name("F.COMPANY"), id = ids.extract(i), company, handle, readError;
    mv::call(read, "F.READ", {&name, &id, &company, &handle, &readError});
    if (company.empty() || company.extract(64) != id) continue;
    ++listed;
    c.C.NUV_BCON_ALL_COMPANY_IDS.replace(listed, id);
    c.C.NUV_BCON_ALL_COMPANY_MNES.replace(listed, company.extract(3));
  }
}

void CHECK(RecordCheck& c) {
  host::Commons& H = c.H;
  hostcall::opf(mv::cat(mv::Var("F.BUILD.CONTROL.PARAMETER"), mv::FM, "NO.FATAL.ERROR"));
  hostcall::opf("F.COMPANY");
  if (H.ETEXT.truth()) {
    H.E = H.ETEXT;
    return;
  }
  // Checked before anything else of the record: a run going on in another
  // process writes the record as it goes, and what this request would
  // write or run over it could only be lost or doubled.
  const bool runs = functionIn(H, {"V", "R"});
  if (runs || functionIn(H, {"I", "C"})) {
    H.E = runs ? takeRunLock(H.ID_NEW) : runLockRefusal(H.ID_NEW);
    if (!H.E.empty()) return;
  }
  c.R_PARAM = c.C.NUV_BCON_PARAM.empty() ? mv::Var("") : c.C.NUV_BCON_PARAM;
  if (functionIn(H, {"I", "C"})) INPUT_STATES(c);
  if (H.V_FUNCTION.str() == "V") VERIFY(c);
  if (H.R_NEW(pkgfield::kDesc).empty() && H.V_FUNCTION.str() == "V") {
    H.E = mv::Var("EB-BCON.CANNOT.VERIFY.NEW.RECORD");
    static mv::CallCell err;
    const mv::Var shown = H.E;
    mv::call(err, "ERR", {});
    H.E = shown;  // shown at once, and still the refusal the caller sees
    H.MESSAGE = mv::Var("REPEAT");
  }
  if (H.E.empty() && H.R_NEW(pkgfield::kAction).str() == "HOLD" && functionIn(H, {"I", "C", "S"}))
    H.E = mv::Var("EB-BCON.FUNC.NOT.ALLWD.FOR.HELD.REC");
  if (runs && !H.E.empty()) dropPendingRunLock();
}

}  // namespace
}  // namespace nuv::package

MV_ROUTINE("BCON.CHECK.RECORD", VRK_BCON_2ECHECK_2ERECORD, 0) {
  nuv::package::RecordCheck check{host::prologue(), nuv::nuvantisEquate()};
  nuv::package::CHECK(check);
}
