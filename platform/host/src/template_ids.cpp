// MATRIX.UPDATE, RECORDID.INPUT and FUNCTION.DISPLAY: the start of a stay,
// the choice of function and id, and the list functions.
#include "host/company.h"
#include "host/fileio.h"
#include "host/prompts.h"
#include "host/template.h"
#include "mv/calls.h"
#include "mv/terminal.h"
#include "template_checks.h"
#include "template_state.h"

namespace host::tpl {
namespace {

// The id's own checks: present, its length and its type, as for a field
// entry (the type's check may turn COMI into another form of the id).
bool idPasses(Commons& H, mv::Var& id) {
  if (id.empty()) {
    reportError(H, mv::Var("EB-ID.MISSING"));
    return false;
  }
  const mv::Var saved = H.COMI;
  H.COMI = id;
  const mv::Var refusal = checkEntry(H, H.ID_N, H.ID_T);
  id = H.COMI;
  H.COMI = saved;
  if (refusal.empty()) return true;
  reportError(H, refusal);
  return false;
}

[[noreturn]] void scriptMismatch(const char* what) {
  throw mv::ScriptExhausted(std::string(what) + " CAME WHERE THE SESSION ASKS FOR A FUNCTION OR AN ID");
}

void listIds(const std::string& fileName) {
  mv::File f;
  std::vector<std::string> ids;
  if (!openHostFile(fileName, f) || !f.selectIds(ids)) return;
  for (const std::string& id : ids) mv::crt(mv::Var(id));
  mv::crt(mv::Var(std::to_string(ids.size()) + " RECORDS LISTED"));
}

}  // namespace
}  // namespace host::tpl

// MATRIX.UPDATE: the screen is built from the definitions as the main left
// them (T is read, never changed); then the version's start routines run.
MV_ROUTINE("MATRIX.UPDATE", VRK_MATRIX_2EUPDATE, 0) {
  host::Commons& H = host::prologue();
  host::tpl::StepLog log("MATRIX.UPDATE");
  H.MESSAGE = mv::Var("");
  host::tpl::runStage(H, host::tpl::Stage::Start);
}

// RECORDID.INPUT: "NEW FUNCTION" at the start of a stay and for a function
// event; "" with ID.NEW for an accepted id; "RET" when the input ends.
MV_ROUTINE("RECORDID.INPUT", VRK_RECORDID_2EINPUT, 0) {
  using host::InputEvent;
  host::Commons& H = host::prologue();
  host::tpl::StepLog log("RECORDID.INPUT");
  host::tpl::Stay& st = host::tpl::stay();
  host::tpl::abandonRecord(H);
  st.fieldHandedOut = st.commitHandedOut = st.ofsCommitSent = st.ofsRefusals = false;
  st.atCommit = false;
  H.MESSAGE = mv::Var("");
  const bool ofs = host::tpl::ofs();

  if (!st.started) {
    st.started = true;
    std::optional<InputEvent> e = host::tpl::nextEvent();
    if (e && e->kind == InputEvent::Kind::Function)
      H.V_FUNCTION = e->value;
    else if (e)
      host::tpl::putBack(std::move(*e));
    if (H.V_FUNCTION.empty()) H.V_FUNCTION = mv::Var("I");
    H.MESSAGE = mv::Var("NEW FUNCTION");
    return;
  }
  for (;;) {
    std::optional<InputEvent> e = host::tpl::nextEvent();
    if (!e || e->kind == InputEvent::Kind::Leave) {
      H.MESSAGE = mv::Var("RET");
      return;
    }
    switch (e->kind) {
      case InputEvent::Kind::Function:
        H.V_FUNCTION = e->value;
        H.MESSAGE = mv::Var("NEW FUNCTION");
        return;
      case InputEvent::Kind::Id: {
        mv::Var id = e->value;
        // After a refused or a list function there is none until one is chosen.
        if (H.V_FUNCTION.empty()) {
          host::tpl::reportError(H, mv::Var("FUNCTION MISSING"));
        } else if (host::tpl::idPasses(H, id) && host::tpl::runIdStage(H, id)) {
          H.MESSAGE = mv::Var("");
          return;
        }
        // A request has no second attempt at its id.
        if (ofs) {
          H.MESSAGE = mv::Var("RET");
          return;
        }
        break;
      }
      case InputEvent::Kind::Field:
      case InputEvent::Kind::Command:
      case InputEvent::Kind::Answer:
        if (!ofs) host::tpl::scriptMismatch(e->kind == InputEvent::Kind::Answer ? "AN ANSWER" : "A FIELD OR COMMAND");
        break;  // nothing of the request is for the id: passed over
      case InputEvent::Kind::Leave:
        break;
    }
  }
}

// FUNCTION.DISPLAY: "L" lists the ids of the live file, "E" those of the
// unauthorised file.
MV_ROUTINE("FUNCTION.DISPLAY", VRK_FUNCTION_2EDISPLAY, 0) {
  host::Commons& H = host::prologue();
  host::tpl::StepLog log("FUNCTION.DISPLAY");
  const std::string app = H.APPLICATION.str();
  const std::string fn = H.V_FUNCTION.str();
  host::logUiEvent("FUNCTION.DISPLAY", {H.APPLICATION, H.V_FUNCTION});
  if (fn == "L")
    host::tpl::listIds("F." + app);
  else if (fn == "E" && host::applicationFiles(app).hasNau)
    host::tpl::listIds("F." + app + "$NAU");
  H.MESSAGE = mv::Var("");
}
