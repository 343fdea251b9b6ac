// ERR, REM, OVE, DISPLAY.MESSAGE, STORE.END.ERROR and STORE.OVERRIDE.
#include "host/commons.h"
#include "host/input_source.h"
#include "host/messages.h"
#include "host/prompts.h"
#include "mv/calls.h"
#include "mv/terminal.h"

namespace host {
namespace {

// A position count of AF/AV/AS: a whole number of 1 or more, else 0.
long position(const mv::Var& v) {
  if (!v.isNumeric()) return 0;
  const long long n = v.toInt();
  return n >= 1 ? static_cast<long>(n) : 0;
}

}  // namespace

void showMessage(Commons& H, const mv::Var& message) {
  const mv::Var text = formatText(H, message);
  if (!text.empty()) mv::crt(text);
}

mv::Var askOverride(Commons& H, const mv::Var& message, const mv::Var& question) {
  if (nobodyToAsk(H)) {
    if (InputSource* source = currentInputSource()) {
      // key VM parameters FM the text as it would have been shown
      mv::Var entry = message.extract(1);
      const mv::Var params = message.extract(2);
      if (!params.empty()) entry.cat(mv::VM).cat(params);
      source->overrides.push_back(cat(entry, mv::FM, question));
    }
    return mv::Var("Y");
  }
  mv::crtNoNewline(cat(question, " "));
  return nextAnswer(H);
}

}  // namespace host

// ERR: shows E, then clears it, so the next field check starts without it.
// An OFS request has nobody to show it to: the text is collected for the
// reply instead. A scripted session shows it and collects it too, so its
// driver can tell what was refused.
MV_ROUTINE("ERR", VRK_ERR, 0) {
  host::Commons& H = host::prologue();
  host::InputSource* source = host::currentInputSource();
  const mv::Var text = host::formatText(H, H.E);
  if (source && !text.empty()) source->errors.push_back(host::RequestError{"", 1, 1, text.str()});
  if (!source || !source->ofsMode()) host::showMessage(H, H.E);
  H.E = mv::Var("");
}

// REM: shows TEXT as a remark. A remark takes one word of type-ahead (the
// acknowledgement a person would type) but never waits for the keyboard.
MV_ROUTINE("REM", VRK_REM, 0) {
  host::Commons& H = host::prologue();
  host::showMessage(H, H.TEXT);
  if (!H.INPUT_BUFFER.empty()) host::takeBufferWord(H.INPUT_BUFFER);
  H.TEXT = mv::Var("");
}

// OVE: asks the question in TEXT; the answer comes back in TEXT.
MV_ROUTINE("OVE", VRK_OVE, 0) {
  host::Commons& H = host::prologue();
  const mv::Var message = H.TEXT;
  H.TEXT = host::askOverride(H, message, host::formatText(H, message));
}

// DISPLAY.MESSAGE(text, code): the status line ("6" progress, "1" message,
// "" text clears). Every code rewrites the one line; it reaches the operator
// only when standard error is a terminal (never a report, COMO or a reply).
// The call is logged either way.
MV_ROUTINE("DISPLAY.MESSAGE", VRK_DISPLAY_2EMESSAGE, 2) {
  host::prologue();
  host::logUiEvent("DISPLAY.MESSAGE", {*args[0], *args[1]});
  mv::showStatusLine(args[0]->str());
}

// STORE.END.ERROR: keeps the error in ETEXT against the field in AF/AV/AS for
// the commit. An AF that names no field stores at field 1, so that a scan for
// the first error text always finds one while END.ERROR is set. A position
// that already holds a text keeps it: a different text joins it as a further
// value (of the field) or sub-value (of the value), so no error of the commit
// is lost; the same text again is not repeated.
MV_ROUTINE("STORE.END.ERROR", VRK_STORE_2EEND_2EERROR, 0) {
  host::Commons& H = host::prologue();
  long af = host::position(H.AF);
  const long av = host::position(H.AV);
  const long as = av ? host::position(H.AS) : 0;
  if (!af) af = 1;
  H.END_ERROR = mv::Var("Y");
  const mv::Var text = host::formatText(H, H.ETEXT);
  const mv::Var held = H.T_ETEXT.extract(af, av, as);
  long f = 0, v = 0, s = 0;
  if (held.empty())
    H.T_ETEXT.replace(af, av, as, text);
  else if (!text.empty() && !held.find(text, f, v, s))
    H.T_ETEXT.replace(af, av ? av : -1, av ? -1 : 0, text);
  H.ETEXT = mv::Var("");
}

// STORE.OVERRIDE(n): "0" starts the override list of a commit; "1" raises the
// override in TEXT (an EB.ERROR key or a plain text), asks it as OVE does,
// leaves the answer in TEXT and adds the override to the commit's list.
MV_ROUTINE("STORE.OVERRIDE", VRK_STORE_2EOVERRIDE, 1) {
  host::Commons& H = host::prologue();
  const mv::Var& n = *args[0];
  if (n.isNumeric() && n == mv::Var(0)) {
    H.OVERRIDE_LIST = mv::Var("");
  } else if (n.isNumeric() && n == mv::Var(1)) {
    const mv::Var message = H.TEXT;
    const mv::Var question = host::formatText(H, message);
    H.TEXT = host::askOverride(H, message, question);
    H.OVERRIDE_LIST.replace(-1, question);
  }
}
