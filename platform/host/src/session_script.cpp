// The script notation of scripted sessions and the driver that runs an
// application under a script.
#include "host/session_script.h"

#include <sstream>

#include "host/commons.h"
#include "mv/terminal.h"

namespace host {
namespace {

// Accepts one to six decimal digits; the length cap keeps std::stol in numericPosition within
// range, and the empty check rejects pieces left by "3..1" or a trailing dot.
bool allDigits(std::string_view s) {
  if (s.empty() || s.size() > 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "3", "3.2", "3.2.1": a field number with its positions.
bool numericPosition(const std::string& token, InputEvent& e) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = token.find('.', start);
    // substr with npos takes the rest of the token, so "3.2." splits into "3", "2" and "", and
    // that empty last piece then fails the digit check.
    parts.push_back(token.substr(start, dot == std::string::npos ? dot : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // On false the caller keeps the whole token as a field name; e.field, v and s are only set once
  // every piece has passed.
  if (parts.size() > 3) return false;
  for (const std::string& p : parts)
    if (!allDigits(p)) return false;
  e.field = parts[0];
  // Missing positions default to 1: "3" gives field "3", v 1, s 1, and "3.2" gives v 2, s 1.
  e.v = parts.size() > 1 ? std::stol(parts[1]) : 1;
  e.s = parts.size() > 2 ? std::stol(parts[2]) : 1;
  return true;
}

// Only a value spelled exactly as one of the five names is replaced, and only when its Commons
// word is not empty; any other text stays as it is.
void resolveControlWord(mv::Var& value) {
  Commons& H = commons();
  const std::string& s = value.str();
  const struct {
    const char* name;
    const mv::Var* word;
  } words[] = {{"C.U", &H.C_U}, {"C.B", &H.C_B}, {"C.F", &H.C_F}, {"C.E", &H.C_E}, {"C.V", &H.C_V}};
  for (const auto& w : words)
    if (s == w.name && !w.word->empty()) {
      value = *w.word;
      return;
    }
}

}  // namespace

// A blank or '#' line returns nullopt with an empty error, while a bad line returns nullopt with a
// message, so callers must test the error rather than the optional.
std::optional<InputEvent> parseScriptLine(const std::string& raw, std::string& error) {
  error.clear();
  std::string line = raw;
  // Drops a carriage return so that scripts with CRLF line ends parse.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos || line[first] == '#') return std::nullopt;
  line = line.substr(first);
  // Only the first blank splits keyword from rest; later blanks stay in the rest, so "ANSWER a b"
  // gives the value "a b".
  const std::size_t blank = line.find(' ');
  const std::string keyword = line.substr(0, blank);
  const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);

  InputEvent e;
  if (keyword == "FUNCTION" || keyword == "ID" || keyword == "ANSWER") {
    e.kind = keyword == "FUNCTION" ? InputEvent::Kind::Function
             : keyword == "ID"     ? InputEvent::Kind::Id
                                   : InputEvent::Kind::Answer;
    // ID and ANSWER may carry an empty value; only FUNCTION is refused without one.
    e.value = mv::Var(rest);
    if (e.kind == InputEvent::Kind::Function && rest.empty()) {
      error = "FUNCTION WITHOUT A LETTER";
      return std::nullopt;
    }
    return e;
  }
  if (keyword == "FIELD") {
    const std::size_t sep = rest.find(' ');
    const std::string token = rest.substr(0, sep);
    if (token.empty()) {
      error = "FIELD WITHOUT A FIELD";
      return std::nullopt;
    }
    e.kind = InputEvent::Kind::Field;
    // "FIELD 3.2 X" gives field 3, v 2, value X; "FIELD NAME X" keeps NAME as the field, with v
    // and s left at their InputEvent defaults.
    if (!numericPosition(token, e)) e.field = token;
    e.value = mv::Var(sep == std::string::npos ? std::string() : rest.substr(sep + 1));
    return e;
  }
  if (keyword == "COMMAND") {
    static const char* const commands[] = {"VAL", "VER", "AUT", "DEFAULT", "PREVIEW", "ABORT"};
    for (const char* c : commands)
      if (rest == c) {
        e.kind = InputEvent::Kind::Command;
        e.value = mv::Var(rest);
        return e;
      }
    error = "UNKNOWN COMMAND " + rest;
    return std::nullopt;
  }
  // LEAVE followed by anything falls through to the NOT A SCRIPT LINE error.
  if (keyword == "LEAVE" && rest.empty()) {
    e.kind = InputEvent::Kind::Leave;
    return e;
  }
  error = "NOT A SCRIPT LINE: " + line;
  return std::nullopt;
}

// Stops at the first bad line and names its 1-based number; events appended before it stay in the
// vector.
Status parseScript(const std::string& text, std::vector<InputEvent>& events) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string error;
    std::optional<InputEvent> e = parseScriptLine(line, error);
    if (!error.empty()) return Status::failure("SCRIPT LINE " + std::to_string(number) + ": " + error);
    if (e) events.push_back(std::move(*e));
  }
  return Status::success();
}

// Control words are resolved when an event is taken, not when it is parsed, so the Commons values
// current at that moment are the ones used.
std::optional<InputEvent> ScriptInputSource::next() {
  if (events_.empty()) return std::nullopt;
  InputEvent e = std::move(events_.front());
  events_.pop_front();
  if (e.kind == InputEvent::Kind::Field || e.kind == InputEvent::Kind::Answer)
    resolveControlWord(e.value);
  return e;
}

ScriptRun runScript(const ScriptOptions& options, const std::string& script) {
  ScriptRun run;
  std::vector<InputEvent> events;
  // A script that does not parse runs nothing; its status is the parse failure.
  if (run.status = parseScript(script, events); !run.status) return run;

  auto* headless = dynamic_cast<mv::HeadlessTerminal*>(&mv::terminal());
  // Only a headless terminal keeps a transcript, and the mark lets the run report just the text
  // written during it.
  const std::size_t transcriptMark = headless ? headless->transcript().size() : 0;
  // The run's events are part of what the script reports: the log is kept
  // for the run whoever else watches it.
  struct Watch {
    // before is read by its initialiser before the constructor body turns keeping on, so the
    // destructor restores the setting that held before the run.
    bool before = keepingUiEvents();
    Watch() { keepUiEvents(true); }
    ~Watch() { keepUiEvents(before); }
  } watch;
  const std::size_t uiMark = uiEvents().size();

  ScriptInputSource source(std::move(events));
  {
    // The inner block ends the scope before the transcript, UI events, errors and leftover events
    // are collected.
    InputSourceScope scope(&source);
    const auto body = [&] { run.status = runApplication(options.application, options.run, &run.stay); };
    // With sign-on details the body runs inside runSession, and otherwise inside runSignedOn; the
    // body sets run.status, while outcome takes what the session call returns.
    run.outcome = options.signOn ? runSession(*options.signOn, body) : runSignedOn(body);
  }
  if (headless) run.transcript = headless->transcript().substr(transcriptMark);
  const std::vector<UiEvent> all = uiEvents();
  // The mark is clamped to the log's current size, so the begin iterator never passes end if the
  // log has become shorter.
  run.uiEvents.assign(all.begin() + static_cast<long>(std::min(uiMark, all.size())), all.end());
  for (const RequestError& e : source.errors) run.errors.push_back(e.text);
  // Events the application never took are reported as unused.
  run.unusedEvents = source.pending();
  return run;
}

}  // namespace host
