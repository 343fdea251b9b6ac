// The OFS queue: NUV.OFS.QORVANE.MANAGER stores requests, the service
// NUV.QUASI.REALTIME.UPDATE sends them, keeps the replies and stops when
// asked.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "automation/queue_service.h"
#include "automation_fixture.h"
#include "host/fileio.h"
#include "mv/clock.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "mv/terminal.h"
#include "mv/unwind.h"
#include "routine_override.h"
#include "terminal_stderr.h"

namespace {

using autotest::marks;
using autotest::readable;
using nuv::automation::QueueService;
using testsupport::RoutineOverride;

constexpr char kQueue[] = "F.NUV.QUASI.REALTIME.OFS.Q";
constexpr char kPhantom[] = "F.EB.PHANTOM";
constexpr char kPhantomId[] = "QUEUE.SERVICE";

std::string request(const std::string& id, const std::string& user = "") {
  return "HOST.TEST/I/PROCESS," + user + "//,"  + id + ",NAME=Queued " + id + ",CATEGORY=A,";
}

class OfsQueueTest : public autotest::AutomationTest {
 protected:
  void SetUp() override {
    autotest::AutomationTest::SetUp();
    mv::useFixedClock(20000, 3600);  // SLEEP moves the clock instead of waiting
  }
  void TearDown() override {
    mv::useSystemClock();
    autotest::AutomationTest::TearDown();
  }

