// One run of a package at a time: a verification holds the package's run
// lock from its record check until its run ends, and a verification,
// reversal or input of the package from another process meanwhile is
// refused and changes nothing. The rival is always a second process: the
// lock is the kernel's, and one process takes its own lock again at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "buildcontrol/package/package.h"
#include "host/fileio.h"
#include "host/ofs.h"
#include "host/session_script.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "release_end_to_end_fixture.h"
#include "rival_lock.h"

namespace releasee2e {
namespace {

constexpr char kRunning[] = "NUVDEV1-PKG1 - RUNNING IN ANOTHER PROCESS; VERIFY IT AGAIN ONCE THAT RUN HAS ENDED";

// The pipes between a paused verification and the test: the verification
// says it has reached its pause on one and waits on the other.
int g_reached = -1, g_goOn = -1;
std::string g_pauseAt;
void pauseThere(std::string_view point) {
  if (point != g_pauseAt) return;
  char c = 'p';
  (void)!::write(g_reached, &c, 1);
  (void)!::read(g_goOn, &c, 1);
}

// Whether another process holds the run lock of `package`: tested from a
// forked child, as a rival process would.
bool heldElsewhere(const std::string& package) {
  return testsupport::heldByAnotherProcess("F.LOCKING", "BUILD.CONTROL*" + package);
}

class OneRunAtATime : public ReleaseEndToEnd {
 protected:
  // The release of every stage, as its operator loads it.
  void wholeRelease() {
    save();
    transport();
    packageRecordUnder("OVERWRITE");
  }

  // A verification of the release by INPUTTER in a process of its own,
  // started as `nuv ofs` starts one, paused at `point` until resume().
  void startPaused(const std::string& point) {
    int reached[2], goOn[2];
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(goOn), 0);
    g_pauseAt = point;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(reached[0]);
      ::close(goOn[1]);
      g_reached = reached[1];
      g_goOn = goOn[0];
      int rc = 4;
      if (host::enterAccount(target_.root + "/acct").ok()) {
        enter(target_);
        nuv::release::setReleaseFaultHook(&pauseThere);
        std::string reply;
        const host::Outcome o = host::runSignedOn([&] {
          reply = host::processOfsRequest(host::kOutsideSource, std::string("BUILD.CONTROL/V/PROCESS,//,") + kId + ",",
                                          host::OfsOrigin::Outside);
        });
        rc = !o.completed() ? 3 : Var(reply).field("/", 3).str().substr(0, 1) == "1" ? 2 : 1;
      }
      ::_exit(rc);
    }
    ::close(reached[1]);
    ::close(goOn[0]);
    reached_ = reached[0];
    goOn_ = goOn[1];
    char c = 0;
    ASSERT_EQ(::read(reached_, &c, 1), 1) << "the verification never reached " << point;
  }
  // A request through `nuv ofs`, a process of its own, while the paused
  // verification lives: this process keeps the files it had open before the
  // fork open until the child has ended, as a database connection the child
  // inherited must not be closed under it.
  std::string rival(const std::string& request, const char* user) {
    auto r = testsupport::runTool({"nuv", "ofs", "--account", target_.root, "--password-file", target_.passwordFile,
                                   "--user", user, "-"},
                                  request + "\n");
    return r.out;
  }
  // Lets the paused verification go on; its exit status as verifyInChild
  // gives it (2: accepted).
  int resume() {
    ::close(goOn_);
    int status = 0;
    ::waitpid(child_, &status, 0);
    ::close(reached_);
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t child_ = -1;
  int reached_ = -1, goOn_ = -1;
};

// Two verifications of one release side by side: the second, started while
// the first restores, is refused with the text and changes nothing; the
// first completes; no record is authorised twice.
TEST_F(OneRunAtATime, ASecondVerificationWhileARunGoesOnIsRefusedAndChangesNothing) {
  wholeRelease();
  startPaused("REL.DL.DEFINE WORKED");
  ASSERT_TRUE(heldElsewhere(kId));
  const Var before = read("F.BUILD.CONTROL", kId);
  const struct {
    const char* request;
    const char* user;
  } rivals[] = {{"BUILD.CONTROL/V/PROCESS,//,NUVDEV1-PKG1,", "AUTHORISER"},
                {"BUILD.CONTROL/V/PROCESS,//,NUVDEV1-PKG1,", "INPUTTER"},
                {"BUILD.CONTROL/I/PROCESS,//,NUVDEV1-PKG1,LL.DESC=CHANGED,", "INPUTTER"},
                {"BUILD.CONTROL/R/PROCESS,//,NUVDEV1-PKG1,", "AUTHORISER"}};
  for (const auto& rival : rivals) {
    SCOPED_TRACE(std::string(rival.request) + " by " + rival.user);
    const std::string reply = this->rival(rival.request, rival.user);
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
    EXPECT_NE(reply.find(kRunning), std::string::npos) << reply;
    EXPECT_EQ(read("F.BUILD.CONTROL", kId).str(), before.str());
    EXPECT_FALSE(exists("F.BUILD.CONTROL$NAU", kId));
  }
  EXPECT_EQ(resume(), 2);
  enter(target_);
  EXPECT_FALSE(heldElsewhere(kId));
  const Var done = read("F.BUILD.CONTROL", kId);
  EXPECT_EQ(readable(done.extract(pkgfield::kProcessErr)), "");
  EXPECT_EQ(readable(done.extract(pkgfield::kRelStage)),
            "REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]REL.GEN.TABLE]"
            "AUTH.DL.RESTORE")
      << readable(done.extract(pkgfield::kActivity)) << "\n" << readable(done.extract(pkgfield::kProcessInfo));
  EXPECT_TRUE(exists("F.LOCAL.TABLE", "XX.LT9"));
  EXPECT_FALSE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));
  // Authorised once: no earlier version went into history.
  EXPECT_FALSE(exists("F.LOCAL.TABLE$HIS", "XX.LT9;1"));
  EXPECT_FALSE(exists("F.VERSION$HIS", "CUSTOMER,NUV.TEST;1"));

  // Once the run has ended, the package is the operators' again.
  const std::string again = ofs("BUILD.CONTROL/I/PROCESS,//,NUVDEV1-PKG1,LL.DESC=CHANGED,");
  EXPECT_EQ(again.find(kRunning), std::string::npos) << again;
}

