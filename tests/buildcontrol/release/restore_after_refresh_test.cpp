// A release restores a unit from what its refresh copied out of the package
// folder, never from a second read of the restore area: a local account
// that may write the restore area and rewrites the unit's folder between
// the copy and the restore changes nothing the release restores or makes
// live.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mv/io.h"
#include "release_end_to_end_fixture.h"

namespace releasee2e {
namespace {

// The seam's calls, with `after` run after each sync of a folder, given the
// folder's inode: the refresh syncs the unit's folder once every item of it
// is on disk.
class AfterFolderSync : public mv::io::Calls {
 public:
  using After = std::function<void(const std::string& inode, int flags)>;
  explicit AfterFolderSync(After a) : after_(std::move(a)) {}
  int fsync(int fd) override {
    const int r = Calls::fsync(fd);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) after_(std::to_string(st.st_ino), 0);
    return r;
  }

 private:
  After after_;
};

class RestoreAfterRefresh : public ReleaseEndToEnd {
 protected:
  const fs::path kUnit = fs::path(target_.root) / "F.DL.DATA" / "DL.RESTORE" / "PKG1.1";

  std::string verifyWith(mv::io::Calls& calls) { return verifyWithCalls(calls); }
};

// The account rewrites an item of the unit's folder once the refresh has
// copied it from the package (whose digest the release checked): the live
// version is the package's.
TEST_F(RestoreAfterRefresh, AnItemRewrittenAfterTheCopyIsNeverRestored) {
  save();
  transport();
  packageRecord();
  {
    // The release's own authorisation of what its restore wrote runs too.
    Var r = read("F.BUILD.CONTROL", kId);
    r.replace(pkgfield::kRelStage, marks("REL.PROGRAM]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]REL.GEN.TABLE"));
    write("F.BUILD.CONTROL", kId, r);
  }
  fs::create_directories(kUnit);
  const std::string item = host::packItemName("VERSION", "CUSTOMER,NUV.TEST");
  bool swapped = false;
  AfterFolderSync race([&](const std::string& path, int flags) {
    // Once the refresh has filled the unit's folder and put it on disk.
    struct stat unit {};
    (void)flags;
    if (swapped || ::stat(kUnit.c_str(), &unit) != 0 || path != std::to_string(unit.st_ino)) return;
    if (!fs::exists(kUnit / item)) return;
    swapped = true;
    // The account's bytes: field 12 (the input routine) names its routine.
    std::string bytes = "\n\n0\n\n\n\n\n\n\n\n\nATTACKER.ROUTINE\n";
    for (int f = 13; f < 67; ++f) bytes += "\n";
    bytes += "ATTACKER VERSION\n";
    std::ofstream((kUnit / ".x").string()) << bytes;
    fs::rename(kUnit / ".x", kUnit / item);
  });
  const std::string reply = verifyWith(race);
  // The rewrite was made in the verifying process.
  ASSERT_TRUE(fs::exists(kUnit / item)) << reply;
  std::string inUnit;
  ASSERT_TRUE(mv::io::readFile((kUnit / item).string(), inUnit).ok());
  ASSERT_NE(inUnit.find("ATTACKER.ROUTINE"), std::string::npos) << "the rewrite was made";
  for (int i = 0; i < 3 && read("F.VERSION", "CUSTOMER,NUV.TEST").empty(); ++i) (void)verify("INPUTTER");
  const Var live = read("F.VERSION", "CUSTOMER,NUV.TEST");
  EXPECT_EQ(live.extract(12).str(), "") << "the live version runs the account's routine: " << readable(live);
  EXPECT_NE(readable(live).find("TEST VERSION"), std::string::npos) << "the package's own version: " << readable(live);
  EXPECT_EQ(readable(live).find("ATTACKER"), std::string::npos) << readable(live);
}

// The same moment: the unit's definition rewritten to list one more record,
// and the record added. Neither F.DL.DEFINE nor the live file takes them.
TEST_F(RestoreAfterRefresh, ADefinitionRewrittenAfterTheCopyRestoresNothingThePackageDidNotCarry) {
  save();
  transport();
  packageRecord();
  {
    Var r = read("F.BUILD.CONTROL", kId);
    r.replace(pkgfield::kRelStage, marks("REL.PROGRAM]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]REL.GEN.TABLE"));
    write("F.BUILD.CONTROL", kId, r);
  }
  fs::create_directories(kUnit);
  bool swapped = false;
  AfterFolderSync race([&](const std::string& path, int) {
    struct stat unit {};
    if (swapped || ::stat(kUnit.c_str(), &unit) != 0 || path != std::to_string(unit.st_ino)) return;
    if (!fs::exists(kUnit / host::kDlDefineItem)) return;
    swapped = true;
    std::string def;
    if (!mv::io::readFile((kUnit / host::kDlDefineItem).string(), def).ok()) return;
    // Field 9 the files, field 10 the ids: one more of each.
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= def.size()) {
      const std::size_t nl = def.find('\n', at);
      lines.push_back(def.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
    lines[8] += "\xFDHOST.TEST";
    lines[9] += "\xFD" "PLANTED";
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    std::ofstream((kUnit / ".y").string()) << "PLANTED BY THE RESTORE AREA'S ACCOUNT\n";
    fs::rename(kUnit / ".y", kUnit / host::packItemName("HOST.TEST", "PLANTED"));
    std::ofstream((kUnit / ".x").string()) << out;
    fs::rename(kUnit / ".x", kUnit / host::kDlDefineItem);
  });
  const std::string reply = verifyWith(race);
  ASSERT_TRUE(fs::exists(kUnit / host::packItemName("HOST.TEST", "PLANTED"))) << reply;
  for (int i = 0; i < 3 && !exists("F.HOST.TEST", "PLANTED"); ++i) (void)verify("INPUTTER");
  EXPECT_FALSE(exists("F.HOST.TEST", "PLANTED")) << readable(read("F.HOST.TEST", "PLANTED")) << "\n"
      << readable(read("F.DL.DEFINE", "PKG1.1"));
}

}  // namespace
}  // namespace releasee2e
