// FIELD.INPUT, FIELD.MULTI.INPUT, FIELD.DISPLAY and FIELD.MULTI.DISPLAY: one
// field entry or one command per call.
#include "host/input_source.h"
#include "host/prompts.h"
#include "host/template.h"
#include "mv/calls.h"
#include "mv/terminal.h"
#include "template_checks.h"
#include "template_state.h"

namespace host::tpl {
namespace {

bool isCommit(const std::string& command) {
  return command == "VAL" || command == "VER" || command == "AUT" || command == "DEFAULT" ||
         command == "PREVIEW";
}

// Only these commits write what was input; authorising, defaulting and
// previewing never demand the mandatory fields.
bool demandsMandatory(const std::string& command) { return command == "VAL" || command == "VER"; }

// Hands a command to the main. A commit command clears the end errors of an
// earlier attempt, so the commit checks judge the record as it is now; a
// commit from field input then demands the mandatory fields, before the
// main's own cross-validation adds its errors.
void handCommand(Commons& H, const std::string& command, bool fromInput) {
  Stay& st = stay();
  if (isCommit(command)) {
    if (ofs() && st.ofsRefusals) {
      // A request whose tokens were refused cannot be committed.
      H.MESSAGE = mv::Var("ABORT");
      return;
    }
    H.END_ERROR = mv::Var("");
    H.T_ETEXT = mv::Var("");
    if (fromInput && demandsMandatory(command)) demandMandatoryFields(H);
    st.commitHandedOut = true;
  }
  H.MESSAGE = mv::Var(command);
}

// The commit command of a request whose tokens are all in.
std::string requestCommit(Commons& H) {
  return H.V_FUNCTION.str() == "A" ? "AUT" : "VAL";
}

std::string commandForDisplay(Commons& H) {
  const std::string fn = H.V_FUNCTION.str();
  if (fn == "A") return "AUT";
  if (fn == "D" || fn == "R") return "VAL";
  return "ABORT";
}

// Back after a refused commit: its end errors are collected. True when the
// record ends there (a request does not try again).
bool backAfterRefusedCommit(Commons& H, bool ofsMode) {
  stay().commitHandedOut = false;
  collectEndErrors(H);
  if (!ofsMode) return false;
  H.MESSAGE = mv::Var("ABORT");
  return true;
}

// The input has run out: a request sends its commit once (the command
// `commit` picks), anything else leaves the record.
void inputEnded(Commons& H, bool ofsMode, bool fromInput, std::string (*commit)(Commons&)) {
  Stay& st = stay();
  if (ofsMode && !st.ofsCommitSent) {
    st.ofsCommitSent = true;
    return handCommand(H, commit(H), fromInput);
  }
  H.MESSAGE = mv::Var("ABORT");
}

// A command the operator (or the request) gives.
void commandGiven(Commons& H, bool ofsMode, bool fromInput, const std::string& command) {
  if (ofsMode) stay().ofsCommitSent = true;
  handCommand(H, command, fromInput);
}

// The operator leaves the record for another one (or the application): the
// event that says so is read again by the main.
void leaveRecord(Commons& H, InputEvent e) {
  putBack(std::move(e));
  H.MESSAGE = mv::Var("ABORT");
}

// Follows T.SEQU: "IFLD" the same position again, "D" FM n field n,
// "ACTION" the commit prompt, a number that field. Then clears it.
void followSequence(Commons& H, const FieldPosition& entered) {
  Stay& st = stay();
  const mv::Var first = H.T_SEQU.extract(1);
  // A field number moves there; any other text leaves the position.
  const auto toField = [&](const mv::Var& n) {
    if (!n.isNumeric() || n.toInt() < 1) return;
    FieldPosition from;
    from.af = static_cast<long>(n.toInt()) - 1;
    st.cursor = nextInputPosition(H, from);
    st.atCommit = st.cursor.af == 0;
  };
  if (first.str() == "IFLD") {
    st.cursor = entered;
    st.atCommit = false;
  } else if (first.str() == "D") {
    toField(H.T_SEQU.extract(2));
  } else if (first.str() == "ACTION") {
    st.atCommit = true;
  } else {
    toField(first);
  }
  H.T_SEQU = mv::Var("");
}

// Finishes the cycle of the last field entry: stores it unless the check
// asked for it again. A control word is the operator's key, not data: the
// check saw it, nothing is stored.
void finishField(Commons& H) {
  Stay& st = stay();
  st.fieldHandedOut = false;
  const FieldPosition p = currentPosition(H);
  const bool again = H.T_SEQU.extract(1).str() == "IFLD";
  if (!again && isControlWord(H, H.COMI)) {
    st.cursor = p;
    st.atCommit = false;
  } else if (!again) {
    storeAt(H, p, H.COMI);
    setEnrichment(H, p.label(), H.COMI_ENRI);
    st.cursor = nextInputPosition(H, p);
    st.atCommit = st.cursor.af == 0;
  } else if (InputSource* source = currentInputSource(); source && source->ofsMode()) {
    // The main showed the refusal through ERR, which knows no field: the
    // token it refused is the last one handed out.
    for (std::size_t i = st.errorMark; i < source->errors.size(); ++i)
      if (source->errors[i].field.empty()) {
        source->errors[i].field = st.tokenName;
        source->errors[i].v = st.tokenV;
        source->errors[i].s = st.tokenS;
      }
    st.ofsRefusals = true;
  }
  if (!H.T_SEQU.empty() || again) followSequence(H, p);
}

void showPrompt(Commons& H, StepLog& log) {
  Stay& st = stay();
  const std::string label = st.atCommit ? "ACTION" : st.cursor.label();
  log.detail(label);
  if (ofs()) return;
  const std::string name = st.atCommit ? "" : " " + fieldName(H, st.cursor.af);
  mv::crtNoNewline(mv::Var(label + name + ": "));
}

void echo(const InputEvent& e) {
  if (ofs()) return;
  switch (e.kind) {
    case InputEvent::Kind::Field: mv::crt(cat(mv::Var("FIELD " + e.field + " "), e.value)); break;
    case InputEvent::Kind::Command: mv::crt(cat(mv::Var("COMMAND "), e.value)); break;
    case InputEvent::Kind::Function: mv::crt(cat(mv::Var("FUNCTION "), e.value)); break;
    case InputEvent::Kind::Id: mv::crt(cat(mv::Var("ID "), e.value)); break;
    case InputEvent::Kind::Answer: mv::crt(cat(mv::Var("ANSWER "), e.value)); break;
    case InputEvent::Kind::Leave: mv::crt(mv::Var("LEAVE")); break;
  }
}

// Takes a field entry through the host's checks into AF/AV/AS and COMI.
// False when it is refused (already reported).
bool takeEntry(Commons& H, const InputEvent& e) {
  Stay& st = stay();
  const std::optional<FieldPosition> p = resolveField(H, e.field, e.v, e.s);
  if (!p) {
    reportError(H, cat(mv::Var("& - INVALID FIELD"), mv::FM, mv::Var(e.field)), e.field, e.v, e.s);
    return false;
  }
  // A request naming a value of a field that holds one, or a sub-value of
  // one that holds none, would have its value land where it did not say.
  if (ofs() && ((p->av == 0 && (e.v > 1 || e.s > 1)) || (p->as == 0 && e.s > 1))) {
    reportError(H, mv::Var("EB-NO.SUCH.POSITION"), e.field, e.v, e.s);
    return false;
  }
  H.AF = mv::Var(p->af);
  H.AV = p->av ? mv::Var(p->av) : mv::Var("");
  H.AS = p->as ? mv::Var(p->as) : mv::Var("");
  H.A = mv::Var(p->af);
  H.COMI = e.value;
  H.COMI_ENRI = mv::Var("");
  const bool inData = p->af <= dataFieldCount(H);
  const mv::Var refusal = inData ? checkEntry(H, H.N(p->af), H.T(p->af))
                                 : mv::Var("EB-INP.NOT.ALLOWED");
  if (!refusal.empty()) {
    reportError(H, refusal, e.field, e.v, e.s);
    return false;
  }
  if (inData) H.COMI_ENRI = enrichment(H.CHECKFILE(p->af), H.COMI);
  st.tokenName = e.field;
  st.tokenV = e.v;
  st.tokenS = e.s;
  InputSource* source = currentInputSource();
  st.errorMark = source ? source->errors.size() : 0;
  st.fieldHandedOut = true;
  return true;
}

void fieldInput(const char* routine) {
  Commons& H = prologue();
  StepLog log(routine);
  Stay& st = stay();
  const bool ofsMode = ofs();

  if (st.fieldHandedOut) {
    finishField(H);
  } else if (st.commitHandedOut) {
    if (backAfterRefusedCommit(H, ofsMode)) return;
    if (!H.T_SEQU.empty()) followSequence(H, currentPosition(H));
  }

  for (;;) {
    showPrompt(H, log);
    std::optional<InputEvent> e = nextEvent();
    if (!e) {
      if (!ofsMode) mv::crt(mv::Var(""));
      return inputEnded(H, ofsMode, true, requestCommit);
    }
    echo(*e);
    switch (e->kind) {
      case InputEvent::Kind::Field:
        if (takeEntry(H, *e)) {
          H.MESSAGE = mv::Var("");
          return;
        }
        if (ofsMode) st.ofsRefusals = true;
        continue;
      case InputEvent::Kind::Command:
        return commandGiven(H, ofsMode, true, e->value.str());
      case InputEvent::Kind::Answer:
        if (!ofsMode) throw mv::ScriptExhausted("AN ANSWER CAME WHERE THE SESSION ASKS FOR A FIELD");
        continue;
      case InputEvent::Kind::Function:
      case InputEvent::Kind::Id:
      case InputEvent::Kind::Leave:
        return leaveRecord(H, std::move(*e));
    }
  }
}

void showRecord(Commons& H) {
  if (ofs()) return;
  const long v = H.V.isNumeric() ? static_cast<long>(H.V.toInt()) : 0;
  mv::crt(cat(H.APPLICATION, " ", H.ID_NEW));
  for (long af = 1; af <= v && static_cast<std::size_t>(af) <= kRecordDim; ++af)
    if (!H.R_NEW(af).empty())
      mv::crt(cat(mv::Var(std::to_string(af) + " " + fieldName(H, af) + " "), H.R_NEW(af)));
}

void fieldDisplay(const char* routine) {
  Commons& H = prologue();
  StepLog log(routine);
  Stay& st = stay();
  const bool ofsMode = ofs();
  if (st.commitHandedOut && backAfterRefusedCommit(H, ofsMode)) return;
  showRecord(H);
  log.detail("ACTION");
  for (;;) {
    std::optional<InputEvent> e = nextEvent();
    if (!e) return inputEnded(H, ofsMode, false, commandForDisplay);
    echo(*e);
    switch (e->kind) {
      case InputEvent::Kind::Command:
        return commandGiven(H, ofsMode, false, e->value.str());
      case InputEvent::Kind::Field:
      case InputEvent::Kind::Answer:
        // A request's tokens mean nothing to a record that is only shown.
        if (ofsMode) continue;
        throw mv::ScriptExhausted("A FIELD OR ANSWER CAME WHERE THE SESSION SHOWS A RECORD");
      case InputEvent::Kind::Function:
      case InputEvent::Kind::Id:
      case InputEvent::Kind::Leave:
        return leaveRecord(H, std::move(*e));
    }
  }
}

}  // namespace
}  // namespace host::tpl

// FIELD.INPUT / FIELD.MULTI.INPUT: finishes the last entry (stored at
// AF/AV/AS after the main's check, unless T.SEQU asks for it again), then
// hands out the next entry (MESSAGE "") or command (MESSAGE the command).
MV_ROUTINE("FIELD.INPUT", VRK_FIELD_2EINPUT, 0) { host::tpl::fieldInput("FIELD.INPUT"); }
MV_ROUTINE("FIELD.MULTI.INPUT", VRK_FIELD_2EMULTI_2EINPUT, 0) {
  host::tpl::fieldInput("FIELD.MULTI.INPUT");
}

// FIELD.DISPLAY / FIELD.MULTI.DISPLAY: shows the record and hands back the
// operator's command ("AUT" to authorise, "ABORT" to leave, ...).
MV_ROUTINE("FIELD.DISPLAY", VRK_FIELD_2EDISPLAY, 0) { host::tpl::fieldDisplay("FIELD.DISPLAY"); }
MV_ROUTINE("FIELD.MULTI.DISPLAY", VRK_FIELD_2EMULTI_2EDISPLAY, 0) {
  host::tpl::fieldDisplay("FIELD.MULTI.DISPLAY");
}