  static void queue(mv::Var& source, const std::string& message) {
    mv::Var m(message);
    mv::call("NUV.OFS.QORVANE.MANAGER", {&source, &m});
  }
  // Requests waiting in the queue, by key.
  static std::vector<std::string> pending() {
    std::vector<std::string> out;
    for (const std::string& id : ids(kQueue))
      if (id[0] != 'R') out.push_back(id);
    return out;
  }
  void phantom(const std::string& mode, const std::string& sleep, const std::string& stop = "") {
    mv::Var rec("");
    rec.replace(1, mv::Var("OFS QUEUE"));
    rec.replace(3, mv::Var(mode));
    rec.replace(4, mv::Var(stop));
    rec.replace(5, mv::Var(sleep));
    write(kPhantom, kPhantomId, rec);
    H().ID_NEW = mv::Var(kPhantomId);
  }
  void setStop(const std::string& stop) {
    mv::Var rec = read(kPhantom, kPhantomId);
    rec.replace(4, mv::Var(stop));
    write(kPhantom, kPhantomId, rec);
  }
  void queueRecord(const std::string& key, const std::string& message, const std::string& op = "") {
    mv::Var rec("");
    rec.replace(1, mv::Var("NUV.QREALTIME.UPDATE"));
    rec.replace(2, mv::Var(message));
    rec.replace(3, mv::Var(op));
    write(kQueue, key, rec);
  }
  static std::string pathOf(const char* file) {
    mv::File f;
    EXPECT_TRUE(host::openHostFile(file, f).ok());
    return f.path();
  }
  // The hashed file refuses writes of record `id` as a full disk would, or
  // takes them again.
  static void failWrites(const char* file, const std::string& id, bool fail = true) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(pathOf(file).c_str(), &db), SQLITE_OK);
    const std::string trigger =
        fail ? "CREATE TRIGGER fail_write BEFORE INSERT ON records WHEN NEW.id = CAST('" + id +
                   "' AS BLOB) BEGIN SELECT RAISE(ABORT, 'disk full'); END"
             : std::string("DROP TRIGGER fail_write");
    ASSERT_EQ(sqlite3_exec(db, trigger.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  static void failReplyWrite(const std::string& id) { failWrites(kQueue, id); }
};

TEST_F(OfsQueueTest, QueueingStoresSourceRequestAndOperator) {
  mv::Var source("");
  queue(source, request("C1"));
  EXPECT_EQ(source.str(), "NUV.QREALTIME.UPDATE") << "the default is left with the caller";
  EXPECT_TRUE(H().E.empty());
  const std::vector<std::string> keys = pending();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_NE(keys[0][0], 'R');
  EXPECT_EQ(readable(read(kQueue, keys[0])), "NUV.QREALTIME.UPDATE^" + request("C1") + "^INPUTTER");
  // The operator may name himself.
  queue(source, request("C2", "INPUTTER"));
  EXPECT_EQ(pending().size(), 2u);
}

TEST_F(OfsQueueTest, QueueingRefusals) {
  mv::Var source("NO.SUCH.SOURCE");
  queue(source, request("C1"));
  EXPECT_EQ(readable(H().E), "EB-NUV.REC.MISS.FILE^NO.SUCH.SOURCE]F.OFS.SOURCE");

  // Nothing to send: nothing stored, nothing said.
  H().E = mv::Var("KEPT");
  source = mv::Var("");
  queue(source, "");
  EXPECT_EQ(H().E.str(), "KEPT");

  // No password and no other user may wait in the queue.
  for (const std::string& m : {request("C1", "INPUTTER/secret"), request("C1", "AUTHORISER"),
                               request("C1", "NOBODY")}) {
    H().E = mv::Var("");
    queue(source, m);
    EXPECT_EQ(H().E.str(), "EB-NUV.QUEUE.SIGN.ON.NOT.ALLOWED") << m;
  }
  // A request is one line: stored with a mark, it would be cut at the mark
  // and the rest of it sent as if it were the whole.
  for (const char* m : {"HOST.TEST/I/PROCESS,//,C1,NAME=a^b,",
                        "HOST.TEST/I/PROCESS,//,C1,NAME=a,^HOST.TEST/I/PROCESS,//,C2,",
                        "HOST.TEST/I/PROCESS,//,C1,NAME=a]b,"}) {
    H().E = mv::Var("");
    queue(source, marks(m).str());
    EXPECT_EQ(H().E.str(), "EB-NUV.QUEUE.REQUEST.HOLDS.MARK") << m;
  }
  EXPECT_TRUE(ids(kQueue).empty());
}

TEST_F(OfsQueueTest, PassSendsPendingRequestsAndKeepsReplies) {
  queueRecord("K1", request("CUST.K1"));
  queueRecord("K2", request("CUST.K2"));
  write(kQueue, "RK0", mv::Var("OLD/REPLY/1,"));
  phantom("", "0");

  QueueService service(H());
  service.START();
  mv::Var started = read(kPhantom, kPhantomId);
  EXPECT_EQ(started.extract(2).str(), "ACTIVE");
  EXPECT_EQ(started.extract(20).substr(1, 11).str(), "Started at ");
  EXPECT_FALSE(service.CHECK_SHUTDOWN());
  service.PROCESS_QUEUE();

  EXPECT_EQ(ids(kQueue), (std::vector<std::string>{"RK0", "RK1", "RK2"}));
  EXPECT_EQ(read(kQueue, "RK1").str().substr(0, 8), "CUST.K1/");
  EXPECT_TRUE(exists("F.HOST.TEST$NAU", "CUST.K2"));
  EXPECT_EQ(read(kQueue, "RK0").str(), "OLD/REPLY/1,");
  EXPECT_TRUE(service.pendingError().empty());
}

TEST_F(OfsQueueTest, PassSendsInKeyOrderAsTheQueueingOperatorAndSkipsTakenRequests) {
  queueRecord("K1", request("A"), "AUTHORISER");
  queueRecord("K2", request("B"));
  queueRecord("K3", request("C", "INPUTTER"), "AUTHORISER");  // names another user: not sent
  phantom("", "0");
  RoutineOverride select("EB.READLIST", [](mv::Var** a, int) {
    *a[1] = marks("K1^GONE^K2^K3");
  });
  std::vector<std::string> sent;
  RoutineOverride manager("OFS.ORVANE.MANAGER", [&](mv::Var** a, int) {
    sent.push_back(a[1]->str() + " as " + host::commons().OPERATOR.str());
    *a[1] = mv::Var("ID/MSG/1,");
  });
  QueueService service(H());
  service.START();
  service.PROCESS_QUEUE();
  EXPECT_EQ(sent, (std::vector<std::string>{request("A") + " as AUTHORISER", request("B") + " as INPUTTER"}));
  EXPECT_EQ(H().OPERATOR.str(), "INPUTTER");
  EXPECT_FALSE(exists(kQueue, "RGONE"));
  EXPECT_EQ(read(kQueue, "RK3").str(), "SECURITY VIOLATION");
}

// How many times the request of record `id` was applied: each input adds
// its inputter to the record.
long timesApplied(const mv::Var& rec) {
  long n = 0;
  const std::string text = rec.str();
  for (std::size_t at = text.find("_INPUTTER"); at != std::string::npos; at = text.find("_INPUTTER", at + 1)) ++n;
  return n;
}

// Where the service in a child stops itself, for the parent to kill it or
// let it go on.
std::string g_stopAt;

// A service that ends, or meets a second one, at each point of a send: each
// request is applied at most once and answered R<key> (unsure where its
// outcome is unknown), and the queue keeps nothing but replies.
TEST_F(OfsQueueTest, EachRequestIsSentAtMostOnceWhateverEndsItsService) {
  enum class Then { Kill, SecondServiceThenGoOn, Ended };
  const struct {
    const char* name;
    const char* stopAt;  // "" runs the pass to its end
    bool failReply;
    Then then;
    long applied;
    bool unsure;
  } cases[] = {
      {"killed after the send", "SENT", false, Then::Kill, 1, true},
      {"killed after the mark, before the send", "MARKED", false, Then::Kill, 0, true},
      {"its reply write failing", "", true, Then::Ended, 1, true},
      {"a second live service", "MARKED", false, Then::SecondServiceThenGoOn, 1, false},
  };
  phantom("", "0");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = "K" + std::to_string(++n), id = "ONCE" + std::to_string(n);
    queueRecord(key, request(id));
    if (c.failReply) failReplyWrite("R" + key);
    g_stopAt = c.stopAt;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      nuv::automation::setQueueFaultHook([](std::string_view point) {
        if (point == g_stopAt) ::raise(SIGSTOP);
      });
      int rc = 4;
      try {
        QueueService service(H());
        service.START();
        service.PROCESS_QUEUE();
        rc = service.pendingError().empty() ? 0 : 3;
      } catch (...) {
      }
      ::_exit(rc);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    if (c.then == Then::Ended) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 3) << "the failed reply write is the service's error";
      failWrites(kQueue, "", false);
      EXPECT_EQ(read(kQueue, key).extract(4, 1).str(), "TAKEN") << "the request stays marked";
    } else {
      ASSERT_TRUE(WIFSTOPPED(status));
    }
    if (c.then == Then::Kill) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    if (c.then == Then::SecondServiceThenGoOn) {
      QueueService second(H());
      second.START();
      second.PROCESS_QUEUE();
      EXPECT_EQ(pending(), std::vector<std::string>{key}) << "taken by a live service: passed over";
      EXPECT_FALSE(exists(kQueue, "R" + key));
      ::kill(pid, SIGCONT);
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    QueueService next(H());
    next.START();
    next.PROCESS_QUEUE();
    EXPECT_TRUE(next.pendingError().empty()) << readable(next.pendingError());
    EXPECT_TRUE(pending().empty());
    const std::string reply = read(kQueue, "R" + key).str();
    if (c.unsure) {
      EXPECT_EQ(reply, nuv::automation::kQueueUnsure);
    } else {
      EXPECT_EQ(reply.rfind(id + "/", 0), 0u) << reply;
    }
    EXPECT_EQ(timesApplied(read("F.HOST.TEST$NAU", id)), c.applied);
  }
  for (const std::string& key : ids(kQueue)) EXPECT_EQ(key[0], 'R') << key;
}

