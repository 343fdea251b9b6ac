// Both programs as the README starts them, from a root `nuv init` made, on
// its seed data.
#include <string>

#include "init_root.h"
#include "run_command.h"
#include "test_helpers.h"

using testsupport::runTool;

namespace {

// The suite runs against a root built by `nuv init`. It supplies root_ and password_.
class InstalledPrograms : public testsupport::InitRootSuite<InstalledPrograms> {};

TEST_F(InstalledPrograms, RunFromAFreshRootOnItsSeedData) {
  // Each tool reads the login password from NUV_PASSWORD.
  const std::vector<std::string> env = {"NUV_PASSWORD=" + password_};
  auto r = runTool({root_ + "/bin/LEGACY.XREF"}, "", root_ + "/acct", env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // On the seed data, LEGACY.XREF is expected to write two entries to each build file.
  EXPECT_NE(r.out.find("F.DM.BUILD.CUSTOMER: 2 written, 0 skipped\n"
                       "F.DM.BUILD.ACCOUNT: 2 written, 0 skipped\n"),
            std::string::npos)
      << r.out;
  // Seed legacy key M000456 is expected to map to customer 190002, printed on a line of its own.
  r = runTool({"nuv", "call", "F.READ", "F.DM.BUILD.CUSTOMER", "M000456"}, "", root_ + "/acct", env);
  EXPECT_NE(r.out.find("\n190002\n"), std::string::npos) << r.out << r.err;

  // The three answers on stdin are the file, the old name and the new name.
  r = runTool({"kesh", "SOURCE.SWEEP"}, "DEMO.BP\nOLD.GREET\nNEW.GREET\n", root_ + "/acct", env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("------ DEMO.FAREWELL ------\n\n0002     CALL OLD.GREET(NAME) ; CALL "
                       "OLD.GREET(\"BYE\") --->     CALL NEW.GREET(NAME) ; CALL NEW.GREET(\"BYE\")\n"),
            std::string::npos)
      << r.out;
  // The sweep changes source lines only; a compiled object file keeps OLD.GREET.
  EXPECT_EQ(testsupport::slurp(root_ + "/acct/DEMO.BP/$DEMO.GREETING"),
            "compiled object, never swept: OLD.GREET\n");
}

}  // namespace
