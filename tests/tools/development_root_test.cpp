// A developer's first routine, compiled and tried in the root `nuv init`
// made, through the root's own kesh and nuv call.
#include <fstream>
#include <string>
#include <vector>

#include "init_root.h"
#include "run_command.h"

using testsupport::runTool;

namespace {

class DevelopmentRoot : public testsupport::InitRootSuite<DevelopmentRoot> {};

TEST_F(DevelopmentRoot, KeshCompilesTheSelectedRoutineAndNuvCallRunsIt) {
  const std::vector<std::string> env = {"NUV_PASSWORD=" + password_};
  const std::string acct = root_ + "/acct", kesh = root_ + "/bin/kesh";
  auto r = runTool({kesh}, "CREATE-FILE SITE.BP TYPE=UD\n", acct, env);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The routine changes its one argument in place, putting "HELLO " before it, so `nuv call` with
  // WORLD prints that argument back as HELLO WORLD.
  std::ofstream(acct + "/SITE.BP/SITE.HELLO")
      << "#include \"mv/calls.h\"\n\n"
         "MV_ROUTINE(\"SITE.HELLO\", VRK_SITE_2EHELLO, 1) { *args[0] = mv::cat(mv::Var(\"HELLO \"), *args[0]); }\n";
  // SELECT comes first, and EB.COMPILE reports the routine it compiles under a name with a $
  // before it; nuv call can only run SITE.HELLO after this step.
  r = runTool({kesh}, "SELECT SITE.BP\nEB.COMPILE SITE.BP\n", acct, env);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("SITE.HELLO compiled into $SITE.HELLO"), std::string::npos) << r.out;
  r = runTool({"nuv", "call", "SITE.HELLO", "WORLD"}, "", acct, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "HELLO WORLD\n") << r.err;
}

}  // namespace
