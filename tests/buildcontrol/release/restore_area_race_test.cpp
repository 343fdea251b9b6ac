// A release's refresh of a data-library unit against a local account that
// may write the restore area or the release area and changes what stands
// there while the refresh runs: a link made at the unit's place between its
// removal and its making again, or swapped in for the package's unit folder.
// The refresh acts only through folder descriptors, so it never writes
// outside `<restore area>/<unit>` nor reads outside the package's own unit
// folder; a unit it cannot refresh so is not released, and is named.
//
// Each race is won by the stand-in at one call of the I/O seam, so the
// outcome is the same on every run; one test races a real thread as well,
// all through a verification.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mv/io.h"
#include "release_end_to_end_fixture.h"
#include "tree_snapshot.h"

namespace releasee2e {
namespace {

// Every record of a file of the account, by id.
std::map<std::string, std::string> records(const std::string& name) {
  std::map<std::string, std::string> out;
  mv::File f;
  std::vector<std::string> ids;
  if (!host::openHostFile(name, f).ok() || !f.selectIds(ids)) return out;
  for (const std::string& id : ids) {
    mv::Var rec;
    (void)f.read(mv::Var(id), rec);
    out[id] = rec.str();
  }
  return out;
}

// The seam's calls as the system makes them, with `before` run right before
// each open, openat and mkdirat (the folder it is relative to, AT_FDCWD for
// an open, the name or path, the flags): the moment the other account's
// change lands.
class Racing : public mv::io::Calls {
 public:
  using Before = std::function<void(int dir, const std::string& name, int flags, bool making)>;
  explicit Racing(Before before) : before_(std::move(before)) {}
  int open(const char* path, int flags, mode_t mode) override {
    before_(AT_FDCWD, path, flags, false);
    return Calls::open(path, flags, mode);
  }
  int openat(int dir, const char* path, int flags, mode_t mode) override {
    before_(dir, path, flags, false);
    return Calls::openat(dir, path, flags, mode);
  }
  int mkdirat(int dir, const char* name, mode_t mode) override {
    before_(dir, name, 0, true);
    return Calls::mkdirat(dir, name, mode);
  }

 private:
  Before before_;
};

class RestoreAreaRace : public ReleaseEndToEnd {
 protected:
  const fs::path kUnit = fs::path(target_.root) / "F.DL.DATA" / "DL.RESTORE" / "PKG1.1";
  const fs::path kPackage = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  const fs::path kAccount = fs::path(target_.root) / "acct";

  // The package saved and brought over, its unit folder carrying one more
  // item `extra` (the pack's digest made again) when one is given, and the
  // unit's place in the restore area a plain folder, as a release before
  // left it.
  void prepare(const std::string& extra = "", const std::string& bytes = "") {
    save();
    transport();
    if (!extra.empty()) {
      std::ofstream(kPackage / "PKG1.1" / extra) << bytes;
      ASSERT_TRUE(pkgdigest::writePackageDigest(kPackage.string(), kId).ok());
    }
    packageRecord();
    fs::create_directories(kUnit);
  }

  std::string verifyWith(mv::io::Calls& calls) { return verifyWithCalls(calls); }

  std::string errors() { return readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr)); }

