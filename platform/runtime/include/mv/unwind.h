// The one family of exceptions that unwinds a run: FATAL.ERROR, SIGN.OFF,
// STOP and a call of a routine that does not exist. Throwing releases
// nothing; the driver that catches decides what ends (see ARCHITECTURE.md).
#pragma once

#include <stdexcept>
#include <string>

namespace mv {

enum class UnwindKind { Fatal, SignOff, Stop, RoutineNotFound };

class Unwind : public std::runtime_error {
 public:
  Unwind(UnwindKind kind, std::string text, std::string routine = "")
      : std::runtime_error(text), kind_(kind), text_(std::move(text)),
        routine_(std::move(routine)) {}
  UnwindKind kind() const { return kind_; }
  const std::string& text() const { return text_; }        // TEXT of the failure
  const std::string& routine() const { return routine_; }  // who raised it
 private:
  UnwindKind kind_;
  std::string text_;
  std::string routine_;
};

// "ROUTINE NOT FOUND: NAME", the one wording of that error.
std::string routineNotFoundText(const std::string& name);

}  // namespace mv
