// nuv call, nuv exec and kesh act with the whole account: who may run them,
// where their OFS requests count as coming from, and where the password
// they checked may go.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "mv/files.h"
#include "ofs_through_tool.h"
#include "run_command.h"
#include "temp_root.h"
#include "test_helpers.h"

namespace fs = std::filesystem;
using testsupport::CommandResult;
using testsupport::runTool;
using testsupport::slurp;
using testsupport::TempRoot;

namespace {

class ShellTools : public ::testing::Test {
 protected:
  // A tool run in the account as `user`, the password in a file.
  CommandResult as(const std::string& user, std::vector<std::string> argv,
                   const std::string& input = "") {
    argv.insert(argv.begin() + (argv[0] == "nuv" ? 2 : 1),
                {"--user", user, "--password-file", passwordFile_});
    return runTool(argv, input, root_.dir());
  }
  bool waiting(const std::string& id) {
    mv::File f;
    mv::Var rec;
    return mv::openFile("F.HOST.TEST$NAU", f).ok() && f.read(mv::Var(id), rec).ok();
  }

  TempRoot root_;
  const std::string passwordFile_ = root_.passwordFile();
};

TEST_F(ShellTools, OnlyAUserGrantedTheCommandShellMayRunThem) {
  const std::vector<std::vector<std::string>> tools = {
      {"nuv", "call", "F.WRITE", "F.COMPANY", "FORGED", "x"},
      {"nuv", "exec", "CREATE-FILE FORGED TYPE=UD"},
      {"kesh", "-c", "CREATE-FILE FORGED TYPE=UD"},
      {"kesh", "-Jb", "-c", "CREATE-FILE FORGED TYPE=UD"},
      {"kesh", MV_TEST_PROGRAM, "EXECUTE", "CREATE-FILE FORGED TYPE=UD"},
  };
  for (const std::string user : {"NORIGHTS", "AUTHORISER"}) {
    for (const auto& argv : tools) {
      SCOPED_TRACE(user + " " + argv[1]);
      const CommandResult r = as(user, argv);
      EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
      EXPECT_NE(r.err.find("COMMAND.SHELL"), std::string::npos) << r.err;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a job that did start
  EXPECT_FALSE(fs::exists(root_.dir() + "/FORGED"));
  mv::File company;
  mv::Var rec;
  ASSERT_TRUE(mv::openFile("F.COMPANY", company).ok());
  EXPECT_FALSE(company.read(mv::Var("FORGED"), rec).ok());

  const CommandResult granted = as("INPUTTER", tools[1]);
  EXPECT_EQ(granted.exitCode, 0) << granted.err;
  EXPECT_TRUE(fs::is_directory(root_.dir() + "/FORGED"));

  // nuv ofs stays open to every user, with its rights checks.
  const CommandResult ofs = as("NORIGHTS", {"nuv", "ofs", "HOST.TEST/I/PROCESS,//,R1,NAME=x,"});
  EXPECT_EQ(ofs.exitCode, 3) << ofs.err;
  EXPECT_EQ(ofs.out, "SECURITY VIOLATION\n");
}

// Trust comes from the driver: the manager called by name from nuv call
// checks a named user's password, whichever source the request names.
TEST_F(ShellTools, RequestsSentFromTheCallToolComeFromOutside) {
  const CommandResult input = as("INPUTTER", {"nuv", "ofs", "HOST.TEST/I/PROCESS,//,R1,NAME=x,"});
  ASSERT_EQ(input.out.substr(0, 3), "R1/") << input.out << input.err;
  for (const std::string source : {"BCON", "NUV.OUTSIDE"}) {
    const CommandResult forged = as("INPUTTER", {"nuv", "call", "OFS.ORVANE.MANAGER", source,
                                                 "HOST.TEST/A/PROCESS,AUTHORISER//,R1,"});
    EXPECT_EQ(forged.exitCode, 0) << forged.err;
    EXPECT_EQ(forged.out, source + "\nSECURITY VIOLATION\n");
  }
  EXPECT_TRUE(waiting("R1"));
  // With the named user's password the request goes through.
  const CommandResult named =
      as("INPUTTER", {"nuv", "call", "OFS.ORVANE.MANAGER", "BCON",
                      "HOST.TEST/A/PROCESS,AUTHORISER/" + root_.password() + "/,R1,"});
  EXPECT_NE(named.out.find("\nR1/"), std::string::npos) << named.out << named.err;
  EXPECT_FALSE(waiting("R1"));
}

TEST_F(ShellTools, ThePasswordReachesNoChildsEnvironment) {
  // What a child inherits, then what the tool's own environment still shows.
  const std::string env = "SH -c 'env; echo ==; cat /proc/$PPID/environ'";
  const CommandResult fromFile = as("INPUTTER", {"nuv", "exec", env});
  EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
  EXPECT_NE(fromFile.out.find("NUV_USER=INPUTTER"), std::string::npos) << fromFile.out;
  EXPECT_EQ(fromFile.out.find(root_.password()), std::string::npos);

  const CommandResult fromEnv = runTool({"kesh", "-c", env}, "", root_.dir(), root_.env());
  EXPECT_EQ(fromEnv.exitCode, 0) << fromEnv.err;
  EXPECT_EQ(fromEnv.out.find(root_.password()), std::string::npos);
  EXPECT_EQ(fromEnv.out.substr(0, fromEnv.out.find("\n==\n")).find("NUV_PASSWORD"),
            std::string::npos);

  // A background job signs on with the password it was handed on a pipe.
  const CommandResult job =
      as("INPUTTER", {"kesh", "-Jb", "-c", "SH -c 'env >JOB.ENV; cat /proc/$PPID/environ >>JOB.ENV'"});
  ASSERT_EQ(job.exitCode, 0) << job.err;
  const std::string file = root_.dir() + "/JOB.ENV";
  for (int i = 0; i < 600 && slurp(file).find("NUV_USER") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string seen = slurp(file);
  EXPECT_NE(seen.find("NUV_USER=INPUTTER"), std::string::npos) << seen;
  EXPECT_EQ(seen.find(root_.password()), std::string::npos);
}

TEST_F(ShellTools, APasswordFileWithoutEndIsRefused) {
  const CommandResult r =
      runTool({"nuv", "exec", "--password-file", "/dev/zero", "SELECT VOC"}, "", root_.dir());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("longer than"), std::string::npos) << r.err;
}

TEST_F(ShellTools, APasswordFileOthersMayReadIsRefused) {
  for (const fs::perms readable : {fs::perms::group_read, fs::perms::others_read}) {
    fs::permissions(passwordFile_, fs::perms::owner_read | fs::perms::owner_write | readable);
    const CommandResult r = as("INPUTTER", {"nuv", "exec", "SELECT VOC"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("can be read by other users"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(root_.password()), std::string::npos);
  }
  fs::permissions(passwordFile_, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(as("INPUTTER", {"nuv", "exec", "SELECT VOC"}).exitCode, 0);
}

// USER records grant rights: a change to one waits unauthorised until a user
// who neither input it nor is the user changed authorises it.
TEST_F(ShellTools, NoUserGrantsItselfRights) {
  const auto ofs = [&](const std::string& user, const std::string& request) {
    const CommandResult r = as(user, {"nuv", "ofs", request});
    EXPECT_EQ(r.exitCode, testsupport::ofsExitFor(r.out)) << r.err;
    return r.out;
  };
  const auto refused = [](const std::string& reply, const std::string& why) {
    return reply.find("/-1/NO,") != std::string::npos && reply.find(why) != std::string::npos;
  };
  const auto shellOpen = [&](const std::string& user) {
    return as(user, {"nuv", "exec", "SH -c \"id -un\""}).exitCode == 0;
  };
  const std::string grant = ",ATTRIBUTE:1:1=COMMAND.SHELL,";
  // Not one's own record, even with the authoriser waived ("//0").
  for (const std::string header : {"USER/I/PROCESS", "USER/I/PROCESS//0"}) {
    const std::string own = ofs("AUTHORISER", header + ",//,AUTHORISER" + grant);
    EXPECT_TRUE(refused(own, "OWN USER RECORD")) << own;
  }
  EXPECT_FALSE(shellOpen("AUTHORISER"));

  // Another user's record: the change waits, waived or not.
  const std::string input = ofs("INPUTTER", "USER/I/PROCESS//0,//,NORIGHTS" + grant);
  EXPECT_NE(input.find("RECORD.STATUS:1:1=INAU"), std::string::npos) << input;
  EXPECT_FALSE(shellOpen("NORIGHTS"));
  // Its inputter may not authorise it, and the user changed may not
  // authorise a change to their own record.
  EXPECT_TRUE(refused(ofs("INPUTTER", "USER/A/PROCESS,//,NORIGHTS,"), "DID NOT INPUT"));
  ofs("INPUTTER", "USER/I/PROCESS,//,AUTHORISER" + grant);
  EXPECT_TRUE(refused(ofs("AUTHORISER", "USER/A/PROCESS,//,AUTHORISER,"), "OWN USER RECORD"));
  EXPECT_FALSE(shellOpen("NORIGHTS"));
  EXPECT_FALSE(shellOpen("AUTHORISER"));

  // A different user authorises: the right counts at the next sign-on.
  const std::string authorised = ofs("AUTHORISER", "USER/A/PROCESS,//,NORIGHTS,");
  EXPECT_NE(authorised.find("AUTHORISER:1:1="), std::string::npos) << authorised;
  EXPECT_TRUE(shellOpen("NORIGHTS"));
}

}  // namespace
