// The README's main command must keep working: CI runs this.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mv/calls.h"
#include "run_command.h"

using testsupport::runTool;

// The whole path, from the developer's work in DEV to the released
// routine at work in LIVE.
TEST(NuvTool, DemoRunsTheMainJobEndToEnd) {
  ASSERT_NE(mv::findRoutine("BUILD.CONTROL.CLOSE"), nullptr) << "the toolkit's routines are not loaded";
  auto r = runTool({"nuv", "demo"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
  // Parameters with the system's defaults; the package opened, closed, saved.
  for (const char* shown : {"BCON.SAVE.PATH   ../F.BCON.DATA/SAVE", "the id takes the site code: NUVDEV1-DEMOPKG",
                            "SELECT.CMD       SL-NUVDEV1.DEMOPKG.SITE.BP",
                            "DL.DEFINE        NUVDEV1-DEMOPKG.2 ] NUVDEV1-DEMOPKG.3",
                            "RECORD.NAME      HOST.TEST,DEMO", "BCON_NUVDEV1-DEMOPKG",
                            // The release: signed off after the programs, finished by a second verification.
                            "refused: NEED TO SIGN OUT AND SIGN IN AGAIN",
                            "REL.STAGE        REL.FILES.TO.CREATE ] REL.DL.DEFINE ] REL.PROGRAM\n", "usrdlib.so",
                            "REL.STAGE        REL.FILES.TO.CREATE ] REL.DL.DEFINE ] REL.PROGRAM ] BUILD.NEW.DICT ] "
                            "REL.DICT ] REL.LOCAL.TABLE ] REL.GEN.TABLE ] AUTH.DL.RESTORE",
                            "INPUT.RTN        V.DEMO.STAMP",
                            // The routine written in DEV at work in LIVE.
                            "REMARK           STAMPED BY V.DEMO.STAMP FOR CUST9",
                            "demo complete: the routine written in DEV ran in LIVE"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
}

TEST(NuvTool, HelpAndUnknownCommand) {
  struct Case {
    std::vector<std::string> argv;
    int exitCode;
    std::string outHas, errHas;
  };
  const Case cases[] = {
      {{"nuv", "--help"}, 0, "  demo ", ""},
      {{"nuv", "help"}, 0, "  demo ", ""},
      {{"nuv", "help", "init"}, 0, "usage: nuv init", ""},
      {{"nuv", "help", "ofs"}, 0, "usage: nuv ofs", ""},
      // kesh is the same tool under its own name: listed, and its help shown.
      {{"nuv", "help"}, 0, "\n  kesh ", ""},
      {{"nuv", "help", "kesh"}, 0, "usage: kesh", ""},
      {{"nuv", "demo", "--help"}, 0, "usage: nuv demo", ""},
      {{"nuv", "help", "no-such-command"}, 64, "", "unknown command \"no-such-command\""},
      {{"nuv", "no-such-command"}, 64, "", "unknown command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    const auto r = runTool(c.argv);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_NE(r.out.find(c.outHas), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
  }
  // A command's help is the same either way asked, and not the general list.
  const auto asked = runTool({"nuv", "help", "demo"});
  EXPECT_EQ(asked.out, runTool({"nuv", "demo", "--help"}).out);
  EXPECT_EQ(asked.out.find("commands:"), std::string::npos) << asked.out;
  // The demo's help tells what it does now: the routine released and run.
  EXPECT_NE(asked.out.find("runs the released routine"), std::string::npos) << asked.out;
  EXPECT_EQ(asked.out.find("without failing"), std::string::npos) << asked.out;
  // kesh's help from nuv is the one kesh gives, its verbs included.
  EXPECT_EQ(runTool({"nuv", "help", "kesh"}).out, runTool({"kesh", "--help"}).out);
}

// Ended by a signal once its first root is there, the demo leaves nothing in
// the temporary folder: no root, no password file.
TEST(NuvTool, ADemoEndedBySigtermLeavesNoRoot) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "nuvdemosignal.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string tmp = pattern;
  const std::string program = std::string(NUV_BIN_DIR) + "/nuv";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::execl(program.c_str(), "nuv", "demo", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  // A root is there once `nuv init` has begun making its account.
  const auto rootExists = [&] {
    std::error_code ec;
    for (const auto& scratch : fs::directory_iterator(tmp, ec))
      if (fs::exists(scratch.path() / "DEV" / "acct", ec) || fs::exists(scratch.path() / "LIVE" / "acct", ec))
        return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!rootExists() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool made = rootExists();
  ::kill(pid, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  const auto stopBy = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < stopBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(made) << "no root appeared in " << tmp;
  ASSERT_EQ(ended, pid) << "the demo did not end after SIGTERM";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 143);
  std::vector<std::string> left;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(tmp, ec)) left.push_back(entry.path().string());
  EXPECT_TRUE(left.empty()) << left.front();
  fs::remove_all(tmp, ec);
}
