// A fresh host "process" for in-process tests: commons reset, a headless
// terminal with an empty script, and calls by name as the toolkit makes them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "host/commons.h"
#include "mv/calls.h"
#include "mv/commons.h"
#include "mv/terminal.h"

namespace hosttest {

class HostProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    mv::resetAllCommons();
    mv::resetTerminalState();
    term = mv::useHeadlessTerminal();
    H = &host::commons();
  }
  void TearDown() override {
    mv::resetTerminalState();
    mv::setTerminal(nullptr);
    mv::resetAllCommons();
  }

  // CALL NAME(args...) with the arguments by reference.
  static void call(const std::string& name, std::initializer_list<mv::Var*> args = {}) {
    mv::call(name, std::vector<mv::Var*>(args));
  }

  std::shared_ptr<mv::HeadlessTerminal> term;
  host::Commons* H = nullptr;
};

}  // namespace hosttest
