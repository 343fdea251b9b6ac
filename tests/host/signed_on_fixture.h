// A signed-on process on a freshly seeded root, for the host's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "host/commons.h"
#include "host/fileio.h"
#include "host/session.h"
#include "mv/commons.h"
#include "mv/files.h"
#include "mv/process_state.h"
#include "mv/terminal.h"
#include "temp_root.h"

namespace testsupport {

// Each test runs signed on as INPUTTER at terminal 7 in a fresh temporary root with a headless
// terminal. Process state is reset before entering the root and again in TearDown, so nothing a
// test leaves behind reaches the next one.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    mv::resetProcessState();
    root_.enter();
    terminal_ = mv::useHeadlessTerminal();
    host::setDefaultUser("INPUTTER");
    host::SignOnRequest request;
    request.terminal = "7";
    // signOn takes its user from the default set just above. A failed sign-on ends the test in
    // SetUp, with the host's error shown.
    host::Status s = host::signOn(request);
    ASSERT_TRUE(s.ok()) << s.error;
  }
  void TearDown() override { mv::resetProcessState(); }
  host::Commons& H() { return host::commons(); }

  // A record of a file by its logical name; "" (found false) when missing.
  static mv::Var read(const std::string& file, const std::string& id, bool* found = nullptr) {
    mv::File f;
    mv::Var rec;
    // A file that cannot be opened and a missing record both give found false and an empty record,
    // so callers cannot tell the two apart.
    const bool ok = host::openHostFile(file, f).ok() && f.read(mv::Var(id), rec).ok();
    if (found) *found = ok;
    return ok ? rec : mv::Var("");
  }
  static void write(const std::string& file, const std::string& id, const mv::Var& rec) {
    mv::File f;
    // A failed ASSERT inside this void helper returns only from the helper; the calling test goes
    // on.
    ASSERT_TRUE(host::openHostFile(file, f).ok()) << file;
    ASSERT_TRUE(f.write(mv::Var(id), rec).ok());
  }
  static bool exists(const std::string& file, const std::string& id) {
    bool found = false;
    read(file, id, &found);
    return found;
  }

  TempRoot root_;
  std::shared_ptr<mv::HeadlessTerminal> terminal_;
};

}  // namespace testsupport
