// The local routines as a newcomer reaches them from the README: the search
// tool at the command shell, the clearing jobs in a batch run by `nuv
// batch`, and the status check against a background process started from an
// EB.PHANTOM record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "init_root.h"
#include "mv/files.h"
#include "run_command.h"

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
  // Asks GET.EB.PH.STATUS up to 20 s for the wanted status.
  static std::string statusOf(const std::string& name, const std::string& wanted) {
    std::string last;
    for (int i = 0; i < 100; ++i) {
      auto r = call({"GET.EB.PH.STATUS", name, ""});
      last = r.out;
      if (r.exitCode == 0 && r.out == name + "\n" + wanted + "\n") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return last;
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

TEST_F(LocalEndToEnd, StatusCheckSeesABackgroundProcessStartedFromItsRecord) {
  // Every process of this login is listed, test runs of other checkouts too:
  // the name is this run's own.
  const std::string name = "QSTATUS" + std::to_string(::getpid());
  EXPECT_EQ(statusOf(name, "CLOSED"), name + "\nCLOSED\n");
  enter("EB.PHANTOM/I/PROCESS,//," + name + ",ROUTINE=NUV.QUASI.REALTIME.UPDATE,SLEEP.SECONDS=1,");
  authorise("EB.PHANTOM/V/PROCESS,//," + name + ",");
  EXPECT_EQ(statusOf(name, "ACTIVE"), name + "\nACTIVE\n");
  enter("EB.PHANTOM/I/PROCESS,//," + name + ",STOP.REQUEST=STOP,");
  EXPECT_EQ(statusOf(name, "CLOSED"), name + "\nCLOSED\n");
}

}  // namespace
