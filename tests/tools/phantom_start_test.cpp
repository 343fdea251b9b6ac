// A background process started as a newcomer starts one: an EB.PHANTOM
// record input and verified through nuv ofs, its routine a site routine in
// the root's lib that the site lists for operators, stopped by a stop
// request input the normal way; run at a terminal instead, it says that it
// runs and what stops it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/phantom.h"
#include "init_root.h"
#include "mv/files.h"
#include "run_command.h"
#include "terminal_stderr.h"
#include "test_helpers.h"

using testsupport::runTool;

namespace {

class PhantomStart : public testsupport::InitRootSuite<PhantomStart> {
 protected:
  static void SetUpTestSuite() {
    InitRootSuite::SetUpTestSuite();
    std::filesystem::copy_file(MV_TEST_SITE_JOBS, root_ + "/lib/libsite_jobs.so");
    // The site lets operators without the command shell start its routine.
    std::ofstream(root_ + "/acct/NUV.SETTINGS", std::ios::app) << "OPERATOR.ROUTINES=SITE.PHANTOM.WAIT\n";
  }
  static mv::Var record(const std::string& id) {
    mv::File f;
    mv::Var rec;
    if (mv::openFile(root_ + "/acct/F.EB.PHANTOM", f) && f.read(mv::Var(id), rec)) return rec;
    return mv::Var("");
  }
  // Waits up to 20 s for field `field` of the record to begin with `text`.
  static bool waitFor(const std::string& id, long field, const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (record(id).extract(field).str().rfind(text, 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  static long pidIn(const std::string& statusText) {
    const std::size_t at = statusText.find(" PID ");
    return at == std::string::npos ? 0 : std::atol(statusText.c_str() + at + 5);
  }
};

TEST_F(PhantomStart, VerifyStartsTheRoutineAsTheVerifyingUserAndAStopRequestEndsIt) {
  auto in = nuv("ofs", {"EB.PHANTOM/I/PROCESS,//,SITE.WAITER,ROUTINE=SITE.PHANTOM.WAIT,SLEEP.SECONDS=1"});
  ASSERT_NE(in.out.find("/1,"), std::string::npos) << in.out << in.err;
  auto verify = nuv("ofs", {"EB.PHANTOM/V/PROCESS,//GB0010002,SITE.WAITER,"}, "AUTHORISER");
  ASSERT_NE(verify.out.find("/1,"), std::string::npos) << verify.out << verify.err;

  ASSERT_TRUE(waitFor("SITE.WAITER", host::kPhantomStatusText, "RUN BY")) << testsupport::readable(record("SITE.WAITER"));
  const std::string text = record("SITE.WAITER").extract(host::kPhantomStatusText).str();
  EXPECT_EQ(text.rfind("RUN BY AUTHORISER IN GB0010002 AS EB.PHANTOM PID ", 0), 0u) << text;
  EXPECT_NE(text.find(" PHANTOM"), std::string::npos) << text;
  EXPECT_EQ(record("SITE.WAITER").extract(host::kPhantomStatus).str(), "ACTIVE");

  // What a process listing shows, and the job is nobody's child here.
  const long pid = pidIn(text);
  ASSERT_GT(pid, 0);
  const std::string cmdline = testsupport::slurp("/proc/" + std::to_string(pid) + "/cmdline");
  EXPECT_EQ(cmdline, std::string("kesh\0-Jb\0-c\0PHANTOM.RUN SITE.WAITER\0", 36));
  // Only the number of the descriptor the grant came on is in its environment.
  const std::string environ = testsupport::slurp("/proc/" + std::to_string(pid) + "/environ");
  EXPECT_EQ(environ.find(password_), std::string::npos);

  // A second run of the same record is refused while the first runs (the
  // record is AUTHORISER's since his verification: INPUTTER inputs it first).
  auto mine = nuv("ofs", {"EB.PHANTOM/I/PROCESS,//,SITE.WAITER,"});
  ASSERT_NE(mine.out.find("/1,"), std::string::npos) << mine.out << mine.err;
  auto second = runTool({"kesh", "--account", root_, "--password-file", passwordFile_, "-c",
                         "PHANTOM.RUN SITE.WAITER"});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.out.find("EB.PHANTOM SITE.WAITER IS RUNNING ALREADY"), std::string::npos) << second.out;

  auto stop = nuv("ofs", {"EB.PHANTOM/I/PROCESS,//,SITE.WAITER,STOP.REQUEST=STOP"});
  ASSERT_NE(stop.out.find("/1,"), std::string::npos) << stop.out << stop.err;
  ASSERT_TRUE(waitFor("SITE.WAITER", host::kPhantomStatusText, "MANUAL SHUTDOWN"));
  EXPECT_EQ(record("SITE.WAITER").extract(host::kPhantomStatus).str(), "CLOSED");
  for (int i = 0; i < 100 && std::filesystem::exists("/proc/" + std::to_string(pid) + "/cmdline") &&
                  testsupport::slurp("/proc/" + std::to_string(pid) + "/cmdline").find("SITE.WAITER") !=
                      std::string::npos;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(testsupport::slurp("/proc/" + std::to_string(pid) + "/cmdline").find("SITE.WAITER"), std::string::npos);
  // The request is cleared the normal way before a restart.
  auto clear = nuv("ofs", {"EB.PHANTOM/I/PROCESS,//,SITE.WAITER,STOP.REQUEST=NULL"});
  ASSERT_NE(clear.out.find("/1,"), std::string::npos) << clear.out << clear.err;
  EXPECT_EQ(record("SITE.WAITER").extract(host::kPhantomStopRequest).str(), "");
  // Nothing is left of the grant.
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/acct/.nuv/private/grants"));
}

// Run by hand, the routine takes the terminal: the person who started it is
// told it runs and how it stops, on the terminal only. Without a terminal
// (a background job, a script) nothing is added to what the run prints.
TEST_F(PhantomStart, RunAtATerminalItSaysThatItRunsAndHowToStopIt) {
  const struct {
    const char* id;
    const char* mode;
    bool terminal;
    const char* howToStop;  // "" when nothing may be said
  } rows[] = {
      {"SITE.ONCE", "", true, "TO STOP IT: nuv ofs 'EB.PHANTOM/I/PROCESS,//,SITE.ONCE,STOP.REQUEST=STOP,'"},
      {"SITE.ASKS", "INTERACTIVE", true, "TO STOP IT: ANSWER N WHEN IT ASKS WHETHER TO CONTINUE"},
      {"SITE.QUIET", "", false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    // Its stop request is there from the start, so the routine ends at its first check.
    const std::string mode = *row.mode ? std::string("RUN.MODE=") + row.mode + "," : std::string();
    auto in = nuv("ofs", {std::string("EB.PHANTOM/I/PROCESS,//,") + row.id +
                          ",ROUTINE=SITE.PHANTOM.WAIT,STOP.REQUEST=STOP," + mode});
    ASSERT_NE(in.out.find("/1,"), std::string::npos) << in.out << in.err;
    const std::vector<std::string> argv{"kesh", "--account", root_, "--password-file", passwordFile_, "-c",
                                        std::string("PHANTOM.RUN ") + row.id};
    const auto run = row.terminal ? testsupport::runToolWithTerminalStderr(argv) : runTool(argv);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(record(row.id).extract(host::kPhantomStatusText).str(), "MANUAL SHUTDOWN");
    EXPECT_EQ(run.out.find("TO STOP IT"), std::string::npos) << run.out;
    if (*row.howToStop) {
      EXPECT_EQ(run.err.rfind(std::string("EB.PHANTOM ") + row.id + " RUNS SITE.PHANTOM.WAIT IN PROCESS ", 0), 0u)
          << run.err;
      EXPECT_NE(run.err.find(std::string(row.howToStop) + "\n"), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
  }
}

}  // namespace
