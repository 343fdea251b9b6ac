// BCON.DICT.RELEASE's tests: a signed-on process with the package in R.NEW,
// a fixed clock, and the OFS manager watched (requests kept, replies
// scripted) unless a test hands the requests to the real one.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../package/package_fixture.h"
#include "buildcontrol/release/release.h"
#include "mv/clock.h"
#include "mv/locks.h"
#include "rival_lock.h"
#include "routine_override.h"
#include "test_helpers.h"

namespace dicttest {

using mv::Var;
using packagetest::marks;
using packagetest::readable;
namespace pkgfield = nuv::package::pkgfield;

class DictTest : public packagetest::PackageTest {
 protected:
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    nuv::nuvantisEquate();
    H().V_FUNCTION = Var("V");
    H().ID_NEW = Var("PKG1");
    record("");
    C().NUV_BCON_OFSS_ID = Var("BCON");
    C().NUV_BCON_ERR_MSG = Var("");
    C().NUV_BCON_DL_FILES_LIST_FOR_LT = Var("");
    C().NUV_BCON_AUTH_FILE_LIST = Var("");
    // 03/07/2011 14:05
    mv::useFixedClock(15772, 50700);
    watchManager();
    if (!mv::routineExists("BCON.ANALYSE.OFS.MSG"))
      verdict_.emplace("BCON.ANALYSE.OFS.MSG",
                       [](Var** a, int) {
                         *a[1] = a[0]->field("/", 3).str() == "-1" ? a[0]->field("/", 4) : Var("");
                       },
                       2);
  }
  // BCON.CREATE.VERSION, until it is built: a version exists when
  // F.VERSION holds it; nothing is made.
  void versionsAsTheyStand() {
    if (mv::routineExists("BCON.CREATE.VERSION")) return;
    version_.emplace("BCON.CREATE.VERSION",
                     [](Var** a, int) { *a[2] = Var(exists("F.VERSION", a[0]->str()) ? "Y" : "N"); }, 4);
  }
  void TearDown() override {
    mv::useSystemClock();
    packagetest::PackageTest::TearDown();
  }

  void watchManager() {
    manager_.emplace("OFS.ORVANE.MANAGER",
                     [this](Var** a, int) {
                       requests.push_back(a[1]->str());
                       *a[1] = Var(reply(a[1]->str()));
                     },
                     2);
  }
  void realManager() { manager_.reset(); }

  std::vector<std::string> requests;
  std::function<std::string(const std::string&)> reply = [](const std::string&) {
    return std::string("ID/MSG/1,");
  };

  // One call for `activity`; PROCESS.INFO's lines, time lines as "<time>".
  std::vector<std::string> release(const std::string& activity) {
    C().NUV_BCON_REL_ACTIVITY = Var(activity);
    Var info("");
    {
      nuv::release::RoutineAnswer answer;
      call("BCON.DICT.RELEASE", {&info});
      answered = answer.take("BCON.DICT.RELEASE");
    }
    std::vector<std::string> out;
    for (long i = 1, n = info.empty() ? 0 : info.dcount(std::string(1, mv::kFieldMark)); i <= n; ++i) {
      const std::string l = readable(info.extract(i));
      out.push_back(l.rfind("AT ", 0) == 0 ? "<time>" : l);
    }
    return out;
  }

  // What the last release() call answered.
  nuv::release::StageOutcome answered;

  // Whether another process finds the record locked.
  static bool lockedElsewhere(const std::string& file, const std::string& id) {
    return testsupport::heldByAnotherProcess(file, id);
  }

  std::optional<testsupport::RoutineOverride> manager_, verdict_, version_;
};

}  // namespace dicttest
