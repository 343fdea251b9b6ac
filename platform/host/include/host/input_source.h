// Where the application template takes its input from. An interactive or
// scripted session and an OFS request drive the very same template steps;
// only the source of the function letter, id, field entries and commands
// differs, and what happens to errors: a session shows them and asks again,
// an OFS request collects them for its reply and goes on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mv/var.h"

namespace host {

struct InputEvent {
  enum class Kind {
    Function,  // a function letter ("I", "A", "S", ...): value
    Id,        // a record id: value
    Field,     // a field entry: field (a name or a number), v, s, value
    Command,   // a commit or leave command: value ("VAL", "VER", "AUT", "DEFAULT",
               // "PREVIEW", "ABORT")
    Answer,    // an answer to a prompt (OVE, INP, ...): value
    Leave,     // the operator leaves the application
  };
  Kind kind = Kind::Leave;
  std::string field;  // Field: the field's name or its number as text
  long v = 1;         // Field: value and sub-value position (1 when not given)
  long s = 1;
  mv::Var value;
};

// One error collected against a request: the field label ("" for the whole
// record) and the text as shown (already translated).
struct RequestError {
  std::string field;
  long v = 1;
  long s = 1;
  std::string text;
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  // True for an OFS request: no person to ask, refused entries are recorded
  // and input goes on, a refused commit ends the record.
  virtual bool ofsMode() const = 0;
  // The next event; nullopt when the source has nothing more (the template
  // then leaves the record / the application).
  virtual std::optional<InputEvent> next() = 0;
  // An OFS request with the action VALIDATE: every step and check runs, but
  // the write steps (UNAUTH.RECORD.WRITE, AUTH.RECORD.WRITE) call
  // TRANSACTION.ABORT in place of writing, so no file changes.
  virtual bool validateOnly() const { return false; }
  // Errors and overrides met while the source drives the template.
  std::vector<RequestError> errors;
  std::vector<mv::Var> overrides;  // each: key VM parameters FM translated text
};

// The innermost source drives the template; sources nest (an OFS request sent
// from inside an application run pushes its own and pops it afterwards).
void pushInputSource(InputSource* source);
void popInputSource();
InputSource* currentInputSource();  // nullptr: no source (interactive terminal)

struct InputSourceScope {
  explicit InputSourceScope(InputSource* s) { pushInputSource(s); }
  ~InputSourceScope() { popInputSource(); }
  InputSourceScope(const InputSourceScope&) = delete;
  InputSourceScope& operator=(const InputSourceScope&) = delete;
};

}  // namespace host
