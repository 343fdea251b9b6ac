// EB.PHANTOM and the background-process runner inside one process: the run
// of a record's routine, what a verify refuses, a stop request, a start that
// fails, and the one-time sign-on grants behind the start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/commons.h"
#include "host/grants.h"
#include "host/fileio.h"
#include "host/session.h"
#include "host/ofs.h"
#include "host/phantom.h"
#include "mv/files.h"
#include "routine_override.h"
#include "signed_on_fixture.h"
#include "test_helpers.h"

namespace {

using testsupport::marks;
using testsupport::RoutineOverride;

class Phantom : public testsupport::HostTest {
 protected:
  static std::string ofs(const std::string& message) {
    return host::processOfsRequest("BCON", message, host::OfsOrigin::Inside);
  }
  static bool accepted(const std::string& reply) { return reply.find("/1,") != std::string::npos; }
  static void signOnAs(const char* user) {
    host::SignOnRequest request;
    request.user = user;
    request.terminal = "7";
    const host::Status s = host::signOn(request);
    ASSERT_TRUE(s.ok()) << s.error;
  }
};

TEST_F(Phantom, RunsTheRoutineAsABackgroundProcessOfTheHost) {
  write("F.EB.PHANTOM", "QUEUE", marks("QUEUE SERVICE^CLOSED^^^5^TEST.SERVICE"));
  std::string seen;
  RoutineOverride service("TEST.SERVICE", [&](mv::Var**, int) {
    seen = H().APPLICATION.str() + " " + H().ID_NEW.str() + " " + (H().PHNO.truth() ? "PHNO" : "-");
  });
  host::Outcome outcome;
  host::Status s = host::runPhantom("QUEUE", outcome);
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_TRUE(outcome.completed());
  EXPECT_EQ(seen, "EB.PHANTOM QUEUE PHNO");

  RoutineOverride failing("TEST.SERVICE", [](mv::Var**, int) { host::fatalError("TEST.SERVICE", "NO QUEUE"); });
  ASSERT_TRUE(host::runPhantom("QUEUE", outcome).ok());
  EXPECT_EQ(outcome.kind, host::Outcome::Kind::Fatal);
  EXPECT_EQ(outcome.text, "NO QUEUE");
  EXPECT_EQ(read("F.EB.PHANTOM", "QUEUE").extract(host::kPhantomStatusText).str(), "FATAL.ERROR - NO QUEUE");
}

TEST_F(Phantom, RunsThatAreRefused) {
  write("F.EB.PHANTOM", "IDLE", marks("NOTHING TO RUN^CLOSED"));
  const struct {
    std::string id, error;
  } cases[] = {
      {"MISSING", "EB.PHANTOM MISSING NOT FOUND"},
      {"IDLE", "EB.PHANTOM IDLE NAMES NO ROUTINE"},
      {"TWO WORDS", "EB.PHANTOM ID TWO WORDS CANNOT BE RUN"},
      {"", "EB.PHANTOM ID  CANNOT BE RUN"},
  };
  for (const auto& c : cases) {
    host::Outcome outcome;
    EXPECT_EQ(host::runPhantom(c.id, outcome).error, c.error);
  }
}

TEST_F(Phantom, AVerifyIsRefusedWhenTheRecordCannotRunInTheBackground) {
  RoutineOverride service("TEST.SERVICE", [](mv::Var**, int) {});
  const struct {
    std::string tokens, error;
  } cases[] = {
      {"DESCRIPTION=no routine", "ROUTINE MISSING"},
      {"ROUTINE=NO.SUCH.SERVICE", "ROUTINE NOT FOUND: NO.SUCH.SERVICE"},
      {"ROUTINE=TEST.SERVICE,RUN.MODE=INTERACTIVE", "INTERACTIVE MODE RUNS AT A TERMINAL"},
  };
  for (const auto& c : cases) {
    const std::string reply = ofs("EB.PHANTOM/V/PROCESS,,SVC," + c.tokens);
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
    EXPECT_NE(reply.find(c.error), std::string::npos) << reply;
    EXPECT_FALSE(exists("F.EB.PHANTOM", "SVC"));
  }
}

// Running a routine by name is what nuv call does: a user without the
// command shell has a record's routine run only when the account's settings
// list it, at the verify and again when the run starts.
TEST_F(Phantom, ARoutineRunsOnlyForTheCommandShellOrAListedOne) {
  int ran = 0;
  RoutineOverride search("GSEARCH", [&](mv::Var**, int) { ++ran; });
  RoutineOverride listener("OFS.FOLDER.LISTENER", [&](mv::Var**, int) { ++ran; });
  // Nothing is started in the background here: a start that fails is
  // written on the record.
  std::filesystem::remove(root_.root() + "/bin/kesh");
  const std::string refusal = " RUNS ONLY FOR A USER WITH COMMAND.SHELL OR WHEN NUV.SETTINGS LISTS IT IN OPERATOR.ROUTINES";
  const struct {
    const char* user;
    const char* routine;
    bool allowed;
  } cases[] = {
      {"AUTHORISER", "GSEARCH", false},
      {"AUTHORISER", "OFS.FOLDER.LISTENER", true},
      {"INPUTTER", "GSEARCH", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.routine);
    signOnAs(c.user);
    const std::string reply = ofs(std::string("EB.PHANTOM/V/PROCESS,,PX,ROUTINE=") + c.routine + ",SLEEP.SECONDS=5");
    EXPECT_EQ(accepted(reply), c.allowed) << reply;
    EXPECT_EQ(exists("F.EB.PHANTOM", "PX"), c.allowed);
    if (!c.allowed) {
      EXPECT_NE(reply.find(c.routine + refusal), std::string::npos) << reply;
    }
    mv::File phantoms;
    ASSERT_TRUE(host::openHostFile("F.EB.PHANTOM", phantoms).ok());
    (void)phantoms.remove(mv::Var("PX"));
  }

  // A record changed after its verify is judged again as its run starts.
  write("F.EB.PHANTOM", "PX", marks("^CLOSED^^^5^GSEARCH"));
  host::Outcome outcome;
  signOnAs("AUTHORISER");
  EXPECT_EQ(host::runPhantom("PX", outcome).error, "EB.PHANTOM PX - GSEARCH" + refusal);
  EXPECT_EQ(ran, 0);
  // The site may list it (on a line of its own).
  std::ofstream(root_.acct() + "/NUV.SETTINGS", std::ios::app) << "OPERATOR.ROUTINES=GSEARCH\n";
  ASSERT_TRUE(host::runPhantom("PX", outcome).ok());
  EXPECT_EQ(ran, 1);
}

TEST_F(Phantom, AStopRequestClosesTheRecordAsItIsWritten) {
  write("F.EB.PHANTOM", "SVC", marks("^ACTIVE^^^1^TEST.SERVICE"));
  ASSERT_TRUE(accepted(ofs("EB.PHANTOM/I/PROCESS,,SVC,SLEEP.SECONDS=2")));
  EXPECT_EQ(read("F.EB.PHANTOM", "SVC").extract(host::kPhantomStatus).str(), "ACTIVE");
  ASSERT_TRUE(accepted(ofs("EB.PHANTOM/I/PROCESS,,SVC,STOP.REQUEST=STOP")));
  const mv::Var rec = read("F.EB.PHANTOM", "SVC");
  EXPECT_EQ(rec.extract(host::kPhantomStatus).str(), "CLOSED");
  EXPECT_EQ(rec.extract(host::kPhantomStopRequest).str(), "STOP");
}

// While a process runs the record (it holds the record's run lock), a stop
// request leaves the record ACTIVE for the run to close. Cleared before the
// run saw it, the request leaves a record that still says ACTIVE, as the
// run still is. Once the process is gone, a stop request closes the record
// at once.
TEST_F(Phantom, AStopRequestWhileTheProcessRunsIsLeftForTheRun) {
  write("F.EB.PHANTOM", "SVC", marks("^ACTIVE^^^1^TEST.SERVICE"));
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t run = ::fork();
  if (run == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    mv::File locking;
    mv::Var unused;
    const bool held = host::openHostFile("F.LOCKING", locking).ok() &&
                      locking.readU(mv::Var("EB.PHANTOM*SVC"), unused, mv::File::LockWait::NoWait).outcome !=
                          mv::Outcome::Locked;
    char c = held ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);  // runs until the test lets it go
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  const auto status = [&] { return read("F.EB.PHANTOM", "SVC").extract(host::kPhantomStatus).str(); };

  ASSERT_TRUE(accepted(ofs("EB.PHANTOM/I/PROCESS,,SVC,STOP.REQUEST=STOP")));
  EXPECT_EQ(status(), "ACTIVE");
  ASSERT_TRUE(accepted(ofs("EB.PHANTOM/I/PROCESS,,SVC,STOP.REQUEST=NULL")));
  EXPECT_EQ(read("F.EB.PHANTOM", "SVC").extract(host::kPhantomStopRequest).str(), "");
  EXPECT_EQ(status(), "ACTIVE");

  ::close(done[1]);
  int ended = 0;
  ::waitpid(run, &ended, 0);
  ::close(ready[0]);
  ASSERT_TRUE(accepted(ofs("EB.PHANTOM/I/PROCESS,,SVC,STOP.REQUEST=STOP")));
  EXPECT_EQ(status(), "CLOSED");
}

// A run whose routine ends while a stop request waits on its record closes
// the record itself, as a listener does at its next check.
TEST_F(Phantom, ARunThatEndsUnderAStopRequestClosesItsRecord) {
  write("F.EB.PHANTOM", "SVC", marks("^ACTIVE^^^1^TEST.SERVICE"));
  // The stop request another process input while the routine ran.
  RoutineOverride service("TEST.SERVICE",
                          [&](mv::Var**, int) { write("F.EB.PHANTOM", "SVC", marks("^ACTIVE^^STOP^1^TEST.SERVICE")); });
  host::Outcome outcome;
  ASSERT_TRUE(host::runPhantom("SVC", outcome).ok());
  const mv::Var rec = read("F.EB.PHANTOM", "SVC");
  EXPECT_EQ(rec.extract(host::kPhantomStatus).str(), "CLOSED");
  EXPECT_EQ(rec.extract(host::kPhantomStatusText).str(), "MANUAL SHUTDOWN");
}

TEST_F(Phantom, AStartThatFailsIsWrittenOnTheRecord) {
  RoutineOverride service("TEST.SERVICE", [](mv::Var**, int) {});
  std::filesystem::remove(root_.root() + "/bin/kesh");
  const std::string reply = ofs("EB.PHANTOM/V/PROCESS,,SVC,ROUTINE=TEST.SERVICE");
  EXPECT_TRUE(accepted(reply)) << reply;  // the record was written before the start
  const std::string text = read("F.EB.PHANTOM", "SVC").extract(host::kPhantomStatusText).str();
  EXPECT_EQ(text.rfind("NOT STARTED - THE BACKGROUND JOB DID NOT START", 0), 0u) << text;
  // The grant nobody will use is gone with it.
  EXPECT_TRUE(std::filesystem::is_empty(root_.acct() + "/.nuv/private/grants"));
}

TEST_F(Phantom, AGrantSignsOnOnceAndOnlyInTime) {
  std::string token, name;
  ASSERT_TRUE(host::issueSignOnGrant("AUTHORISER", token).ok());
  const std::string dir = root_.acct() + "/.nuv/private/grants";
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Only a digest of the token names the grant; the token is nowhere.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(e.path().filename().string().find(token), std::string::npos);
    EXPECT_EQ(testsupport::slurp(e.path()).find(token), std::string::npos);
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  ASSERT_TRUE(host::redeemSignOnGrant(token, name).ok());
  EXPECT_EQ(name, "AUTHORISER");
  EXPECT_EQ(host::redeemSignOnGrant(token, name).error, "SIGN-ON GRANT REFUSED");

  // A grant issued longer ago than its lifetime, and tokens nobody issued.
  ASSERT_TRUE(host::issueSignOnGrant("INPUTTER", token).ok());
  for (const auto& e : std::filesystem::directory_iterator(dir))
    std::ofstream(e.path()) << "INPUTTER\n" << std::time(nullptr) - host::kGrantLifetimeSeconds - 5 << "\n";
  for (const std::string& t : {token, std::string(64, 'a'), std::string("../../x"), std::string()})
    EXPECT_FALSE(host::redeemSignOnGrant(t, name).ok()) << t;
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

}  // namespace