// A request whose reply is there was sent and answered; only its deletion
// was missed: a pass deletes it and sends nothing.
TEST_F(OfsQueueTest, ARequestWithItsReplyIsDeletedUnsent) {
  queueRecord("K1", request("DONE"));
  write(kQueue, "RK1", mv::Var("DONE/MSG/1,"));
  phantom("", "0");
  int sent = 0;
  RoutineOverride manager("OFS.ORVANE.MANAGER", [&](mv::Var**, int) { ++sent; });
  QueueService service(H());
  service.START();
  service.PROCESS_QUEUE();
  EXPECT_EQ(sent, 0);
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(read(kQueue, "RK1").str(), "DONE/MSG/1,");
}

TEST_F(OfsQueueTest, StopRequests) {
  struct Case {
    const char* mode;
    const char* stop;
    const char* answer;  // the operator's, in interactive mode
    bool stops;
  } cases[] = {
      {"", "S", "", true},          {"", "Stop now", "", true}, {"", "X", "", false},
      {"", "", "", false},          {"INTERACTIVE", "STOP", "Y", false},
      {"INTERACTIVE", "", "N", true},
      {"INTERACTIVE", "", "D", false},
  };
  for (const Case& c : cases) {
    phantom(c.mode, "0", c.stop);
    QueueService service(H());
    service.START();
    H().INPUT_BUFFER = mv::Var(c.answer);
    EXPECT_EQ(service.CHECK_SHUTDOWN(), c.stops) << c.mode << " " << c.stop << " " << c.answer;
    const mv::Var rec = read(kPhantom, kPhantomId);
    const bool closedByRequest = c.stops && std::string(c.mode).empty();
    EXPECT_EQ(rec.extract(2).str(), closedByRequest ? "CLOSED" : "ACTIVE") << c.stop;
    if (closedByRequest) {
      EXPECT_EQ(rec.extract(20).str(), "MANUAL SHUTDOWN");
    }
  }
}

