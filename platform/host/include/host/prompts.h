// The host's dialogue: type-ahead (INPUT.BUFFER), the prompts INP, TXTINP,
// S.INP and EB.DISPLAY.LIST, and the display routines that a headless run
// records in a UI-event log instead of drawing (STANDARD.DISPLAY, REPORT.VIEW,
// S.GUI.HOST; DISPLAY.MESSAGE and the template's screen routines log there
// too).
//
// Where an answer comes from, in this order:
//   1. INPUT.BUFFER, when it is not "": its text up to the first blank (or all
//      of it); the buffer keeps the text after that blank. So "A  B" answers
//      "A", "", "B" to three prompts.
//   2. Nobody to ask (the transaction server: ZEHACTIVE set, or an OFS-mode
//      input source current): "".
//   3. The current input source of a scripted session: its next event, which
//      must be an Answer (anything else, or none, fails with
//      mv::ScriptExhausted: the script and the run disagree).
//   4. The DATA stack, then the terminal (a headless test whose script is
//      empty fails with mv::ScriptExhausted).
// A prompt never asks again when nobody is there, so a refused or missing
// answer cannot loop; a routine that itself keeps asking with nobody there
// ends with "NO MORE INPUT" (a fatal unwind) after a bound on the empty
// answers in a row, counted again from each word taken off INPUT.BUFFER and
// from each run that starts an input source.
#pragma once

#include <string>
#include <vector>

#include "host/commons.h"
#include "mv/var.h"

namespace host {

// ---- answers -----------------------------------------------------------------
// Takes the next word off a type-ahead buffer (rule 1 above).
mv::Var takeBufferWord(mv::Var& buffer);
// True when no person can answer (rule 2 above).
bool nobodyToAsk(Commons& H);
// The next answer a host prompt receives (rules 1-4 above).
mv::Var nextAnswer(Commons& H);
// A new run starts counting empty answers (rule 2 above) from none.
void startAnswerRun();
// A control word (C.U, C.B, C.F, C.E, C.V, or one listed in T.CONTROLWORD):
// prompts hand it back unchanged, whatever they would check otherwise.
bool isControlWord(Commons& H, const mv::Var& answer);

// ---- prompts -----------------------------------------------------------------
// The length rule "max.min[.C]": max "" means no maximum; a minimum that tests
// true makes an answer mandatory.
struct LengthRule {
  long max = 0;  // 0: none
  long min = 0;
  static LengthRule parse(const mv::Var& n);
};

// INP / TXTINP / S.INP: shows the prompt (at col,row when both are numbers),
// takes answers until one passes, and leaves it in COMI. An answer passes when
// it is a control word, or when it is empty and not mandatory, or when its
// length fits N and, if T<2> lists allowed answers ("_"-separated), it is one
// of them. A refused answer is reported (EB-INPUT.MISSING,
// EB-TOO.FEW.CHARACTERS, EB-TOO.MANY.CHARACTERS, EB-INP.NOT.ALLOWED) and
// asked again.
void askInput(Commons& H, const mv::Var& prompt, const mv::Var& col, const mv::Var& row,
              const mv::Var& n, const mv::Var& t);

// ---- UI-event log --------------------------------------------------------------
// Display routines that a headless run cannot show record each call here:
// the routine's name and its arguments as they were passed. The log belongs to
// the process and starts empty again when the commons are reset. It is kept
// only while someone watches it (keepUiEvents): a run nobody watches, such as
// a release showing a progress line per record, keeps nothing, so its memory
// does not grow with the messages it shows.
struct UiEvent {
  std::string routine;
  std::vector<mv::Var> args;
};
void keepUiEvents(bool keep);
bool keepingUiEvents();
void logUiEvent(std::string routine, std::vector<mv::Var> args);
std::vector<UiEvent> uiEvents();
// The events of one routine, in order.
std::vector<UiEvent> uiEvents(const std::string& routine);
void clearUiEvents();

}  // namespace host
