// A release refreshes a unit's folder in the restore area only when that
// place is a plain folder of its own: a link put there by a local account
// that may write the restore area never leads the refresh into a live file.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "release_end_to_end_fixture.h"
#include "tree_snapshot.h"

namespace releasee2e {
namespace {

using testsupport::treeSnapshot;

TEST_F(ReleaseEndToEnd, ALinkInTheRestoreAreaNeverLeadsTheRefreshIntoALiveFile) {
  save();
  transport();
  packageRecord();
  const fs::path live = fs::path(target_.root) / "acct" / "F.HOST.TEST";
  const fs::path unit = fs::path(target_.root) / "F.DL.DATA" / "DL.RESTORE" / "PKG1.1";
  fs::remove_all(unit);
  fs::create_symlink("../../acct/F.HOST.TEST", unit);
  const auto before = treeSnapshot(live);
  ASSERT_FALSE(before.empty());
  const std::string reply = verify("AUTHORISER");
  EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
  const std::string errors = readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr));
  EXPECT_NE(errors.find("UNIT PKG1.1 NOT RELEASED: ../F.DL.DATA/DL.RESTORE/PKG1.1 - IS NO PLAIN FOLDER"),
            std::string::npos)
      << errors << "\n" << reply;
  EXPECT_EQ(treeSnapshot(live), before);
  EXPECT_EQ(fs::read_symlink(unit), "../../acct/F.HOST.TEST");
}

}  // namespace
}  // namespace releasee2e