TEST_F(OfsQueueTest, ChecksLeaveThePhantomRecordUnlocked) {
  phantom("", "0");
  QueueService service(H());
  service.START();
  ASSERT_FALSE(service.CHECK_SHUTDOWN());
  // Another process writes the stop the usual way: under the record's lock.
  const std::string acct = root_.acct();
  EXPECT_EQ(testsupport::inChild([&] {
              mv::File f;
              mv::Var rec;
              if (!host::openHostFile(kPhantom, f).ok()) return 1;
              if (!f.readU(mv::Var(kPhantomId), rec, mv::File::LockWait::NoWait).ok()) return 2;
              rec.replace(4, mv::Var("STOP"));
              return f.write(mv::Var(kPhantomId), rec).ok() ? 0 : 3;
            }),
            0);
  EXPECT_TRUE(service.CHECK_SHUTDOWN());
}

TEST_F(OfsQueueTest, FailedReplyWriteKeepsTheRequestAndStopsWithTheError) {
  queueRecord("K1", request("W1"));
  queueRecord("K2", request("W2"));
  phantom("", "0");
  QueueService service(H());
  service.START();
  failReplyWrite("RK1");
  ASSERT_FALSE(service.CHECK_SHUTDOWN());
  service.PROCESS_QUEUE();
  EXPECT_EQ(service.pendingError().str(), "WRITE ERROR. FILE=F.NUV.QUASI.REALTIME.OFS.Q. ID=RK1");
  EXPECT_EQ(pending(), (std::vector<std::string>{"K1", "K2"})) << "K1 waits; the pass ended";

  service.SLEEP_BETWEEN_PASSES();
  EXPECT_TRUE(service.CHECK_SHUTDOWN());
  const mv::Var rec = read(kPhantom, kPhantomId);
  EXPECT_EQ(rec.extract(4).str(), "STOP");
  EXPECT_EQ(rec.extract(2).str(), "CLOSED");
  EXPECT_EQ(rec.extract(20).str(),
            "SHUTDOWN ERROR - WRITE ERROR. FILE=F.NUV.QUASI.REALTIME.OFS.Q. ID=RK1");
}

// Run at a terminal, the operator decides on the error he sees: the failed
// reply write is on the status line, and stays there above the question.
TEST_F(OfsQueueTest, AtATerminalAFailedReplyWriteIsShownAboveTheQuestionToContinue) {
  queueRecord("K1", request("W1"));
  phantom("INTERACTIVE", "0");
  QueueService service(H());
  service.START();
  failReplyWrite("RK1");
  testsupport::StderrOnTerminal screen;
  ASSERT_TRUE(screen.ok());
  mv::setTerminal(std::make_shared<mv::RealTerminal>(stdin, stderr));
  H().INPUT_BUFFER = mv::Var("Y");
  ASSERT_FALSE(service.CHECK_SHUTDOWN());
  service.PROCESS_QUEUE();
  H().INPUT_BUFFER = mv::Var("N");
  EXPECT_TRUE(service.CHECK_SHUTDOWN());
  const std::string shown = screen.take();
  const std::size_t at = shown.find("\rWRITE ERROR. FILE=F.NUV.QUASI.REALTIME.OFS.Q. ID=RK1\x1b[K\n");
  ASSERT_NE(at, std::string::npos) << readable(mv::Var(shown));
  EXPECT_NE(shown.find("Continue Y/N", at), std::string::npos) << readable(mv::Var(shown));
  EXPECT_EQ(read(kPhantom, kPhantomId).extract(2).str(), "CLOSED");
}