  std::set<std::string> unitItems() const {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(kUnit, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      out.insert(it->path().filename().string());
    return out;
  }

  // The other account swaps the package's unit folder for a link to the
  // user file right before the refresh opens it, or right before the refresh
  // makes the unit's folder in the restore area (the source open by then).
  // The reply.
  std::string swapUnitFolderInThePackage(bool beforeItIsOpened) {
    const fs::path inPackage = kPackage / "PKG1.1";
    bool swapped = false;
    int packageOpens = 0;
    Racing race([&](int, const std::string& name, int flags, bool making) {
      if (swapped) return;
      // The verification's check opens the package folder below the
      // release area at its first activity; each later activity looks there
      // whether the folder standing there is still the one it checked, and
      // the refresh then reads the unit through the folder the check holds.
      const bool packageOpen = (flags & O_DIRECTORY) && (name == std::string(kId) ||
                                                         name.ends_with("/F.BCON.DATA/RELEASE/" + std::string(kId)));
      if (packageOpen) ++packageOpens;
      const bool now = beforeItIsOpened ? packageOpen && packageOpens == 2 : making && name == "PKG1.1";
      if (!now) return;
      std::error_code ec;
      fs::rename(inPackage, inPackage.string() + ".away", ec);
      fs::create_symlink("../../../acct/F.USER", inPackage, ec);
      swapped = true;
    });
    const std::string reply = verifyWith(race);
    EXPECT_TRUE(fs::is_symlink(inPackage)) << "the swap was made";
    return reply;
  }

  // The other account makes `<restore area>/PKG1.1` a link to `link` right
  // before the refresh makes the unit's folder again, its old one removed.
  // What `state` gives is as it was, the link is left alone, and the unit is
  // named.
  template <typename State>
  void linkMadeBeforeTheUnitsFolderIsMade(const std::string& link, State state) {
    const auto before = state();
    ASSERT_FALSE(before.empty());
    Racing race([&](int, const std::string& name, int, bool making) {
      std::error_code ec;
      if (making && name == "PKG1.1" && !fs::exists(fs::symlink_status(kUnit, ec)))
        fs::create_symlink(link, kUnit, ec);
    });
    const std::string reply = verifyWith(race);
    EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
    EXPECT_TRUE(state() == before);
    EXPECT_NE(errors().find("UNIT PKG1.1 NOT RELEASED: ../F.DL.DATA/DL.RESTORE/PKG1.1 - WAS MADE AGAIN BY ANOTHER "
                            "PROCESS WHILE IT WAS REFRESHED"),
              std::string::npos)
        << errors() << "\n" << reply;
    EXPECT_EQ(fs::read_symlink(kUnit), link);
  }
};

TEST_F(RestoreAreaRace, ALinkMadeBeforeTheUnitsFolderIsMadeLeavesTheLiveFileAsItWas) {
  prepare();
  write("F.HOST.TEST", "VICTIM", marks("SHOULD STAY"));
  linkMadeBeforeTheUnitsFolderIsMade("../../acct/F.HOST.TEST", [] { return records("F.HOST.TEST"); });
  EXPECT_EQ(read("F.HOST.TEST", "VICTIM").str(), marks("SHOULD STAY").str());
}

// The pack carries an item of the other account's choosing as well: the
// user file is neither emptied nor given it.
TEST_F(RestoreAreaRace, ALinkMadeBeforeTheUnitsFolderIsMadeLeavesTheUserFileAsItWas) {
  prepare("ATTACKER", "ANY USER RECORD");
  linkMadeBeforeTheUnitsFolderIsMade("../../acct/F.USER", [] { return records("F.USER"); });
  EXPECT_TRUE(exists("F.USER", "INPUTTER"));
  EXPECT_FALSE(exists("F.USER", "ATTACKER"));
}

TEST_F(RestoreAreaRace, ALinkMadeBeforeTheUnitsFolderIsMadeLeavesThePasswordStoreAsItWas) {
  prepare("passwords", "ANOTHER STORE");
  const fs::path store = kAccount / ".nuv" / "private";
  ASSERT_TRUE(fs::is_regular_file(store / "passwords"));
  linkMadeBeforeTheUnitsFolderIsMade("../../acct/.nuv/private", [&] { return testsupport::treeSnapshot(store); });
}

// The package's unit folder swapped for a link to the user file once the
// verification has checked the package's digest: right before the refresh
// opens it (refused: the unit is not released, nothing read), or once it is
// open (the refresh reads the folder it opened, which holds the pack).
TEST_F(RestoreAreaRace, AUnitFolderSwappedForALinkBeforeTheRefreshOpensItIsNeverReadThrough) {
  prepare();
  const std::string reply = swapUnitFolderInThePackage(true);
  EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
  EXPECT_NE(errors().find("UNIT PKG1.1 NOT RELEASED: ../F.BCON.DATA/RELEASE/" + std::string(kId) +
                          "/PKG1.1 - IS NO PLAIN FOLDER"),
            std::string::npos)
      << errors() << "\n" << reply;
  EXPECT_EQ(unitItems(), std::set<std::string>{}) << "the unit's folder in the restore area is left as it was";
}

TEST_F(RestoreAreaRace, AUnitFolderSwappedForALinkOnceTheRefreshOpenedItIsNeverReadThrough) {
  prepare();
  std::set<std::string> pack;
  for (const auto& e : fs::directory_iterator(kPackage / "PKG1.1")) pack.insert(e.path().filename().string());
  ASSERT_FALSE(pack.count("INPUTTER"));
  swapUnitFolderInThePackage(false);
  EXPECT_EQ(unitItems(), pack);
}

// The race for real: a thread of this process stands for the other account
// and, all through a verification by `nuv ofs`, makes the unit's place a
// link to a live file and takes it away again, moving aside whatever folder
// stands there, until it is told to stop. Whichever moments its links meet,
// the live file is as it was.
TEST_F(RestoreAreaRace, ALinkRacingTheRefreshNeverReachesTheLiveFile) {
  prepare();
  write("F.HOST.TEST", "VICTIM", marks("SHOULD STAY"));
  const auto before = records("F.HOST.TEST");
  std::atomic<bool> stop{false};
  long links = 0, moved = 0;
  std::thread other([&] {
    while (!stop) {
      if (::symlink("../../acct/F.HOST.TEST", kUnit.c_str()) == 0) {
        ++links;
        (void)::unlink(kUnit.c_str());
      } else if (errno == EEXIST) {
        (void)::rename(kUnit.c_str(), (kUnit.string() + ".aside" + std::to_string(++moved)).c_str());
      }
    }
  });
  const std::string reply = verify("INPUTTER");
  stop = true;
  other.join();
  enter(target_);
  EXPECT_GT(links, 1) << "the thread raced the verification";
  EXPECT_TRUE(records("F.HOST.TEST") == before) << reply;
  EXPECT_EQ(read("F.HOST.TEST", "VICTIM").str(), marks("SHOULD STAY").str());
}

}  // namespace
}  // namespace releasee2e
