// kesh and nuv exec from the outside: commands, programs and background jobs.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "run_command.h"
#include "temp_root.h"
#include "test_helpers.h"

namespace fs = std::filesystem;
using testsupport::runTool;
using testsupport::slurp;
using testsupport::TempRoot;

namespace {

// Fields 4 (parent) and 6 (session) of /proc/<pid>/stat.
bool parentAndSession(long pid, long& ppid, long& sid) {
  // /proc/<pid>/stat puts the command name in parentheses, and that name may hold spaces, so the
  // fields are read after the last ')', with close + 2 skipping ") ". For "42 (kesh x) S 7 42 42
  // ..." this reads state S, ppid 7, pgrp 42 and sid 42. It returns false when there is no ')' or
  // a field does not parse.
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(stat.substr(close + 2));
  std::string state;
  long pgrp = 0;
  return static_cast<bool>(rest >> state >> ppid >> pgrp >> sid);
}

long jobPid(const std::string& out) {
  long pid = 0;
  // Takes the pid from output that starts "Job <pid> started": "Job 4711 started\n" gives 4711,
  // and anything else gives 0, which callers reject with ASSERT_GT.
  return std::sscanf(out.c_str(), "Job %ld started", &pid) == 1 ? pid : 0;
}

TEST(Kesh, RunsOneCommandInTheAccountItFinds) {
  TempRoot acct;
  // With no --account, kesh finds the account from its working folder acct.dir().
  auto r = runTool({"kesh", "-c", "CREATE-FILE NEW TYPE=UD"}, "", acct.dir(), acct.env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "RC000 directory file NEW created\n");
  EXPECT_TRUE(fs::is_directory(acct.dir() + "/NEW"));

  std::ofstream(acct.dir() + "/NEW/ITEM") << "x\n";
  // From the installation root with --account, and from inside the account.
  r = runTool({"kesh", "--account", acct.root(), "-c", "SELECT NEW"}, "", "/", acct.env());
  EXPECT_EQ(r.out, "1 Records selected\n") << r.err;
  // nuv exec run from a file folder inside the account finds the same account.
  r = runTool({"nuv", "exec", "DELETE NEW \"ITEM\""}, "", acct.dir() + "/NEW", acct.env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "1 record deleted\n");
  EXPECT_FALSE(fs::exists(acct.dir() + "/NEW/ITEM"));

  // Children of the session find the installation's programs and routines.
  fs::create_directories(acct.root() + "/bin");
  fs::create_directories(acct.root() + "/lib");
  // The shell child prints PATH, VRKOBJECTLIST and NUV_ACCOUNT on three lines.
  r = runTool({"kesh", "-c", "SH -c 'echo $PATH; echo $VRKOBJECTLIST; echo $NUV_ACCOUNT'"}, "",
              acct.dir(), acct.env());
  // The child sees the resolved path, so the expectations use the canonical root.
  const std::string root = fs::canonical(acct.root()).string();
  // PATH must start with root/bin; the next two lines are matched after a newline, with
  // VRKOBJECTLIST starting with root/lib and NUV_ACCOUNT being exactly root/acct.
  EXPECT_EQ(r.out.rfind(root + "/bin:", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n" + root + "/lib"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n" + root + "/acct\n"), std::string::npos) << r.out;

  // The old COPY form reads its target from standard input.
  std::ofstream(acct.dir() + "/NEW/$X") << "object\n";
  ASSERT_TRUE(mv::createDirectoryFile("REL").ok());
  // The (B form takes its target "(REL" from the standard input given to runTool, and REL must
  // exist first.
  r = runTool({"kesh", "-c", "COPY NEW $X (B"}, "(REL\n", acct.dir(), acct.env());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(acct.dir() + "/REL/$X"));
}