TEST_F(OfsQueueTest, InteractiveSleepCountsDownOnlyWhenThereIsATime) {
  for (const char* sleep : {"0", "", "2"}) {
    phantom("INTERACTIVE", sleep);
    QueueService service(H());
    service.START();
    host::clearUiEvents();
    service.SLEEP_BETWEEN_PASSES();
    std::vector<std::string> shown;
    for (const host::UiEvent& e : host::uiEvents("DISPLAY.MESSAGE")) shown.push_back(e.args[0].str());
    if (std::string(sleep) == "2")
      EXPECT_EQ(shown, (std::vector<std::string>{"SLEEP 2", "SLEEP 1", ""}));
    else
      EXPECT_TRUE(shown.empty()) << sleep;
  }
}

TEST_F(OfsQueueTest, ServiceRunsPassesUntilAskedToStop) {
  // A stop left from an earlier run stops the service at its first check.
  phantom("", "5", "STOP");
  queueRecord("K1", request("R1"));
  mv::call(nuv::automation::kServiceName, {});
  EXPECT_EQ(pending(), (std::vector<std::string>{"K1"}));
  EXPECT_EQ(read(kPhantom, kPhantomId).extract(20).str(), "MANUAL SHUTDOWN");

  // Running: requests queued later are found by a later pass.
  setStop("");
  int passes = 0;
  RoutineOverride select("EB.READLIST", [&](mv::Var** a, int) {
    ++passes;
    std::vector<std::string> ids;
    EXPECT_TRUE(host::readList(*a[0], ids).ok());
    mv::Var list("");
    for (std::size_t i = 0; i < ids.size(); ++i) list.replace(static_cast<long>(i + 1), mv::Var(ids[i]));
    *a[1] = list;
    if (passes == 2) queueRecord("K2", request("R2"));
    if (passes == 3) setStop("STOP");
  });
  mv::call(nuv::automation::kServiceName, {});
  EXPECT_EQ(passes, 3);
  EXPECT_TRUE(pending().empty());
  EXPECT_TRUE(exists(kQueue, "RK1") && exists(kQueue, "RK2"));
}

// A record read under its lock whose write fails is given back all the
// same, on each way the routines that hold one end: the queueing's key
// counter, the service's start and its stop, and the folder listener's.
TEST_F(OfsQueueTest, AFailedWriteGivesTheLockBack) {
  mv::Var source("");
  failWrites("F.LOCKING", host::kQueueKeyCounter);
  EXPECT_THROW(queue(source, request("K1")), mv::Unwind);
  EXPECT_EQ(mv::heldLockCount(), 0u) << "the queue key counter";
  EXPECT_TRUE(pending().empty());
  failWrites("F.LOCKING", "", false);
  queue(source, request("K1"));
  EXPECT_EQ(pending().size(), 1u);

  phantom("", "0");
  failWrites(kPhantom, kPhantomId);
  EXPECT_THROW(mv::call(nuv::automation::kServiceName, {}), mv::Unwind);
  EXPECT_EQ(mv::heldLockCount(), 0u) << "the service's start";
  failWrites(kPhantom, "", false);

  QueueService service(H());
  service.START();
  setStop("STOP");
  failWrites(kPhantom, kPhantomId);
  EXPECT_THROW(service.CHECK_SHUTDOWN(), mv::Unwind);
  EXPECT_EQ(mv::heldLockCount(), 0u) << "the service's stop";

  // A listener without a source closes its record at once; the close fails.
  failWrites(kPhantom, "", false);
  phantom("", "0");
  failWrites(kPhantom, kPhantomId);
  mv::call("OFS.FOLDER.LISTENER", {});
  EXPECT_EQ(mv::heldLockCount(), 0u) << "the folder listener";
}

TEST_F(OfsQueueTest, MissingPhantomRecordEndsTheRun) {
  H().ID_NEW = mv::Var("NO.SUCH.PHANTOM");
  QueueService service(H());
  EXPECT_THROW(service.START(), mv::Unwind);
  EXPECT_EQ(readable(H().TEXT), "Cannot read EB.PHANTOM record &^NO.SUCH.PHANTOM");
}

}  // namespace
