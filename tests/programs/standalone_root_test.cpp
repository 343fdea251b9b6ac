// A root made by an installed toolkit keeps working once that installation
// is gone: `make install` into a scratch prefix, `nuv init` from it, the
// prefix removed, then every program of the root run from the root.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "init_root.h"
#include "run_command.h"
#include "test_helpers.h"

namespace fs = std::filesystem;
using testsupport::runTool;

namespace {

std::string tempDir() {
  std::string pattern = (fs::temp_directory_path() / "nuvalone.XXXXXX").string();
  return ::mkdtemp(pattern.data()) ? pattern : "";
}

TEST(StandAloneRoot, RunsWithTheInstallationThatMadeItGone) {
  const std::string base = tempDir();
  ASSERT_FALSE(base.empty());
  const std::string prefix = base + "/prefix", root = base + "/root", password = "alone-pw";
  auto r = runTool({CMAKE_COMMAND, "--install", NUV_BUILD_DIR, "--prefix", prefix});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* installed : {"bin/nuv", "bin/kesh", "include/mv/var.h", "include/host/seed.h"})
    EXPECT_TRUE(fs::exists(prefix + "/" + installed)) << installed;
  std::ofstream(base + "/password") << password << "\n";
  fs::permissions(base + "/password", fs::perms::owner_read | fs::perms::owner_write);
  r = runTool({prefix + "/bin/nuv", "init", "--password-file", base + "/password", root}, "", base);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  fs::remove_all(prefix);

  // Every link stays inside the root.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_symlink()) continue;
    const fs::path target = fs::weakly_canonical(it->path().parent_path() / fs::read_symlink(it->path()));
    EXPECT_EQ(target.string().rfind(root + "/", 0), 0u) << it->path() << " -> " << target;
  }
  // The programs load the root's own libraries, not the build's.
  for (const std::string& program : {root + "/bin/nuv", root + "/bin/LEGACY.XREF"}) {
    const auto loaded = runTool({program}, "", "", {"LD_TRACE_LOADED_OBJECTS=1"});
    for (const char* lib : {"libmvrt.so", "libnuvhost.so"}) {
      const std::size_t at = loaded.out.find(std::string(lib) + " => ");
      ASSERT_NE(at, std::string::npos) << program << "\n" << loaded.out;
      const std::string line = loaded.out.substr(at, loaded.out.find('\n', at) - at);
      EXPECT_NE(line.find(" => " + root + "/"), std::string::npos) << program << ": " << line;
    }
  }

  const std::vector<std::string> env = {"NUV_PASSWORD=" + password};
  r = runTool({root + "/bin/nuv", "ofs", "-"}, "HOST.TEST/S/PROCESS,//,CUST1\n", root + "/acct", env);
  // The application answered, refusing: the record is not there yet in a
  // fresh root, and a refusal exits 3.
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(r.out.rfind("CUST1/", 0), 0u) << r.out << r.err;
  EXPECT_NE(r.out.find("RECORD NOT FOUND"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.err.find("another build"), std::string::npos) << r.err;
  r = runTool({root + "/bin/kesh", "-c", "SELECT DEMO.BP"}, "", root + "/acct", env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = runTool({root + "/bin/LEGACY.XREF"}, "", root + "/acct", env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("F.DM.BUILD.CUSTOMER: 2 written"), std::string::npos) << r.out;
  r = runTool({root + "/bin/kesh", "SOURCE.SWEEP"}, "DEMO.BP\nOLD.GREET\nNEW.GREET\n", root + "/acct", env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("------ DEMO.FAREWELL ------"), std::string::npos) << r.out;
  fs::remove_all(base);
}

class OtherBuild : public testsupport::InitRootSuite<OtherBuild> {};

// The build's nuv on a root whose own tool is another program says so; on
// a root it made itself it says nothing.
TEST_F(OtherBuild, NuvTellsWhenTheRootsOwnToolDiffers) {
  const std::vector<std::string> env = {"NUV_PASSWORD=" + password_};
  auto same = runTool({"nuv", "exec", "SELECT DEMO.BP"}, "", root_ + "/acct", env);
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(same.err.find("another build"), std::string::npos) << same.err;

  fs::remove(root_ + "/bin/nuv");
  fs::copy_file(root_ + "/bin/LEGACY.XREF", root_ + "/bin/nuv");
  auto other = runTool({"nuv", "exec", "SELECT DEMO.BP"}, "", root_ + "/acct", env);
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_NE(other.err.find("this root was made by another build of nuv (" + root_ + "/bin/kesh"),
            std::string::npos)
      << other.err;
}

}  // namespace