// The run lock: taken by the record check of a verification, taken again at
// once by the process that holds it, kept through the OFS requests a run
// sends, and given back when the run ends.
TEST_F(OneRunAtATime, TheRunLockIsHeldFromTheCheckToTheRunsEnd) {
  wholeRelease();
  enter(target_);
  const Var id(kId);
  ASSERT_EQ(nuv::package::takeRunLock(id).str(), "");
  EXPECT_EQ(nuv::package::takeRunLock(id).str(), "");  // its own, again at once
  EXPECT_EQ(nuv::package::runLockRefusal(id).str(), "");
  EXPECT_TRUE(heldElsewhere(kId));
  {
    const nuv::package::RunLockHeld run;
    // A request the run sends takes its own locks and gives back only those.
    const std::string reply = host::processOfsRequest(host::kOutsideSource, "HOST.TEST/I/PROCESS//0,//,HT1,NAME=One,",
                                                      host::OfsOrigin::Outside);
    EXPECT_EQ(Var(reply).field("/", 3).str().substr(0, 1), "1") << reply;
    EXPECT_TRUE(heldElsewhere(kId));
  }
  EXPECT_FALSE(heldElsewhere(kId));

  // A check that does not lead to its run gives back what it took when the
  // next record is checked; a lock this process held before is kept.
  ASSERT_EQ(nuv::package::takeRunLock(id).str(), "");
  ASSERT_EQ(nuv::package::takeRunLock(Var("NUVDEV1-OTHER")).str(), "");
  EXPECT_FALSE(heldElsewhere(kId));
  EXPECT_TRUE(heldElsewhere("NUVDEV1-OTHER"));
  nuv::package::dropPendingRunLock();
  EXPECT_FALSE(heldElsewhere("NUVDEV1-OTHER"));

  // Another process's lock: refused with the text, whichever way asked.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t rival = ::fork();
  if (rival == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    char c = nuv::package::takeRunLock(id).empty() ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(nuv::package::takeRunLock(id).str(), kRunning);
  EXPECT_EQ(nuv::package::runLockRefusal(id).str(), kRunning);
  ::close(done[1]);
  int status = 0;
  ::waitpid(rival, &status, 0);
  ::close(ready[0]);
  // Gone with its process.
  EXPECT_EQ(nuv::package::runLockRefusal(id).str(), "");
}

// A verification refused after its record check leaves the record without
// its run: the run lock the check took goes with the record, so another
// process may verify the package at once, while the session that was
// refused goes on.
class RunLockLeftWithTheRecord : public OneRoot {
 protected:
  RunLockLeftWithTheRecord() : OneRoot("nuvrunlock") {}
};

TEST_F(RunLockLeftWithTheRecord, AVerificationRefusedAfterItsRecordCheckHoldsNothingOnceItLeavesTheRecord) {
  write("F.CUSTOMER", "L1", marks("ONE"));
  write("F.DL.DEFINE", "UNIT.L", marks("UNIT^^^^S^^^^CUSTOMER^L1"));
  const std::string input = ofs(
      "BUILD.CONTROL/I/PROCESS,//,PKGL,LL.DESC=LOCKED,MNEMONIC=PKGL,ACTION=SAVE,CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=UNIT.L,");
  const std::string id = Var(input).field("/", 1).str();
  ASSERT_EQ(id, "NUVDEV1-PKGL") << input;
  // The definition gone after input: the verification's cross-validation,
  // after the record check, refuses it. The session answers the override
  // the default parameters raise.
  mv::File defines;
  ASSERT_TRUE(host::openHostFile("F.DL.DEFINE", defines));
  ASSERT_TRUE(defines.remove(Var("UNIT.L")));

  std::vector<host::InputEvent> events;
  ASSERT_TRUE(host::parseScript("FUNCTION V\nID " + id + "\nANSWER Y\nCOMMAND VER\nLEAVE\n", events));
  host::ScriptInputSource source(std::move(events));
  const host::InputSourceScope scope(&source);
  host::RunOptions run;
  run.function = Var("V");
  bool checked = false;
  const host::Outcome o = host::runSignedOn([&] {
    ASSERT_TRUE(host::runApplication("BUILD.CONTROL", run));
    // The session goes on, the refused record left.
    EXPECT_FALSE(heldElsewhere(id));
    const std::string reply = testsupport::runTool({"nuv", "ofs", "--account", root_.root, "--password-file",
                                                    root_.passwordFile, "--user", "AUTHORISER", "-"},
                                                   "BUILD.CONTROL/V/PROCESS,//," + id + ",\n")
                                  .out;
    EXPECT_EQ(reply.find("RUNNING IN ANOTHER PROCESS"), std::string::npos) << reply;
    EXPECT_NE(reply.find("RECORD UNIT.L MISSING FROM FILE F.DL.DEFINE"), std::string::npos) << reply;
    checked = true;
  });
  EXPECT_TRUE(o.completed()) << o.text;
  EXPECT_TRUE(checked);
  ASSERT_FALSE(source.errors.empty());
  EXPECT_NE(source.errors.front().text.find("UNIT.L"), std::string::npos) << source.errors.front().text;
}

}  // namespace
}  // namespace releasee2e