TEST(Kesh, ExitStatusesAndMistakes) {
  TempRoot acct;
  struct Case {
    std::vector<std::string> argv;
    int exitCode;
    std::string outHas, errHas;
  };
  // Exit 64 marks usage mistakes, 1 a failed command or missing account, and 2 a fatal error,
  // while SH's own exit 4 passes through; an empty outHas or errHas checks nothing, since find("")
  // is 0 on any text.
  const Case cases[] = {
      {{"kesh", "-c", "NO.SUCH.VERB"}, 1, "VERB NOT FOUND: NO.SUCH.VERB", ""},
      {{"kesh", "-c", "SH -c 'exit 4'"}, 4, "", ""},
      {{"kesh", "--bogus"}, 64, "", "usage: kesh"},
      {{"kesh", "-c", "CT"}, 1, "CT: usage", ""},
      {{"kesh", "-c", "CT NEW"}, 1, "no ids and no active select list", ""},
      {{"kesh", "-c", "SELECT", "VOC"}, 64, "", "one argument"},
      {{"kesh", "-Jb", "X"}, 64, "", "-Jb needs -c"},
      {{"kesh", "-c"}, 64, "", "-c needs the command to run"},
      {{"kesh", "-Jb", "-c"}, 64, "", "-c needs the command to run"},
      {{"kesh", "-c", ""}, 64, "", "-c needs the command to run"},
      {{"kesh", "-c", "  "}, 64, "", "-c needs the command to run"},
      {{"kesh", "-Jb", "-c", ""}, 64, "", "-c needs the command to run"},
      {{"kesh", "--account", "/nonexistent", "-c", "SELECT VOC"}, 1, "", "no account"},
      {{"nuv", "exec", "SELECT", "VOC"}, 64, "", "one argument"},
      {{"kesh", "-c", "COPY VOC X (B"}, 2, "", "NO MORE INPUT"},
      {{"kesh", "NO.SUCH.PROGRAM"}, 1, "", "NO.SUCH.PROGRAM not found"},
      {{"kesh", "-c", "CLEAR.FILE NOPE"}, 1, "FILE NOT FOUND: NOPE", ""},
  };
  for (const auto& c : cases) {
    // The last word labels each case in the failure output.
    SCOPED_TRACE(c.argv.back());
    const auto r = runTool(c.argv, "", acct.dir(), acct.env());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_NE(r.out.find(c.outHas), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
  }
}

// Without -c kesh is a shell: one process for every line of its input, so
// a select list carries to the next command, a prompt reads the next line,
// a failed command ends only itself, and QUIT ends the input.
TEST(Kesh, RunsTheCommandsOfItsInputInOneProcess) {
  TempRoot acct;
  ASSERT_TRUE(mv::createDirectoryFile("NEW").ok());
  ASSERT_TRUE(mv::createDirectoryFile("REL").ok());
  std::ofstream(acct.dir() + "/NEW/A") << "one\ntwo";
  std::ofstream(acct.dir() + "/NEW/B") << "x";
  // Step by step: SSELECT picks A and B, CT with no ids prints both from the active list,
  // NO.SUCH.VERB fails alone, CT NEW B NOPE prints B and reports NOPE, COPY reads "(REL" as its
  // target, "  QUIT" ends the input despite its leading spaces, and the last CT never runs.
  const std::string input =
      "SSELECT NEW\nCT NEW\nNO.SUCH.VERB\nCT NEW B NOPE\nCOPY NEW A (B\n(REL\n  QUIT\nCT NEW A\n";
  auto r = runTool({"kesh"}, input, acct.dir(), acct.env());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // Only the first 110 characters of each side are compared, which ends six characters into the
  // NOPE line.
  EXPECT_EQ(r.out.substr(0, 110),
            std::string("2 Records selected\n     A\n0001 one\n0002 two\n\n     B\n0001 x\n\n"
                        "VERB NOT FOUND: NO.SUCH.VERB\n     B\n0001 x\n\n\"NOPE\" not found in NEW\n")
                .substr(0, 110))
      << r.out;
  EXPECT_TRUE(fs::exists(acct.dir() + "/REL/A")) << r.out;
  // The only "     A" after the verb error would come from the CT after QUIT.
  EXPECT_EQ(r.out.find("     A\n", r.out.find("VERB NOT FOUND")), std::string::npos) << "ran past QUIT:\n" << r.out;
  EXPECT_EQ(r.out.find("> "), std::string::npos) << "no prompt off a terminal:\n" << r.out;

  // A prompt that finds the input ended is a FATAL.ERROR, told as one.
  r = runTool({"kesh"}, "SELECT NEW\nCOPY VOC X (B", acct.dir(), acct.env());
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("NO MORE INPUT"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("2 Records selected"), std::string::npos) << r.out;

  r = runTool({"kesh", "--help"}, "", acct.dir(), acct.env());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("\nVerbs:"), std::string::npos) << r.out;
  // Each verb is searched for from the Verbs: heading on, with a leading space so that it matches
  // a listed name.
  for (const char* verb : {" CT", " EB.COMPILE", " SELECT", " SSELECT"})
    EXPECT_NE(r.out.find(verb, r.out.find("\nVerbs:")), std::string::npos) << verb << "\n" << r.out;
}

