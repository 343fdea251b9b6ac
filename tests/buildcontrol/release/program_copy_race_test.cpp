// A release's program copy against a local account that may write the
// release area and swaps the package's program folder, or one of its
// items, for a link once the verification has checked the package's
// digest (at the end of the data-library activity, before REL.PROGRAM).
// The copy reads only through folder descriptors opened from the release
// area down, never through a link: nothing the link leads to reaches the
// account's program file, the release names what it refused and is not
// accepted.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "release_end_to_end_fixture.h"

namespace releasee2e {
namespace {

// What the other account puts in place, set before the child is forked.
std::string g_swapped, g_linkTo;
bool g_asFolder = false;

void swapAfterTheCheck(std::string_view point) {
  if (point != "REL.DL.DEFINE LOGGED") return;
  std::error_code ec;
  fs::remove_all(g_swapped, ec);
  if (g_asFolder) fs::create_directory_symlink(g_linkTo, g_swapped, ec);
  else fs::create_symlink(g_linkTo, g_swapped, ec);
}

class ProgramCopyRace : public ReleaseEndToEnd {
 protected:
  const std::string kRoutine = "V.E2E.PGM";
  const fs::path kPackage = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  const fs::path kSiteBp = fs::path(target_.root) / "acct" / "SITE.BP";

  // The routine saved and brought over, the release's record completed, and
  // the verification run with `swapped` (below the package folder) made a
  // link to `linkTo` after the check: the run's code and what it logged.
  int verifySwapped(const std::string& swapped, const fs::path& linkTo, bool asFolder, std::string& logged) {
    save(kRoutine);
    transport();
    programRecord();
    g_swapped = (kPackage / swapped).string();
    g_linkTo = linkTo.string();
    g_asFolder = asFolder;
    const int rc = verifyInChild(&swapAfterTheCheck);
    enter(target_);
    EXPECT_TRUE(fs::is_symlink(g_swapped)) << "the swap was made";
    const Var record = read("F.BUILD.CONTROL", kId);
    logged = readable(record.extract(pkgfield::kProcessInfo)) + "\n" + readable(record.extract(pkgfield::kProcessErr));
    return rc;
  }
};

TEST_F(ProgramCopyRace, AProgramFolderSwappedForALinkAfterTheCheckIsNeverReadThrough) {
  const fs::path elsewhere = fs::path(target_.base) / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "LOOT") << "secret\n";
  std::string logged;
  const int rc = verifySwapped("SITE.BP", elsewhere, true, logged);
  EXPECT_NE(rc, 2) << "the release was accepted\n" << logged;
  EXPECT_FALSE(fs::exists(kSiteBp / "LOOT")) << "read through the link";
  const std::string place = "../F.BCON.DATA/RELEASE/" + std::string(kId) + "/SITE.BP";
  EXPECT_NE(logged.find("*** " + place + " - IS NO PLAIN FOLDER - NOT SELECTED ***"), std::string::npos) << logged;
  EXPECT_NE(logged.find("SITE.BP - PROGRAMS NOT RELEASED: " + place + " - IS NO PLAIN FOLDER"), std::string::npos)
      << logged;
}

TEST_F(ProgramCopyRace, AProgramFolderLinkedIntoThePrivateAreaCopiesNothingOfIt) {
  const fs::path privateArea = fs::path(target_.root) / "acct" / ".nuv" / "private";
  ASSERT_TRUE(fs::is_directory(privateArea));
  std::string logged;
  const int rc = verifySwapped("SITE.BP", privateArea, true, logged);
  EXPECT_NE(rc, 2) << logged;
  for (const auto& e : fs::directory_iterator(privateArea))
    EXPECT_FALSE(fs::exists(kSiteBp / e.path().filename())) << e.path().filename() << " copied";
}

// The routine itself swapped for a link to the password store: the item is
// named, and the account's program file keeps no copy of what it leads to.
TEST_F(ProgramCopyRace, AProgramItemSwappedForALinkIsNamedAndNotCopied) {
  const fs::path privateArea = fs::path(target_.root) / "acct" / ".nuv" / "private";
  fs::path store;
  for (const auto& e : fs::directory_iterator(privateArea))
    if (e.is_regular_file()) store = e.path();
  ASSERT_FALSE(store.empty());
  std::string logged;
  const int rc = verifySwapped("SITE.BP/" + kRoutine, store, false, logged);
  EXPECT_NE(rc, 2) << logged;
  const std::string item = "../F.BCON.DATA/RELEASE/" + std::string(kId) + "/SITE.BP/" + kRoutine;
  EXPECT_NE(logged.find("*** " + item + " - IS NO PLAIN FILE - NOT SELECTED ***"), std::string::npos) << logged;
  std::ifstream stored(store, std::ios::binary), copied(kSiteBp / kRoutine, std::ios::binary);
  const std::string secret{std::istreambuf_iterator<char>(stored), {}};
  const std::string now{std::istreambuf_iterator<char>(copied), {}};
  EXPECT_NE(now, secret) << "the password store copied into the program file";
}

}  // namespace
}  // namespace releasee2e
