// Routines of the template's tests: HOST.TEST's hooks (forwarding to the
// functions a test sets), version routines, and two small applications of
// the toolkit's shape for the layout tests.
#include "host/commons.h"
#include "mv/calls.h"
#include "template_fixture.h"

namespace templatetest {

std::array<Hook, host::kHookPoints>& hooks() {
  static std::array<Hook, host::kHookPoints> h;
  return h;
}

Seen& seen() {
  static Seen s;
  return s;
}

}  // namespace templatetest

namespace {

void forward(host::HookPoint p) {
  host::Commons& H = host::prologue();
  if (const templatetest::Hook& h = templatetest::hook(p)) h(H);
}

}  // namespace

MV_ROUTINE("HOST.TEST.INITIALISE", VRK_HOST_2ETEST_2EINITIALISE, 0) { forward(host::HookPoint::Initialise); }
MV_ROUTINE("HOST.TEST.CHECK.ID", VRK_HOST_2ETEST_2ECHECK_2EID, 0) { forward(host::HookPoint::CheckId); }
MV_ROUTINE("HOST.TEST.CHECK.RECORD", VRK_HOST_2ETEST_2ECHECK_2ERECORD, 0) {
  forward(host::HookPoint::CheckRecord);
}
MV_ROUTINE("HOST.TEST.CHECK.FIELDS", VRK_HOST_2ETEST_2ECHECK_2EFIELDS, 0) {
  forward(host::HookPoint::CheckFields);
}
MV_ROUTINE("HOST.TEST.CROSSVAL", VRK_HOST_2ETEST_2ECROSSVAL, 0) { forward(host::HookPoint::Crossval); }
MV_ROUTINE("HOST.TEST.OVERRIDE", VRK_HOST_2ETEST_2EOVERRIDE, 0) { forward(host::HookPoint::Override); }
MV_ROUTINE("HOST.TEST.AFTER.AUTH.WRITE", VRK_HOST_2ETEST_2EAFTER_2EAUTH_2EWRITE, 0) {
  forward(host::HookPoint::AfterAuthWrite);
}

// Version routines.
// id stage: "#" in the id becomes "/".
MV_ROUTINE("TEMPLATE.TEST.FIX.ID", VRK_TEMPLATE_2ETEST_2EFIX_2EID, 0) {
  host::Commons& H = host::prologue();
  H.COMI = H.COMI.change("#", "/");
}
// id stage: ids beginning "NO" are refused.
MV_ROUTINE("TEMPLATE.TEST.REFUSE.ID", VRK_TEMPLATE_2ETEST_2EREFUSE_2EID, 0) {
  host::Commons& H = host::prologue();
  if (H.COMI.substr(1, 2).str() == "NO") H.E = mv::Var("ID REFUSED BY THE VERSION");
}
// start stage: ids of at most 5 characters.
MV_ROUTINE("TEMPLATE.TEST.ID.LENGTH", VRK_TEMPLATE_2ETEST_2EID_2ELENGTH, 0) {
  host::prologue().ID_N = mv::Var("5.1");
}
// record stage: a record whose REMARK is "CLOSED" is not worked on.
MV_ROUTINE("TEMPLATE.TEST.RECORD.STAGE", VRK_TEMPLATE_2ETEST_2ERECORD_2ESTAGE, 0) {
  host::Commons& H = host::prologue();
  if (H.R_NEW(templatetest::kRemark).str() == "CLOSED") H.MESSAGE = mv::Var("REPEAT");
}
// input stage: fills REMARK; refuses a NAME of "STOP".
MV_ROUTINE("TEMPLATE.TEST.INPUT.STAGE", VRK_TEMPLATE_2ETEST_2EINPUT_2ESTAGE, 0) {
  host::Commons& H = host::prologue();
  if (H.R_NEW(templatetest::kName).str() == "STOP") H.E = mv::Var("NOT TODAY");
  H.R_NEW(templatetest::kRemark) = mv::Var("STAGED");
}

// An application of the toolkit's shape: its main defines its layout and
// returns when asked only for the definitions.
MV_ROUTINE("TEMPLATE.TEST.APP", VRK_TEMPLATE_2ETEST_2EAPP, 0) {
  host::Commons& H = host::prologue();
  H.ID_F = mv::Var("KEY");
  H.ID_N = mv::Var("12.2");
  H.ID_T = mv::Var("A");
  H.F.clear();
  H.N.clear();
  H.T.clear();
  H.F(1) = mv::Var("XX.THING");
  H.N(1) = mv::Var("5");
  H.T(1) = mv::Var("A");
  H.V = mv::Var(10);
  if (H.V_FUNCTION.len() > 1) return;
}

// A layout that asks for its own id length while it is being defined.
MV_ROUTINE("TEMPLATE.TEST.LOOP", VRK_TEMPLATE_2ETEST_2ELOOP, 0) {
  host::Commons& H = host::prologue();
  mv::Var app("TEMPLATE.TEST.LOOP"), length;
  mv::call("EB.GET.OBJECT.LENGTH", {&app, &length});
  templatetest::seen().loopInnerLength = length.str();
  H.ID_N = mv::Var("9.1");
  H.V = mv::Var(9);
}