TEST(Kesh, RunsAProgramLibrary) {
  TempRoot acct;
  // "B C" stays one argument, printed with the others joined by commas.
  auto r = runTool({"kesh", MV_TEST_PROGRAM, "A", "B C"}, "", acct.dir(), acct.env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "ARGS A,B C\nRUNNING mv_sample_program\n");

  // STOP exits 0, RETURN exits 3, and FATAL exits 2 with the message and the routine it came from.
  r = runTool({"kesh", MV_TEST_PROGRAM, "STOP"}, "", acct.dir(), acct.env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = runTool({"kesh", MV_TEST_PROGRAM, "RETURN"}, "", acct.dir(), acct.env());
  EXPECT_EQ(r.exitCode, 3);
  r = runTool({"kesh", MV_TEST_PROGRAM, "FATAL"}, "", acct.dir(), acct.env());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("SAMPLE FAILED (in SAMPLE.CHECK)"), std::string::npos) << r.err;
  r = runTool({"kesh", MV_TEST_PROGRAM, "EXECUTE", "CREATE-FILE MADE TYPE=UD"}, "", acct.dir(), acct.env());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(fs::is_directory(acct.dir() + "/MADE"));

  // By name, from the installation's lib folder.
  fs::create_directories(acct.root() + "/lib");
  // Called by name, SAMPLE is looked up as lib/libSAMPLE.so under the root, and the program then
  // reports itself as SAMPLE.
  fs::copy_file(MV_TEST_PROGRAM, acct.root() + "/lib/libSAMPLE.so");
  r = runTool({"kesh", "SAMPLE", "X"}, "", acct.dir(), acct.env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "ARGS X\nRUNNING SAMPLE\n");

  // A library without the entry point is no program.
  r = runTool({"kesh", MV_TEST_SITE_LIBRARY}, "", acct.dir(), acct.env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("is not a program"), std::string::npos) << r.err;
}

TEST(Kesh, BackgroundJobsDetach) {
  TempRoot acct;
  auto r = runTool({"kesh", "-Jb", "-c", "SLEEP 60"}, "", acct.dir(), acct.env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const long pid = jobPid(r.out);
  ASSERT_GT(pid, 0) << r.out;
  // The destructor ends the sleeping job however the test leaves, including an early return from a
  // failed ASSERT.
  struct EndJob {
    long pid;
    ~EndJob() { ::kill(static_cast<pid_t>(pid), SIGTERM); }
  } endJob{pid};
  // The process listing shows the job under its command line.
  const std::string cmdline = slurp("/proc/" + std::to_string(pid) + "/cmdline");
  // cmdline holds the arguments separated by NULs, so the length 21 (5 + 4 + 3 + 9) is given
  // explicitly, or the literal would stop at the first NUL.
  EXPECT_EQ(cmdline, std::string("kesh\0-Jb\0-c\0SLEEP 60\0", 21));
  long ppid = 0, sid = 0;
  ASSERT_TRUE(parentAndSession(pid, ppid, sid));
  // A parent and a session other than the test's show that the job is detached from the test
  // process.
  EXPECT_NE(ppid, static_cast<long>(::getpid()));
  EXPECT_NE(sid, static_cast<long>(::getsid(0)));

  // A job runs its command in the account.
  r = runTool({"kesh", "--account", acct.root(), "-Jb", "-c", "CREATE-FILE JOBDIR TYPE=UD"}, "",
              "/", acct.env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_GT(jobPid(r.out), 0);
  // Waits up to 600 × 50 ms, that is 30 seconds, for the job to create the folder.
  for (int i = 0; i < 600 && !fs::exists(acct.dir() + "/JOBDIR"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::is_directory(acct.dir() + "/JOBDIR"));
}

}  // namespace

namespace {

TEST(Kesh, SignsOnWithTheUsersPassword) {
  TempRoot acct;
  // Only NUV_PASSWORD=wrong is passed, not acct.env(), so sign-on must fail and the file must not
  // be created.
  auto r = runTool({"kesh", "-c", "CREATE-FILE NOPE TYPE=UD"}, "", acct.dir(),
                   {"NUV_PASSWORD=wrong"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(fs::exists(acct.dir() + "/NOPE"));
  EXPECT_EQ(r.err.find("wrong"), std::string::npos) << "a password is never shown";
  // Naming the user and the password file signs on with no environment given, and the command
  // runs.
  r = runTool({"nuv", "exec", "--user", "INPUTTER", "--password-file", acct.passwordFile(),
               "CREATE-FILE YES TYPE=UD"},
              "", acct.dir());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(acct.dir() + "/YES"));
}

}  // namespace
