// Scripted sessions: an application driven by a script of events instead of
// a person, for tests and for trying an application without a screen.
//
// Script notation, one event per line (blank lines and lines beginning with
// "#" are ignored; keywords in capitals):
//   FUNCTION <letter>         a function letter (I, A, S, D, R, V, L, E, ...)
//   ID <id>                   a record id (the rest of the line)
//   FIELD <f> <value>         a field entry: <f> is a field number or name,
//                             optionally followed by ".<v>" or ".<v>.<s>"
//                             ("3.2", "ITEM.2", "LINE.VALUE.2.1"); the value
//                             is the rest of the line after one blank and
//                             may be empty
//   COMMAND <word>            VAL, VER, AUT, DEFAULT, PREVIEW or ABORT
//   ANSWER <text>             the answer to the next prompt (OVE, INP, ...)
//   LEAVE                     leave the application
// The values C.U, C.B, C.F, C.E and C.V of FIELD and ANSWER stand for the
// control words of the signed-on session.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host/input_source.h"
#include "host/prompts.h"
#include "host/session.h"
#include "host/status.h"
#include "host/template.h"

namespace host {

// Parses one line. nullopt with an empty `error` for a blank or comment
// line; nullopt with `error` set for a line that is not an event.
std::optional<InputEvent> parseScriptLine(const std::string& line, std::string& error);
// Parses a whole script; the error names the line.
Status parseScript(const std::string& text, std::vector<InputEvent>& events);

// A session's input source over a parsed script.
class ScriptInputSource : public InputSource {
 public:
  explicit ScriptInputSource(std::vector<InputEvent> events)
      : events_(events.begin(), events.end()) {}
  bool ofsMode() const override { return false; }
  std::optional<InputEvent> next() override;
  std::size_t pending() const { return events_.size(); }

 private:
  std::deque<InputEvent> events_;
};

struct ScriptOptions {
  std::string application;
  RunOptions run;
  // Signs on first when set; otherwise the process must be signed on.
  std::optional<SignOnRequest> signOn;
};

struct ScriptRun {
  Status status;             // the script or the start of the stay failed
  Outcome outcome;           // how the run ended (completed, fatal, ...)
  std::string transcript;    // what the run wrote to the (headless) terminal
  std::vector<UiEvent> uiEvents;     // the run's UI-event log entries
  std::vector<std::string> errors;   // texts ERR and the template showed
  StayReport stay;                   // template steps and records
  std::size_t unusedEvents = 0;      // script events the run never took
};

// Runs the application's main under the script. A prompt that finds the
// script at its end (or at another kind of event) fails with
// mv::ScriptExhausted, as an unexpected prompt in a test should.
ScriptRun runScript(const ScriptOptions& options, const std::string& script);

}  // namespace host
