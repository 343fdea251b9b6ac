// The release engine's tests: a signed-on process verifying package PKG1 in
// its own application, with the engine's slots as the set-up leaves them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "../package/package_fixture.h"
#include "buildcontrol/package_digest.h"
#include "buildcontrol/release/release.h"
#include "mv/unwind.h"

namespace releasetest {

using packagetest::marks;
using packagetest::readable;
namespace pkgfield = nuv::package::pkgfield;

class ReleaseTest : public packagetest::PackageTest {
 protected:
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    H().V_FUNCTION = mv::Var("V");
    H().ID_NEW = mv::Var("PKG1");
    C().NUV_BCON_MESSAGE = mv::Var("VER");
    nuv::nuvantisEquate();
    C().NUV_BCON_UPDATE_PROCESS_INFO = mv::Var(1);
    C().NUV_BCON_OFS_RET_MSG = mv::Var("");
    record("");
    H().R_OLD.clear();  // a package never verified before
    set(pkgfield::kDesc, "PACKAGE");
    set(pkgfield::kAction, "RELEASE");
    set(pkgfield::kReleasePath, "../F.BCON.DATA/RELEASE");
    set(pkgfield::kDlRestorePath, "../F.DL.DATA/DL.RESTORE");
    C().FN_BCON_RELEASE = mv::Var("../F.BCON.DATA/RELEASE");
    C().FN_DL_RESTORE = mv::Var("../F.DL.DATA/DL.RESTORE");
  }

  // A path relative to the account directory, as the engine resolves it.
  std::filesystem::path acct(const std::string& relative) const {
    return std::filesystem::path(root_.acct()) / relative;
  }
  // Every save writes the package folder's digest: the package folder as a
  // test made it by hand gets one before each call, as if saved so, unless
  // the test turns this off to try a folder as it stands.
  bool digestThePackage = true;
  void digestPackageFolder() {
    const std::filesystem::path folder = acct(C().FN_BCON_RELEASE.str()) / H().ID_NEW.str();
    std::error_code ec;
    if (!digestThePackage || H().ID_NEW.empty() ||
        !std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec)))
      return;
    // A folder holding what no digest can list (a link) is left without one.
    (void)pkgdigest::writePackageDigest(folder.string(), H().ID_NEW.str());
  }
  // One call of the engine for `activity`; false when it ended the run.
  bool release(const std::string& activity) {
    digestPackageFolder();
    C().NUV_BCON_REL_ACTIVITY = mv::Var(activity);
    try {
      call("BUILD.CONTROL.RELEASE");
      return true;
    } catch (const mv::Unwind&) {
      return false;
    }
  }
  // The package record as the engine wrote it.
  mv::Var stored() { return read("F.BUILD.CONTROL", "PKG1"); }
  // One field of the stored record, marks readable.
  std::string storedField(long f) { return readable(stored().extract(f)); }
  // The lines an activity logged (field 82 beside its name in field 81).
  std::vector<std::string> lines(const std::string& activity, const mv::Var& record) {
    const mv::Var names = record.extract(pkgfield::kActivity);
    std::vector<std::string> out;
    for (long i = 1, n = names.dcount(std::string(1, mv::kValueMark)); i <= n; ++i) {
      if (names.extract(1, i).str() != activity) continue;
      const mv::Var info = record.extract(pkgfield::kProcessInfo, i);
      for (long s = 1, m = info.dcount(std::string(1, mv::kSubValueMark)); s <= m; ++s)
        out.push_back(readable(info.extract(1, 1, s)));
    }
    return out;
  }
  std::vector<std::string> lines(const std::string& activity) { return lines(activity, stored()); }
  // The lines with each time line ("AT ...") as "<time>", and without the
  // package folder check's line, which its own tests cover.
  static std::vector<std::string> withoutTimes(const std::vector<std::string>& in) {
    std::vector<std::string> out;
    for (const std::string& l : in) {
      if (l.size() > 7 && l.compare(l.size() - 7, 7, ".DIGEST") == 0) continue;
      out.push_back(l.rfind("AT ", 0) == 0 ? "<time>" : l);
    }
    return out;
  }
};

}  // namespace releasetest
