// A signed-on process on a freshly seeded root, for the host's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "host/commons.h"
#include "host/session.h"
#include "mv/commons.h"
#include "mv/terminal.h"
#include "temp_root.h"

namespace testsupport {

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    mv::resetAllCommons();
    terminal_ = mv::useHeadlessTerminal();
    host::setDefaultUser("INPUTTER");
    host::SignOnRequest request;
    request.terminal = "7";
    host::Status s = host::signOn(request);
    ASSERT_TRUE(s.ok()) << s.error;
  }
  void TearDown() override {
    mv::resetAllCommons();
    mv::resetTerminalState();
    host::setDefaultUser("");
  }
  host::Commons& H() { return host::commons(); }

  TempRoot root_;
  std::shared_ptr<mv::HeadlessTerminal> terminal_;
};

}  // namespace testsupport
