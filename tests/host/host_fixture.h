// A fresh host "process" for in-process tests: commons reset, a headless
// terminal with an empty script, and calls by name as the toolkit makes them.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/commons.h"
#include "host/input_source.h"
#include "mv/calls.h"
#include "mv/commons.h"
#include "mv/process_state.h"
#include "mv/terminal.h"

namespace hosttest {

// One input event; field, v and s matter to a field entry only.
inline host::InputEvent event(host::InputEvent::Kind kind, const std::string& value,
                              const std::string& field = "", long v = 1, long s = 1) {
  host::InputEvent e;
  e.kind = kind;
  e.value = mv::Var(value);
  e.field = field;
  e.v = v;
  e.s = s;
  return e;
}

// An input source fed from a list: an OFS request (ofs true) or a scripted
// session.
class ListSource : public host::InputSource {
 public:
  explicit ListSource(bool ofs, std::deque<host::InputEvent> events = {})
      : ofs_(ofs), events_(std::move(events)) {}
  bool ofsMode() const override { return ofs_; }
  std::optional<host::InputEvent> next() override {
    if (events_.empty()) return std::nullopt;
    host::InputEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }
  static host::InputEvent answer(const std::string& value) {
    host::InputEvent e;
    e.kind = host::InputEvent::Kind::Answer;
    e.value = mv::Var(value);
    return e;
  }
  std::size_t pending() const { return events_.size(); }

 private:
  bool ofs_;
  std::deque<host::InputEvent> events_;
};

class HostProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    mv::resetProcessState();
    term = mv::useHeadlessTerminal();
    H = &host::commons();
  }
  void TearDown() override { mv::resetProcessState(); }

  // CALL NAME(args...) with the arguments by reference.
  static void call(const std::string& name, std::initializer_list<mv::Var*> args = {}) {
    mv::call(name, std::vector<mv::Var*>(args));
  }

  std::shared_ptr<mv::HeadlessTerminal> term;
  host::Commons* H = nullptr;
};

}  // namespace hosttest
