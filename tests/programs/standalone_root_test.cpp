// A root made by an installed toolkit keeps working once that installation
// is gone: `make install` into a scratch prefix, `nuv init` from it, the
// prefix removed, then every program of the root run from the root, and
// the root's own nuv making new roots.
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

// One root made by an installed toolkit, whose prefix is gone, for the
// suite: `make install` into a scratch prefix, `nuv init` from it, the
// prefix removed.
class StandAloneRoot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = tempDir();
    ASSERT_FALSE(base_.empty());
    const std::string prefix = base_ + "/prefix";
    root_ = base_ + "/root";
    auto r = runTool({CMAKE_COMMAND, "--install", NUV_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* installed : {"bin/nuv", "bin/kesh", "include/mv/var.h", "include/host/seed.h",
                                  "share/nuvantis/seed/host/NUV.SETTINGS"})
      EXPECT_TRUE(fs::exists(prefix + "/" + installed)) << installed;
    std::ofstream(passwordFile()) << kPassword << "\n";
    fs::permissions(passwordFile(), fs::perms::owner_read | fs::perms::owner_write);
    r = runTool({prefix + "/bin/nuv", "init", "--password-file", passwordFile(), root_}, "", base_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    fs::remove_all(prefix);
  }
  static void TearDownTestSuite() { fs::remove_all(base_); }

  static std::string passwordFile() { return base_ + "/password"; }

  static constexpr char kPassword[] = "alone-pw";
  static inline std::string base_, root_;
};

TEST_F(StandAloneRoot, RunsWithTheInstallationThatMadeItGone) {
  const std::string root = root_;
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

  const std::vector<std::string> env = {std::string("NUV_PASSWORD=") + kPassword};
  auto r = runTool({root + "/bin/nuv", "ofs", "-"}, "HOST.TEST/S/PROCESS,//,CUST1\n", root + "/acct", env);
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
}

constexpr char kUnshare[] = "/usr/bin/unshare";

// Runs argv with the build folder and the source checkout gone from its
// sight: empty folders mounted over both, in a mount namespace of its own.
testsupport::CommandResult withoutBuildAndCheckout(std::vector<std::string> argv, const std::string& dir) {
  std::vector<std::string> all{kUnshare, "--user", "--map-root-user", "--mount", "sh", "-c",
                               "mount -t tmpfs none \"$1\" && mount -t tmpfs none \"$2\" || exit 120\n"
                               "shift 2 && exec \"$@\"",
                               "sh", NUV_BUILD_DIR, NUV_SOURCE_DIR};
  all.insert(all.end(), argv.begin(), argv.end());
  return runTool(all, "", dir);
}

bool canHideTheBuild() {
  return fs::exists(kUnshare) && withoutBuildAndCheckout({"/bin/test", "!", "-e", NUV_SOURCE_DIR "/seed"}, "/")
                                         .exitCode == 0;
}

// The root, copied elsewhere with a site library of its own in lib/, makes
// new roots and runs the demo with nothing but itself: no build, prefix or
// checkout. What it copies is the toolkit, never its site library.
TEST_F(StandAloneRoot, ItsOwnToolsMakeRootsWithBuildPrefixAndCheckoutGone) {
  if (!canHideTheBuild()) GTEST_SKIP() << "no mount namespace to hide the build and the checkout in";
  const std::string copy = base_ + "/copy", made = base_ + "/made";
  fs::copy(root_, copy,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::create_hard_links);
  std::ofstream(copy + "/lib/usrdlib.so") << "the site's own routines\n";
  fs::create_directory(copy + "/lib/usrdlibobj");

  auto r = withoutBuildAndCheckout({copy + "/bin/nuv", "init", "--password-file", passwordFile(), made}, base_);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* kept : {"bin/nuv", "bin/LEGACY.XREF", "lib/libSOURCE.SWEEP.so", "lib/toolkit/libmvrt.so",
                           "lib/toolkit/libnuvhost.so", "lib/toolkit/libnuvlib.so", "include/mv/var.h",
                           "include/shared/ofs_message.h", "share/nuvantis/seed/host/NUV.SETTINGS"})
    EXPECT_TRUE(fs::is_regular_file(made + "/" + kept)) << kept;
  EXPECT_EQ(testsupport::slurp(made + "/bin/nuv"), testsupport::slurp(copy + "/bin/nuv"));
  EXPECT_FALSE(fs::exists(made + "/lib/usrdlib.so"));
  EXPECT_FALSE(fs::exists(made + "/lib/usrdlibobj"));
  r = withoutBuildAndCheckout({made + "/bin/kesh", "--password-file", passwordFile(), "-c", "SELECT DEMO.BP"},
                              made + "/acct");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

  // The demo makes its two roots with the copy's nuv, compiles a routine
  // against their headers and releases it.
  r = withoutBuildAndCheckout({copy + "/bin/nuv", "demo"}, base_);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("demo complete"), std::string::npos) << r.out;
}

// A toolkit that lacks a piece says which, before anything is asked or made,
// and names no folder but its own.
TEST_F(StandAloneRoot, InitNamesWhatTheToolkitBesideItLacks) {
  if (!canHideTheBuild()) GTEST_SKIP() << "no mount namespace to hide the build and the checkout in";
  for (const char* piece : {"bin/LEGACY.XREF", "lib/libSOURCE.SWEEP.so", "include/host", "share/nuvantis/seed"}) {
    SCOPED_TRACE(piece);
    const std::string home = base_ + "/lacking", made = base_ + "/never";
    fs::remove_all(home);
    fs::copy(root_, home,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::create_hard_links);
    fs::remove_all(home + "/" + piece);
    const auto r = withoutBuildAndCheckout({home + "/bin/nuv", "init", "--password-file", passwordFile(), made}, base_);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("no " + home + "/" + piece + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(NUV_BUILD_DIR), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(made));
  }
  fs::remove_all(base_ + "/lacking");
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
