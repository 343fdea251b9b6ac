// The local routines as a newcomer reaches them from the README: the search
// tool at the command shell, the clearing jobs in a batch run by `nuv
// batch`, and the status check against a background process started from an
// EB.PHANTOM record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/phantom.h"
#include "init_root.h"
#include "mv/files.h"
#include "run_command.h"
#include "test_helpers.h"

using testsupport::runTool;

namespace {

const std::string kQuit = "\x1B" "C.U";

class LocalEndToEnd : public testsupport::InitRootSuite<LocalEndToEnd> {
 protected:
  static mv::File file(const std::string& name) {
    mv::File f;
    EXPECT_TRUE(mv::openFile(root_ + "/acct/" + name, f).ok()) << name;
    return f;
  }
  static std::vector<std::string> ids(const std::string& name) {
    std::vector<std::string> out;
    EXPECT_TRUE(file(name).selectIds(out).ok());
    return out;
  }
  static testsupport::CommandResult call(std::vector<std::string> args, const std::string& input = "") {
    std::vector<std::string> argv{"nuv", "call", "--account", root_, "--password-file", passwordFile_};
    argv.insert(argv.end(), args.begin(), args.end());
    return runTool(argv, input);
  }
  static void enter(const std::string& request) {
    auto r = nuv("ofs", {request});
    ASSERT_NE(r.out.find("/1,"), std::string::npos) << request << "\n" << r.out << r.err;
  }
  static void authorise(const std::string& request) {
    auto r = nuv("ofs", {request}, "AUTHORISER");
    ASSERT_NE(r.out.find("/1,"), std::string::npos) << request << "\n" << r.out << r.err;
  }
  // What GET.EB.PH.STATUS answers, asked once.
  static std::string statusOf(const std::string& name) {
    auto r = call({"GET.EB.PH.STATUS", name, ""});
    return r.exitCode == 0 ? r.out : r.out + r.err;
  }
  // Waits for `done`, as long as a loaded machine may take, but not for
  // ever: false when it never came.
  static bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
  }
  // The process whose command line is `argv`, 0 when none.
  static long processRunning(const std::vector<std::string>& argv) {
    std::string wanted;
    for (const std::string& a : argv) wanted += a + '\0';
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string pid = e.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      if (testsupport::slurp(e.path().string() + "/cmdline") == wanted) return std::stol(pid);
    }
    return 0;
  }
  // Whether the process has ended: gone, or a zombie nobody reaped yet.
  static bool ended(long pid) {
    const std::string stat = testsupport::slurp("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t comm = stat.rfind(')');
    return stat.empty() || comm == std::string::npos || stat.compare(comm + 1, 3, " Z ") == 0;
  }
};

TEST_F(LocalEndToEnd, SearchToolShowsAndKeepsItsReportOfTheSeededProgramFile) {
  auto r = call({"GSEARCH"}, "DEMO.BP\nOLD.GREET\n" + kQuit + "\n" + kQuit + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("2 Record(s) Found"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("0002:    CALL OLD.GREET(NAME) ; CALL OLD.GREET(\"BYE\")"), std::string::npos) << r.err;
  std::vector<std::string> kept;
  for (const std::string& id : ids("&SAVEDLISTS&"))
    if (id.rfind("GSEARCH-DEMO.BP-", 0) == 0) kept.push_back(id);
  ASSERT_EQ(kept.size(), 1u);
  mv::Var report;
  ASSERT_TRUE(file("&SAVEDLISTS&").read(mv::Var(kept[0]), report).ok());
  EXPECT_NE(report.str().find("DEMO.FAREWELL  -  1 Occurence(s)"), std::string::npos);
  EXPECT_EQ(report.str().find("$DEMO.GREETING"), std::string::npos);
}

TEST_F(LocalEndToEnd, ClearingJobsOfABatchEmptyTheirFilesAndReportEach) {
  ASSERT_EQ(nuv("exec", {"CREATE-FILE SCRATCH.DIR TYPE=UD"}).exitCode, 0);
  ASSERT_TRUE(file("SCRATCH.DIR").write(mv::Var("A"), mv::Var("x")).ok());
  ASSERT_TRUE(file("F.OFS.CLEARING.LOG").write(mv::Var("L1"), mv::Var("x")).ok());
  ASSERT_FALSE(ids("FBNK.CUSTOMER").empty());
  enter(
      "BATCH/I/PROCESS,//,BNK.CLEAR,JOB.NAME:1=WQ.CLEAR.FILE,DATA:1:1=F.CUSTOMER,DATA:1:2=F.OFS.CLEARING.LOG,"
      "JOB.NAME:2=WQ.CLEAR.FLAT.FILE,DATA:2:1=SCRATCH.DIR,DATA:2:2=NO.SUCH.DIR,");
  authorise("BATCH/A/PROCESS,//,BNK.CLEAR,");
  auto r = nuv("batch", {"BNK.CLEAR"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* line :
       {"Files to be Cleared in BNK:2\n", "F.CUSTOMER Cleared\n", "F.OFS.CLEARING.LOG Cleared\n",
        "JOB WQ.CLEAR.FILE COMPLETED\n", "SCRATCH.DIR Cleared\n",
        "NO.SUCH.DIR Not cleared: the file cannot be opened\n", "JOB WQ.CLEAR.FLAT.FILE COMPLETED\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  EXPECT_TRUE(ids("FBNK.CUSTOMER").empty());
  EXPECT_TRUE(ids("F.OFS.CLEARING.LOG").empty());
  EXPECT_TRUE(ids("SCRATCH.DIR").empty());
}

// The status is asked once at each point, after what makes it certain: the
// routine's own word in its record (STATUS.TEXT) that it runs, then its
// process's end.
TEST_F(LocalEndToEnd, StatusCheckSeesABackgroundProcessStartedFromItsRecord) {
  // Every process of this login is listed, test runs of other checkouts too:
  // the name is this run's own.
  const std::string name = "QSTATUS" + std::to_string(::getpid());
  EXPECT_EQ(statusOf(name), name + "\nCLOSED\n");
  enter("EB.PHANTOM/I/PROCESS,//," + name + ",ROUTINE=NUV.QUASI.REALTIME.UPDATE,SLEEP.SECONDS=1,");
  authorise("EB.PHANTOM/V/PROCESS,//," + name + ",");
  mv::Var record;
  ASSERT_TRUE(waitFor([&] {
    return file("F.EB.PHANTOM").read(mv::Var(name), record).ok() &&
           record.extract(host::kPhantomStatusText).str().rfind("Started at ", 0) == 0;
  })) << "the routine never said it runs: " << record.str();
  const long pid = processRunning({"kesh", "-Jb", "-c", "PHANTOM.RUN " + name});
  ASSERT_NE(pid, 0) << "no process runs the record";
  EXPECT_EQ(statusOf(name), name + "\nACTIVE\n");

  enter("EB.PHANTOM/I/PROCESS,//," + name + ",STOP.REQUEST=STOP,");
  ASSERT_TRUE(waitFor([&] { return ended(pid); })) << "process " << pid << " never ended";
  EXPECT_EQ(statusOf(name), name + "\nCLOSED\n");
}

}  // namespace
