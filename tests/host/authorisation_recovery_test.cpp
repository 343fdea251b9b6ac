// An authorisation stopped between its file changes (a crash, kill -9) is
// finished or undone by the next access to the record: the record is never
// left both live and waiting, and never authorised twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/ofs.h"
#include "host/template.h"
#include "mv/files.h"
#include "template_fixture.h"
#include "test_helpers.h"

using mv::Var;

namespace {

namespace tt = templatetest;

class AuthorisationRecovery : public tt::TemplateTest {
 protected:
  static std::string send(const std::string& request) {
    return host::processOfsRequest("BCON", request, host::OfsOrigin::Inside);
  }
  static std::vector<std::string> ids(const std::string& file) {
    mv::File f;
    std::vector<std::string> out;
    if (host::openHostFile(file, f).ok()) {
      EXPECT_TRUE(f.selectIds(out).ok()) << file;
    }
    return out;
  }
  // A first version authorised (CURR.NO 1) and an amendment waiting (2).
  static void amendmentWaiting(const std::string& id) {
    send("HOST.TEST/I/PROCESS,,"+ id + ",NAME=FIRST,");
    send("HOST.TEST/A/PROCESS,,"+ id + ",");
    send("HOST.TEST/I/PROCESS,,"+ id + ",NAME=SECOND,");
  }
  // A fresh input waiting for its first authorisation.
  static void inputWaiting(const std::string& id) {
    Var rec("");
    rec.replace(tt::kName, Var("NEW"));
    rec.replace(tt::kStatus, Var("INAU"));
    rec.replace(tt::kCurrNo, Var("1"));
    rec.replace(tt::kInputter, Var("7_INPUTTER"));
    write("F.HOST.TEST$NAU", id, rec);
  }
};

std::string g_stopAt;
void stopAt(std::string_view change) {
  if (change == g_stopAt) ::_exit(0);
}

// The process is stopped after each change in turn; the next authorisation
// leaves the one outcome an unbroken run gives.
TEST_F(AuthorisationRecovery, AStoppedAuthorisationIsFinishedOrUndoneByTheNextAccess) {
  for (const char* change : {"PENDING", "HISTORY", "LIVE", "UNAUTHORISED"}) {
    SCOPED_TRACE(change);
    const std::string id = std::string("T.") + change;
    amendmentWaiting(id);
    g_stopAt = change;
    ASSERT_EQ(testsupport::inChild([&] {
                host::setWriteFaultHook(&stopAt);
                send("HOST.TEST/A/PROCESS,,"+ id + ",");
                return 1;  // not stopped
              }),
              0);
    send("HOST.TEST/A/PROCESS,,"+ id + ",");

    const Var live = read("F.HOST.TEST", id);
    EXPECT_EQ(live.extract(tt::kName).str(), "SECOND");
    EXPECT_EQ(live.extract(tt::kCurrNo).str(), "2");
    EXPECT_FALSE(exists("F.HOST.TEST$NAU", id));
    EXPECT_EQ(read("F.HOST.TEST$HIS", id + ";1").extract(tt::kName).str(), "FIRST");
    EXPECT_FALSE(exists("F.HOST.TEST$HIS", id + ";2"));
  }

  // A reversal stopped on its way ends as a reversal.
  for (const char* change : {"PENDING", "HISTORY", "LIVE"}) {
    SCOPED_TRACE(std::string("reversal ") + change);
    const std::string id = std::string("R.") + change;
    send("HOST.TEST/I/PROCESS,,"+ id + ",NAME=FIRST,");
    send("HOST.TEST/A/PROCESS,,"+ id + ",");
    send("HOST.TEST/R/PROCESS,,"+ id + ",");
    g_stopAt = change;
    ASSERT_EQ(testsupport::inChild([&] {
                host::setWriteFaultHook(&stopAt);
                send("HOST.TEST/A/PROCESS,,"+ id + ",");
                return 1;
              }),
              0);
    send("HOST.TEST/A/PROCESS,,"+ id + ",");
    EXPECT_FALSE(exists("F.HOST.TEST", id));
    EXPECT_FALSE(exists("F.HOST.TEST$NAU", id));
    EXPECT_EQ(read("F.HOST.TEST$HIS", id + ";1").extract(tt::kName).str(), "FIRST");
  }
}

// A stream of authorisations killed at some moment of its run, again and
// again: whatever each kill interrupted, authorising what is left authorises
// every record exactly once.
TEST_F(AuthorisationRecovery, AKilledStreamLeavesNoRecordAuthorisedTwice) {
  constexpr int kRounds = 20, kRecords = 10;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::string> mine;
    for (int k = 0; k < kRecords; ++k) {
      mine.push_back("K" + std::to_string(round) + "." + std::to_string(k));
      inputWaiting(mine.back());
    }
    const pid_t child = ::fork();
    if (child == 0) {
      for (const std::string& id : mine) send("HOST.TEST/A/PROCESS,,"+ id + ",");
      ::_exit(0);
    }
    // The child takes a while for its first request, then a few ms each.
    ::usleep(static_cast<useconds_t>(90000 + (round % 8) * 16000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (const std::string& id : ids("F.HOST.TEST$NAU")) send("HOST.TEST/A/PROCESS,,"+ id + ",");
  }
  EXPECT_EQ(ids("F.HOST.TEST").size(), static_cast<std::size_t>(kRounds * kRecords));
  EXPECT_TRUE(ids("F.HOST.TEST$NAU").empty());
  EXPECT_TRUE(ids("F.HOST.TEST$HIS").empty()) << ids("F.HOST.TEST$HIS").front();
  for (const std::string& id : ids("F.HOST.TEST"))
    EXPECT_EQ(read("F.HOST.TEST", id).extract(tt::kCurrNo).str(), "1") << id;
}

}  // namespace
