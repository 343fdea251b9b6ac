// The release program files of field 10 and field 76 "Y": at the
// cross-validation of an input commit each name is judged, in order, and
// the first refused stops the loop, its error in E as well as ETEXT; a file
// that is not there yet is left to the release that copies programs into
// it (MAKE_RELEASE_FILE), a verification only an operator with the command
// shell may run. The input itself makes nothing: whoever may input a
// package record could otherwise make folders in the account at will.
#include "buildcontrol/package/field_check.h"
#include "mv/calls.h"
#include "mv/exec.h"
#include "shared/command_text.h"

namespace nuv::package {
namespace {

constexpr char kMissing[] = "EB-BCON.DATA.FILE.MISSING";

// IN2WQ.FILEPATH: the directory must exist and its path fit 65 characters.
bool directoryThere(host::Commons& H) {
  static mv::CallCell cell;
  H.ETEXT = mv::Var("");
  mv::Var n("65"), t("");
  mv::call(cell, "IN2WQ.FILEPATH", {&n, &t});
  return !H.ETEXT.truth();
}

}  // namespace

void JUDGE_RELEASE_FILES(FieldCheck& c) {
  host::Commons& H = c.H;
  const mv::Var values = H.R_NEW(pkgfield::kReleaseBp);
  const long n = values.empty() ? 0 : values.dcount(std::string(1, mv::kValueMark));
  const mv::Var keepComi = H.COMI, keepAf = H.AF;
  for (long i = 1; i <= n; ++i) {
    const mv::Var path = values.extract(1, i);
    H.COMI = path;
    H.AF = mv::Var(pkgfield::kReleaseBp);
    if (mv::Var refused = nameRefusal(path, "RELEASE.BP"); !refused.empty()) {
      H.ETEXT = refused;
    } else if (!directoryThere(H) && H.ETEXT.extract(1).str() == kMissing) {
      H.ETEXT = mv::Var("");  // the release makes it
    }
    H.COMI = keepComi;
    H.AF = keepAf;
    if (H.ETEXT.truth()) {
      H.E = H.ETEXT;
      return;
    }
  }
}

mv::Var MAKE_RELEASE_FILE(host::Commons& H, const mv::Var& path) {
  const mv::Var keepComi = H.COMI, keepEtext = H.ETEXT;
  H.COMI = path;
  mv::Var refused("");
  if (!directoryThere(H)) {
    mv::Var output;
    mv::execute("CREATE-FILE " + quotedItem(path.str()) + " TYPE=UD", output);
    if (!directoryThere(H)) refused = mv::cat(mv::Var(kMissing), mv::FM, path, "[", output.substr(3, 3), "]");
  }
  H.COMI = keepComi;
  H.ETEXT = keepEtext;
  return refused;
}

}  // namespace nuv::package
