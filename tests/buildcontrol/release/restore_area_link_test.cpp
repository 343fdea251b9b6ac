// A release refreshes a unit's folder in the restore area only when that
// place is a plain folder of its own: a link put there by a local account
// that may write the restore area never leads the refresh into a live file.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "release_end_to_end_fixture.h"

namespace releasee2e {
namespace {

// Everything at `top`, links as links.
std::map<std::string, std::string> snapshot(const fs::path& top) {
  std::map<std::string, std::string> out;
  const auto one = [&](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    std::string what = std::to_string(st.st_mode) + ":";
    if (S_ISLNK(st.st_mode)) what += fs::read_symlink(p).string();
    else if (S_ISREG(st.st_mode)) what += testsupport::slurp(p.string());
    out[fs::relative(p, top).string()] = what;
  };
  one(top);
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(top, ec)))
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      one(it->path());
  return out;
}

TEST_F(ReleaseEndToEnd, ALinkInTheRestoreAreaNeverLeadsTheRefreshIntoALiveFile) {
  save();
  transport();
  packageRecord();
  const fs::path live = fs::path(target_.root) / "acct" / "F.HOST.TEST";
  const fs::path unit = fs::path(target_.root) / "F.DL.DATA" / "DL.RESTORE" / "PKG1.1";
  fs::remove_all(unit);
  fs::create_symlink("../../acct/F.HOST.TEST", unit);
  const auto before = snapshot(live);
  ASSERT_FALSE(before.empty());
  const std::string reply = verify("AUTHORISER");
  EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
  const std::string errors = readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr));
  EXPECT_NE(errors.find("UNIT PKG1.1 NOT RELEASED: ../F.DL.DATA/DL.RESTORE/PKG1.1 - IS NO PLAIN FOLDER"),
            std::string::npos)
      << errors << "\n" << reply;
  EXPECT_EQ(snapshot(live), before);
  EXPECT_EQ(fs::read_symlink(unit), "../../acct/F.HOST.TEST");
}

}  // namespace
}  // namespace releasee2e
