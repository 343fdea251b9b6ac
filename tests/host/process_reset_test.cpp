// The host's part of the one process reset.
#include <gtest/gtest.h>

#include "host/fileio.h"
#include "host/prompts.h"
#include "host/session.h"
#include "host/users.h"
#include "mv/process_state.h"
#include "signed_on_fixture.h"
#include "test_helpers.h"

namespace {

using ProcessReset = testsupport::HostTest;

TEST_F(ProcessReset, ForgetsCachedRecordsTheSessionUiEventsAndVerifiedPasswords) {
  write("F.EB.ERROR", "EB-RESET.TEST", mv::Var("OLD"));
  mv::Var rec;
  ASSERT_TRUE(host::cacheRead("F.EB.ERROR", mv::Var("EB-RESET.TEST"), rec).ok());
  // Another process changes the record: this one keeps its cached copy.
  ASSERT_EQ(testsupport::inChild([] {
              mv::File f;
              return host::openHostFile("F.EB.ERROR", f).ok() &&
                             f.write(mv::Var("EB-RESET.TEST"), mv::Var("NEW")).ok()
                         ? 0
                         : 1;
            }),
            0);
  ASSERT_TRUE(host::cacheRead("F.EB.ERROR", mv::Var("EB-RESET.TEST"), rec).ok());
  ASSERT_EQ(rec.str(), "OLD");
  ASSERT_TRUE(host::checkPassword("INPUTTER", root_.password()).ok());
  const std::uint64_t fullChecks = host::fullPasswordChecks();
  host::logUiEvent("STANDARD.DISPLAY", {});
  ASSERT_FALSE(host::sessionLog().empty());  // the sign-on

  mv::resetProcessState();

  EXPECT_TRUE(host::uiEvents().empty());
  EXPECT_TRUE(host::sessionLog().empty());
  EXPECT_EQ(host::defaultUser(), "");
  root_.enter();
  ASSERT_TRUE(host::cacheRead("F.EB.ERROR", mv::Var("EB-RESET.TEST"), rec).ok());
  EXPECT_EQ(rec.str(), "NEW");
  // A password this process verified is checked in full again.
  ASSERT_TRUE(host::checkPassword("INPUTTER", root_.password()).ok());
  EXPECT_EQ(host::fullPasswordChecks(), fullChecks + 1);
}

}  // namespace
