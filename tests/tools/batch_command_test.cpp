// nuv batch as a newcomer runs it: a BATCH record input and authorised
// through nuv ofs, its job a routine the site put into the root's lib.
#include <gtest/gtest.h>

#include <filesystem>

#include "init_root.h"
#include "run_command.h"

using testsupport::runTool;

namespace {

class BatchCommand : public testsupport::InitRootSuite<BatchCommand> {
 protected:
  static void SetUpTestSuite() {
    InitRootSuite::SetUpTestSuite();
    // Runs once for the suite: std::filesystem::copy_file with default options throws if the
    // target already exists, so the site's job library is placed into the shared root's lib
    // exactly once.
    std::filesystem::copy_file(MV_TEST_SITE_JOBS, root_ + "/lib/libsite_jobs.so");
  }
  // A BATCH record, input by the first operator and authorised by the second.
  static void enter(const std::string& id, const std::string& tokens) {
    // The reply carries "/1," when the request is accepted, and both steps assert on that before
    // any batch run relies on the record.
    auto in = nuv("ofs", {"BATCH/I/PROCESS,//," + id + "," + tokens});
    ASSERT_NE(in.out.find("/1,"), std::string::npos) << in.out << in.err;
    // Authorisation is sent as AUTHORISER so that a second user approves what the first one input.
    auto auth = nuv("ofs", {"BATCH/A/PROCESS,//," + id + ","}, "AUTHORISER");
    ASSERT_NE(auth.out.find("/1,"), std::string::npos) << auth.out << auth.err;
  }
};

TEST_F(BatchCommand, RunsTheJobsOfAnAuthorisedRecord) {
  // Both DATA values belong to job 1, so the expected DETAILS line joins them with a backslash,
  // giving F.ONE\F.TWO.
  enter("BNK.CLEAR", "JOB.NAME:1=SITE.BATCH.SHOW,DATA:1:1=F.ONE,DATA:1:2=F.TWO");
  auto r = nuv("batch", {"BNK.CLEAR"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "DETAILS BNK.CLEAR^SITE.BATCH.SHOW^F.ONE\\F.TWO\n"
            "UNDER.BATCH 1 OPERATOR INPUTTER\n"
            "JOB SITE.BATCH.SHOW COMPLETED\n");
}

// A job is any routine run with the whole account, as nuv call runs one.
TEST_F(BatchCommand, OnlyAUserWithTheCommandShellRunsJobs) {
  enter("BNK.SHELL", "JOB.NAME:1=SITE.BATCH.SHOW,DATA:1:1=F.ONE");
  // Neither user has the command shell, so each run ends with exit code 1 and empty stdout.
  for (const char* user : {"AUTHORISER", "NORIGHTS"}) {
    auto r = nuv("batch", {"BNK.SHELL"}, user);
    EXPECT_EQ(r.exitCode, 1) << user;
    EXPECT_EQ(r.out, "") << user;
    EXPECT_NE(r.err.find(std::string("nuv batch: user ") + user + " may not use the command-line tools"),
              std::string::npos)
        << r.err;
  }
}

TEST_F(BatchCommand, ReportsAFailedJobAndRefusesWhatCannotRun) {
  enter("BNK.BROKEN", "JOB.NAME:1=SITE.BATCH.SHOW,JOB.NAME:2=NO.SUCH.JOB,JOB.NAME:3=SITE.BATCH.SHOW");
  auto r = nuv("batch", {"BNK.BROKEN"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.out.find("JOB SITE.BATCH.SHOW COMPLETED\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("JOB NO.SUCH.JOB FAILED: ROUTINE NOT FOUND: NO.SUCH.JOB\n"), std::string::npos)
      << r.out;
  // Nothing reports COMPLETED after the first FAILED, so the third job never runs once the second
  // fails.
  EXPECT_EQ(r.out.find("COMPLETED", r.out.find("FAILED")), std::string::npos) << r.out;

  // BNK.LATER is input but never authorised, so the first case below finds no BATCH record.
  auto waiting = nuv("ofs", {"BATCH/I/PROCESS,//,BNK.LATER,JOB.NAME:1=SITE.BATCH.SHOW"});
  ASSERT_NE(waiting.out.find("/1,"), std::string::npos) << waiting.out;
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"BNK.LATER"}, 1, "nuv batch: BATCH BNK.LATER NOT FOUND\n"},
      {{}, 64, "takes one BATCH id"},
      {{"A", "B"}, 64, "takes one BATCH id"},
      {{"--job", "A"}, 64, "unknown option --job"},
  };
  // Argument errors end with exit code 64; a missing record ends with exit code 1.
  for (const auto& c : cases) {
    auto bad = nuv("batch", c.args);
    EXPECT_EQ(bad.exitCode, c.exitCode) << bad.err;
    EXPECT_NE(bad.err.find(c.err), std::string::npos) << bad.err;
  }
  // runTool is called directly, since --help exits with 0 before any id is read.
  auto help = runTool({"nuv", "batch", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: nuv batch"), std::string::npos);
}

}  // namespace
