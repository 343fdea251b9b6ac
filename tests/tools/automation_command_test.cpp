// Auto-function definitions as a newcomer uses them, through `nuv ofs` on a
// root made by `nuv init`: one run online when a second user authorises, one
// written as request files that the source's folder listener drains.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "init_root.h"
#include "run_command.h"
#include "test_helpers.h"

using testsupport::runTool;

namespace {

class AutomationCommand : public testsupport::InitRootSuite<AutomationCommand> {
 protected:
  static testsupport::CommandResult ofs(std::vector<std::string> args, const std::string& user = "") {
    std::vector<std::string> argv{"nuv", "ofs", "--account", root_, "--password-file", passwordFile_};
    if (!user.empty()) argv.insert(argv.end(), {"--user", user});
    argv.insert(argv.end(), args.begin(), args.end());
    return runTool(argv);
  }
  static bool accepted(const testsupport::CommandResult& r) {
    return r.exitCode == 0 && r.out.find("/1,") != std::string::npos;
  }
  // Records as the running processes left them, read through `nuv call`
  // (another process's reading never disturbs the service's view of them).
  static std::vector<std::string> queueIds() {
    const auto r = runTool({"nuv", "call", "--account", root_, "--password-file", passwordFile_, "EB.READLIST",
                            "SSELECT F.NUV.QUASI.REALTIME.OFS.Q", "", "", "", ""});
    std::vector<std::string> out;
    const std::size_t a = r.out.find('\n'), b = r.out.find('\n', a + 1);
    if (a == std::string::npos || b == std::string::npos) return out;
    std::string list = r.out.substr(a + 1, b - a - 1);
    for (std::size_t start = 0; !list.empty();) {
      const std::size_t end = list.find('^', start);
      out.push_back(list.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }
  static std::string record(const std::string& file, const std::string& id) {
    const auto r = runTool({"nuv", "call", "--account", root_, "--password-file", passwordFile_, "F.READ", file,
                            id, "", "", ""});
    const std::size_t a = r.out.find('\n'), b = r.out.find('\n', a + 1), c = r.out.find('\n', b + 1);
    return c == std::string::npos ? "" : r.out.substr(b + 1, c - b - 1);
  }
  // Waits up to a minute for `done`.
  static bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
};

TEST_F(AutomationCommand, DefinitionRunsWhenASecondUserAuthorisesIt) {
  ASSERT_TRUE(accepted(ofs({"HOST.TEST/I/PROCESS,//,T1,NAME=Before,"})));
  ASSERT_TRUE(accepted(ofs({"HOST.TEST/A/PROCESS,//,T1,"}, "AUTHORISER")));
  const auto input = ofs({"EB.OFS.AUTO.FUNCTION/I/PROCESS,//,RENAME,APPL.VERSION:1:1=HOST.TEST,"
                          "SEL.CRITERIA:1:1=WITH @ID EQ T1,OFS.ACTION:1:1=PROCESS,OFS.FUNCTION:1:1=I,OFS.FIELDS:1:1=NAME,"
                          "OFS.FIELD.VALUES:1:1=Renamed,OFS.USER=INPUTTER,RUN.NOW=YES,"
                          "OFS.SOURCE.ID=OFS.AUTO.FUNCTION,"});
  ASSERT_TRUE(accepted(input)) << input.out << input.err;
  const auto auth = ofs({"EB.OFS.AUTO.FUNCTION/A/PROCESS,//,RENAME,"}, "AUTHORISER");
  ASSERT_TRUE(accepted(auth)) << auth.out << auth.err;
  // The statistics are on the record, RUN.NOW is spent.
  const auto definition = ofs({"EB.OFS.AUTO.FUNCTION/S/PROCESS,//,RENAME,"});
  EXPECT_NE(definition.out.find("NO.OF.SEL.RECS:1:1=1,OFS.OK.COUNT:1:1=1,"), std::string::npos)
      << definition.out;
  EXPECT_EQ(definition.out.find("RUN.NOW"), std::string::npos) << definition.out;
  // The run's input waits for its authoriser like any other.
  ASSERT_TRUE(accepted(ofs({"HOST.TEST/A/PROCESS,//,T1,"}, "AUTHORISER")));
  const auto shown = ofs({"HOST.TEST/S/PROCESS,//,T1,"});
  EXPECT_NE(shown.out.find("NAME:1:1=Renamed"), std::string::npos) << shown.out;
}

TEST_F(AutomationCommand, BatchDefinitionWritesRequestsThatTheListenerDrains) {
  ASSERT_TRUE(accepted(ofs({"HOST.TEST/I/PROCESS,//,B1,NAME=Batch,"})));
  ASSERT_TRUE(accepted(ofs({"HOST.TEST/A/PROCESS,//,B1,"}, "AUTHORISER")));
  ASSERT_TRUE(accepted(ofs({"EB.OFS.AUTO.FUNCTION/I/PROCESS,//,NIGHTLY,APPL.VERSION:1:1=HOST.TEST,"
                            "SEL.CRITERIA:1:1=WITH @ID EQ B1,OFS.ACTION:1:1=PROCESS,OFS.FUNCTION:1:1=I,OFS.FIELDS:1:1=NAME,"
                            "OFS.FIELD.VALUES:1:1=Nightly,OFS.USER=INPUTTER,"})));
  ASSERT_TRUE(accepted(ofs({"EB.OFS.AUTO.FUNCTION/A/PROCESS,//,NIGHTLY,"}, "AUTHORISER")));
  // The batch source lists the definition and acts for its user.
  ASSERT_TRUE(accepted(ofs({"OFS.SOURCE/I/PROCESS,//,NUV.BATCH,LOCAL.REF:1:1=NIGHTLY,ACTS.FOR.USER=INPUTTER,"})));

  // A request dropped in beside the definition's one is refused: the count
  // sent stays the last line of standard output, the refusals go to
  // standard error and the exit status.
  const std::string acct = root_ + "/acct";
  std::ofstream(acct + "/NUV.OFS.IN/ZZ.BAD") << "NO.SUCH.APP/I/PROCESS,//,X1,\n";
  const auto drained = ofs({"--source", "NUV.BATCH", "--drain"});
  EXPECT_EQ(drained.exitCode, 3) << drained.err;
  EXPECT_EQ(drained.out, "2\n");
  EXPECT_NE(drained.err.find("1 refused\n"), std::string::npos) << drained.err;
  EXPECT_NE(testsupport::slurp(acct + "/NUV.OFS.OUT/ZZ.BAD").find("/-1/NO,APPLICATION NO.SUCH.APP MISSING"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(acct + "/NUV.OFS.IN"));
  EXPECT_TRUE(std::filesystem::exists(acct + "/NUV.OFS.OUT/BNK.HOST.TEST.B1"));
  ASSERT_TRUE(accepted(ofs({"HOST.TEST/A/PROCESS,//,B1,"}, "AUTHORISER")));
  const auto shown = ofs({"HOST.TEST/S/PROCESS,//,B1,"});
  EXPECT_NE(shown.out.find("NAME:1:1=Nightly"), std::string::npos) << shown.out;

  EXPECT_EQ(ofs({"--drain"}).exitCode, 64) << "a source is needed";
}

// The README's queue: requests queued by one user, sent by the background
// service another user started by verifying its EB.PHANTOM record, the
// replies kept, and a stop request input the normal way ends the service.
TEST_F(AutomationCommand, QueuedRequestsAreSentByTheBackgroundService) {
  constexpr char kQueue[] = "F.NUV.QUASI.REALTIME.OFS.Q";
  for (const char* id : {"Q1", "Q2"}) {
    const auto queued = runTool({"nuv", "call", "--account", root_, "--password-file", passwordFile_,
                                 "--show", "E", "NUV.OFS.QORVANE.MANAGER", "",
                                 std::string("HOST.TEST/I/PROCESS,//,") + id + ",NAME=Queued,"});
    ASSERT_EQ(queued.exitCode, 0) << queued.err;
    EXPECT_EQ(queued.out.rfind("NUV.QREALTIME.UPDATE\n", 0), 0u) << queued.out;
    EXPECT_EQ(queued.out.substr(queued.out.size() - 3), "E=\n") << queued.out;
  }
  ASSERT_EQ(queueIds().size(), 2u);

  ASSERT_TRUE(accepted(ofs({"EB.PHANTOM/I/PROCESS,//,OFS.QUEUE,ROUTINE=NUV.QUASI.REALTIME.UPDATE,SLEEP.SECONDS=1,"})));
  const auto verify = ofs({"EB.PHANTOM/V/PROCESS,//,OFS.QUEUE,"}, "AUTHORISER");
  ASSERT_TRUE(accepted(verify)) << verify.out << verify.err;

  // Both requests sent (as the user who queued them), their replies kept.
  ASSERT_TRUE(waitFor([&] {
    const auto all = queueIds();
    return all.size() == 2 && all[0][0] == 'R' && all[1][0] == 'R';
  })) << record("F.EB.PHANTOM", "OFS.QUEUE");
  for (const std::string& reply : queueIds()) EXPECT_NE(record(kQueue, reply).find("/1,"), std::string::npos);
  EXPECT_NE(record("F.HOST.TEST$NAU", "Q1").find("_INPUTTER"), std::string::npos);
  EXPECT_EQ(field(record("F.EB.PHANTOM", "OFS.QUEUE"), 20).rfind("Started at ", 0), 0u);

  ASSERT_TRUE(accepted(ofs({"EB.PHANTOM/I/PROCESS,//,OFS.QUEUE,STOP.REQUEST=STOP,"}, "AUTHORISER")));
  EXPECT_TRUE(waitFor([&] { return field(record("F.EB.PHANTOM", "OFS.QUEUE"), 20) == "MANUAL SHUTDOWN"; }))
      << record("F.EB.PHANTOM", "OFS.QUEUE");
  EXPECT_EQ(field(record("F.EB.PHANTOM", "OFS.QUEUE"), 2), "CLOSED");
}

// The folder listener as a background process: started by verifying an
// EB.PHANTOM record naming the source, it answers requests dropped into the
// source's input folder while it runs, only for the users the source acts
// for, and a stop request ends it.
TEST_F(AutomationCommand, FolderListenerRunsInTheBackgroundUntilAskedToStop) {
  const std::string acct = root_ + "/acct";
  auto drop = [&](const std::string& id, const std::string& user) {
    std::ofstream(acct + "/NUV.OFS.IN/" + id) << "HOST.TEST/I/PROCESS," << user << "," << id << ",NAME=Listened,\n";
  };
  auto reply = [&](const std::string& id) {
    const std::string path = acct + "/NUV.OFS.OUT/" + id;
    return std::filesystem::exists(path) && !std::filesystem::exists(acct + "/NUV.OFS.IN/" + id)
               ? testsupport::slurp(path)
               : std::string();
  };
  ASSERT_TRUE(accepted(ofs({"OFS.SOURCE/I/PROCESS,//,NUV.BATCH,ACTS.FOR.USER=INPUTTER,"})));
  drop("L1", "INPUTTER");
  // Nobody watches the listener: the user who starts it (AUTHORISER, not
  // listed) lends his name to no request, nor does anyone the source does
  // not act for.
  drop("NOBODY", "");
  drop("OTHER", "NORIGHTS");
  ASSERT_TRUE(accepted(ofs({"EB.PHANTOM/I/PROCESS,//,LISTEN,ROUTINE=OFS.FOLDER.LISTENER,OFS.SOURCE=NUV.BATCH,"
                            "SLEEP.SECONDS=1,"})));
  const auto verify = ofs({"EB.PHANTOM/V/PROCESS,//,LISTEN,"}, "AUTHORISER");
  ASSERT_TRUE(accepted(verify)) << verify.out << verify.err;

  // A pass answers the files in the order it lists them: each is waited for.
  EXPECT_TRUE(waitFor([&] { return !reply("L1").empty() && !reply("NOBODY").empty() && !reply("OTHER").empty(); }))
      << record("F.EB.PHANTOM", "LISTEN");
  EXPECT_NE(reply("L1").find("/1,"), std::string::npos) << reply("L1");
  // Each refusal names the rule that refused it.
  EXPECT_EQ(reply("NOBODY"),
            "SECURITY VIOLATION - THE REQUEST NAMES NO USER AND OFS.SOURCE NUV.BATCH DOES NOT ACT FOR AUTHORISER\n");
  EXPECT_EQ(reply("OTHER"),
            "SECURITY VIOLATION - THE REQUEST GIVES NO PASSWORD FOR NORIGHTS AND OFS.SOURCE NUV.BATCH DOES NOT ACT "
            "FOR NORIGHTS\n");
  EXPECT_EQ(field(record("F.EB.PHANTOM", "LISTEN"), 2), "ACTIVE");
  EXPECT_EQ(field(record("F.EB.PHANTOM", "LISTEN"), 20).rfind("Started at ", 0), 0u);
  // Still listening: a request dropped later is answered too.
  drop("L2", "INPUTTER");
  EXPECT_TRUE(waitFor([&] { return !reply("L2").empty(); })) << record("F.EB.PHANTOM", "LISTEN");
  EXPECT_NE(reply("L2").find("/1,"), std::string::npos) << reply("L2");
  EXPECT_NE(record("F.HOST.TEST$NAU", "L2").find("_INPUTTER"), std::string::npos);

  ASSERT_TRUE(accepted(ofs({"EB.PHANTOM/I/PROCESS,//,LISTEN,STOP.REQUEST=STOP,"}, "AUTHORISER")));
  EXPECT_TRUE(waitFor([&] { return field(record("F.EB.PHANTOM", "LISTEN"), 20) == "MANUAL SHUTDOWN"; }))
      << record("F.EB.PHANTOM", "LISTEN");
  EXPECT_EQ(field(record("F.EB.PHANTOM", "LISTEN"), 2), "CLOSED");
  // Stopped: nothing answers any more.
  drop("L3", "INPUTTER");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(reply("L3").empty());
}

// A listener with nothing to drain does not start listening, and says why.
TEST_F(AutomationCommand, FolderListenerWithoutASourceEndsAtOnce) {
  const struct {
    const char* id;
    const char* source;
    const char* why;
  } cases[] = {
      {"DEAF", "", "SHUTDOWN ERROR - OFS.SOURCE MISSING"},
      {"LOST", "OFS.SOURCE=NO.SUCH.SOURCE,", "SHUTDOWN ERROR - OFS.SOURCE NO.SUCH.SOURCE MISSING"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string id = c.id;
    ASSERT_TRUE(accepted(ofs({"EB.PHANTOM/I/PROCESS,//," + id + ",ROUTINE=OFS.FOLDER.LISTENER," + c.source})));
    ASSERT_TRUE(accepted(ofs({"EB.PHANTOM/V/PROCESS,//," + id + ","}, "AUTHORISER")));
    EXPECT_TRUE(waitFor([&] { return field(record("F.EB.PHANTOM", id), 2) == "CLOSED"; }))
        << record("F.EB.PHANTOM", id);
    EXPECT_EQ(field(record("F.EB.PHANTOM", id), 20), c.why);
  }
}

}  // namespace
