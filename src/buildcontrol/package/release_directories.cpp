// Field 76 "Y" at the cross-validation of an input commit: every release
// source file of field 10 that is not there yet is created as a directory
// file, in order. The first that cannot be created stops the loop, and its
// error goes into E as well as ETEXT, so the commit is refused rather than
// going on without the directory.
#include "buildcontrol/package/field_check.h"
#include "mv/calls.h"
#include "mv/exec.h"
#include "shared/command_text.h"

namespace nuv::package {
namespace {

// IN2WQ.FILEPATH: the directory must exist and its path fit 65 characters.
bool directoryThere(host::Commons& H) {
  static mv::CallCell cell;
  mv::Var n("65"), t("");
  mv::call(cell, "IN2WQ.FILEPATH", {&n, &t});
  return !H.ETEXT.truth();
}

}  // namespace

void CREATE_RELEASE_DIRECTORIES(FieldCheck& c) {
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
    } else if (!directoryThere(H)) {
      H.ETEXT = mv::Var("");
      mv::Var output;
      mv::execute("CREATE-FILE " + quotedItem(path.str()) + " TYPE=UD", output);
      if (!directoryThere(H))
        H.ETEXT = mv::cat(mv::Var("EB-BCON.DATA.FILE.MISSING"), mv::FM, path, "[", output.substr(3, 3), "]");
    }
    H.COMI = keepComi;
    H.AF = keepAf;
    if (H.ETEXT.truth()) {
      H.E = H.ETEXT;
      return;
    }
  }
}

}  // namespace nuv::package
