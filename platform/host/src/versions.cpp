// The version stages: routines attached to a version, called by name.
#include "host/versions.h"

#include "host/commons.h"
#include "mv/calls.h"
#include "template_state.h"

namespace host::tpl {
namespace {

// Maps each stage to the version field holding its routine names; a stage outside the switch gets
// 0.
long stageField(Stage stage) {
  switch (stage) {
    case Stage::Start: return kVersionStartRtn;
    case Stage::Record: return kVersionRecordRtn;
    case Stage::Input: return kVersionInputRtn;
    case Stage::Authorise: return kVersionAuthRtn;
  }
  return 0;
}

// Drops one leading "@", since calls match names exactly: "@X.CHK" is called as "X.CHK".
std::string routineName(const mv::Var& value) {
  std::string name = value.str();
  if (!name.empty() && name[0] == '@') name.erase(0, 1);
  return name;
}

bool refused(Commons& H) {
  const std::string m = H.MESSAGE.str();
  return !H.E.empty() || m == "ERROR" || m == "REPEAT";
}

}  // namespace

bool runStage(Commons& H, Stage stage) {
  const mv::Var routines = H.R_VERSION(stageField(stage));
  if (routines.empty()) return true;
  // The field holds several routine names separated by value marks; empty entries are skipped
  // below.
  const long n = routines.dcount(std::string(1, mv::kValueMark));
  H.E = mv::Var("");
  H.MESSAGE = mv::Var("");
  for (long i = 1; i <= n; ++i) {
    const std::string name = routineName(routines.extract(1, i));
    if (name.empty()) continue;
    mv::call(name, {});
    // Start routines cannot refuse: every one runs, then E and MESSAGE are cleared after the loop.
    if (stage != Stage::Start && refused(H)) return false;
  }
  if (stage == Stage::Start) {
    H.E = mv::Var("");
    H.MESSAGE = mv::Var("");
  }
  return true;
}

bool runIdStage(Commons& H, const mv::Var& id) {
  const std::string name = routineName(H.R_VERSION(kVersionIdRtn));
  if (name.empty()) {
    H.ID_NEW = id;
    return true;
  }
  H.COMI = id;
  H.ID_NEW = ofs() ? id : mv::Var("");
  const mv::Var before = H.ID_NEW;
  H.E = mv::Var("");
  H.MESSAGE = mv::Var("");
  mv::call(name, {});
  // The default refusal text is used only when the routine set MESSAGE but left E empty.
  if (refused(H)) {
    const mv::Var e = H.E;
    H.E = mv::Var("");
    H.MESSAGE = mv::Var("");
    reportError(H, e.empty() ? cat(id, " - REFUSED BY THE VERSION") : e);
    return false;
  }
  // An unchanged ID_NEW means the routine answered through COMI, so COMI becomes the new id.
  if (H.ID_NEW.str() == before.str()) H.ID_NEW = H.COMI;
  return true;
}

long authorisersNeeded(Commons& H) {
  const mv::Var n = H.R_VERSION(kVersionNoOfAuth);
  // A missing or non-numeric count means one authoriser; a negative count means none.
  if (!n.isNumeric()) return 1;
  const long long count = n.toInt();
  return count < 0 ? 0 : static_cast<long>(count);
}

}  // namespace host::tpl
