// A MAINLINE.CONTROL record as a newcomer uses it, through `nuv ofs` on a
// root made by `nuv init`: input with its prompts and companies, then
// verified with the replies, which runs MAINLINE.DEMO in both companies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "init_root.h"
#include "run_command.h"

namespace {

class MainlineCommand : public testsupport::InitRootSuite<MainlineCommand> {
 protected:
  static testsupport::CommandResult ofs(const std::string& request, const std::string& user = "") {
    std::vector<std::string> args;
    if (!user.empty()) args = {"--user", user};
    args.push_back(request);
    return nuv("ofs", args);
  }
  static bool accepted(const testsupport::CommandResult& r) {
    return r.exitCode == 0 && r.out.find("/1,") != std::string::npos;
  }
  static long count(const std::string& text, const std::string& what) {
    long n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(MainlineCommand, InputThenVerifyRunsTheRoutineInEachCompany) {
  const auto input = ofs(
      "MAINLINE.CONTROL/I/PROCESS,//,MAINLINE.DEMO,PROMPT.TYPE:1=INP,PROMPT:1:1=Name,PROMPT.TYPE:2=INP,"
      "PROMPT:2:1=Greeting,FOR.COMPANY:1=GB0010001,FOR.COMPANY:2=GB0010002,");
  ASSERT_TRUE(accepted(input)) << input.out << input.err;
  // Written authorised at once: the description is the routine's title.
  EXPECT_NE(input.out.find("DESCRIPTION:1:1=GREETS IN EACH COMPANY"), std::string::npos) << input.out;
  EXPECT_FALSE(accepted(ofs("MAINLINE.CONTROL/A/PROCESS,//,MAINLINE.DEMO,", "AUTHORISER")));
  // Replies belong to the verify.
  EXPECT_FALSE(accepted(ofs("MAINLINE.CONTROL/I/PROCESS,//,MAINLINE.DEMO,USER.REPLY:1=X,")));

  const auto run = ofs("MAINLINE.CONTROL/V/PROCESS,//,MAINLINE.DEMO,USER.REPLY:1=ANNA,USER.REPLY:2=HI,");
  ASSERT_TRUE(accepted(run)) << run.out << run.err;
  EXPECT_NE(run.out.find("HI ANNA FROM BNK (GB0010001)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("HI ANNA FROM BR2 (GB0010002)"), std::string::npos) << run.out;
  EXPECT_EQ(count(run.out, "RUN.DATE:"), 2) << run.out;
  EXPECT_EQ(count(run.out, "RUN.TIME:"), 2) << run.out;

  // Verified again with nothing changed, it runs at once; a request that
  // only validates runs nothing.
  const auto again = ofs("MAINLINE.CONTROL/V/PROCESS,//,MAINLINE.DEMO,", "AUTHORISER");
  ASSERT_TRUE(accepted(again)) << again.out << again.err;
  EXPECT_EQ(count(again.out, "RUN.DATE:"), 4) << again.out;
  const auto validated = ofs("MAINLINE.CONTROL/V/VALIDATE,//,MAINLINE.DEMO,");
  ASSERT_TRUE(accepted(validated)) << validated.out << validated.err;
  const auto shown = ofs("MAINLINE.CONTROL/S/PROCESS,//,MAINLINE.DEMO,");
  EXPECT_EQ(count(shown.out, "RUN.DATE:"), 4) << shown.out;
  EXPECT_EQ(count(shown.out, "HI ANNA FROM BR2"), 2) << shown.out;
}

// What a user with rights to the application but without the command shell
// tried: a routine run by the id, and a log file that reads the machine's or
// the host's files. Each is refused and nothing is written.
TEST_F(MainlineCommand, NoRoutineOrLogFileBeyondTheUsersReach) {
  const auto input = ofs(
      "MAINLINE.CONTROL/I/PROCESS,//,GSEARCH-ALL,DESCRIPTION=Search,PROMPT.TYPE:1=INP,PROMPT:1:1=Text,"
      "FOR.COMPANY:1=GB0010001,",
      "AUTHORISER");
  EXPECT_FALSE(accepted(input)) << input.out;
  EXPECT_NE(input.out.find("GSEARCH RUNS ONLY FOR A USER WITH COMMAND.SHELL"), std::string::npos) << input.out;
  const auto verify = ofs("MAINLINE.CONTROL/V/PROCESS,//,GSEARCH-ALL,USER.REPLY:1=X,", "AUTHORISER");
  EXPECT_FALSE(accepted(verify)) << verify.out;
  EXPECT_NE(verify.out.find("GSEARCH RUNS ONLY FOR A USER WITH COMMAND.SHELL"), std::string::npos) << verify.out;
  EXPECT_EQ(ofs("MAINLINE.CONTROL/S/PROCESS,//,GSEARCH-ALL,").out.find("RUN.DATE"), std::string::npos);

  const struct {
    const char* logFile;
    const char* error;  // a reply writes "/" as "-"
  } refusedLogs[] = {
      {"/etc", "\"-etc\" - A PATH IS NOT ALLOWED"},
      {"../../outside", "\"..-..-outside\" - A PATH IS NOT ALLOWED"},
      {"F.USER", "\"F.USER\" - A FILE THE HOST NEEDS TO SIGN ON AND RUN IS NOT ALLOWED"},
  };
  for (const auto& c : refusedLogs) {
    const auto refused = ofs(std::string("MAINLINE.CONTROL/I/PROCESS,//,MAINLINE.DEMO-LOG,PROMPT.TYPE:1=INP,"
                                         "PROMPT:1:1=Name,FOR.COMPANY:1=GB0010001,LOG.FILE=") +
                                 c.logFile + ",LOG.FILE.ID=passwd,",
                             "AUTHORISER");
    EXPECT_FALSE(accepted(refused)) << refused.out;
    EXPECT_NE(refused.out.find(std::string("LOG.FILE:1:1=") + c.error), std::string::npos) << refused.out;
  }
  const auto shown = ofs("MAINLINE.CONTROL/S/PROCESS,//,MAINLINE.DEMO-LOG,");
  EXPECT_NE(shown.out.find("RECORD NOT FOUND"), std::string::npos) << shown.out;
}

// LOG.FILE and CHECK.FILE open only files whose place, through the VOC and
// links, lies inside the installation; CHECK.FILE may name host files but
// not the users' ones. Judged at input, and again at the run for a name
// that leads out only later (a VOC pointer or link that arrived after).
TEST_F(MainlineCommand, LogAndCheckFilesStayInsideTheInstallation) {
  namespace fs = std::filesystem;
  const fs::path outside = fs::path(base_) / "outside2";
  fs::create_directory(outside);
  std::ofstream(outside / "secret") << "TOP SECRET\n";
  const fs::path acct = fs::path(root_) / "acct";
  ASSERT_EQ(nuv("call", {"F.WRITE", "VOC", "OUT2", "F^" + outside.string() + "^"}).exitCode, 0);
  fs::create_directory_symlink(outside, acct / "LINK.OUT");
  const std::string head = "MAINLINE.CONTROL/I/PROCESS,//,MAINLINE.DEMO-OUT,PROMPT.TYPE:1=INP,PROMPT:1:1=Name,"
                           "FOR.COMPANY:1=GB0010001,";
  const std::string outsideText = " - A FILE OUTSIDE THE INSTALLATION IS NOT ALLOWED";
  const std::string usersText = " - THE USER FILES AND THE PRIVATE STORE ARE NOT ALLOWED";
  const struct {
    std::string fields, error;  // error "" when accepted
  } rows[] = {
      {"LOG.FILE=OUT2,LOG.FILE.ID=secret,", "LOG.FILE:1:1=\"OUT2\"" + outsideText},
      {"LOG.FILE=LINK.OUT,LOG.FILE.ID=secret,", "LOG.FILE:1:1=\"LINK.OUT\"" + outsideText},
      {"CHECK.FILE:1=OUT2,", "CHECK.FILE:1:1=\"OUT2\"" + outsideText},
      {"CHECK.FILE:1=USER,", "CHECK.FILE:1:1=\"USER\"" + usersText},
      {"CHECK.FILE:1=F.USER.SIGN.ON.NAME,", "CHECK.FILE:1:1=\"F.USER.SIGN.ON.NAME\"" + usersText},
      {"CHECK.FILE:1=COMPANY,", ""},
      {"CHECK.FILE:1=VOC,", ""},
  };
  for (const auto& row : rows) {
    const auto r = ofs(head + row.fields, "AUTHORISER");
    if (row.error.empty()) {
      EXPECT_TRUE(accepted(r)) << row.fields << ": " << r.out << r.err;
    } else {
      EXPECT_FALSE(accepted(r)) << row.fields << ": " << r.out;
      EXPECT_NE(r.out.find(row.error), std::string::npos) << row.fields << ": " << r.out;
    }
  }

  // A log file of the account is read into OUTPUT as before.
  std::ofstream(acct / "&SAVEDLISTS&" / "DEMO.LOG") << "LOGGED LINE\n";
  ASSERT_TRUE(accepted(ofs(head + "LOG.FILE=&SAVEDLISTS&,LOG.FILE.ID=DEMO.LOG,CHECK.FILE:1=,", "AUTHORISER")));
  auto run = ofs("MAINLINE.CONTROL/V/PROCESS,//,MAINLINE.DEMO-OUT,USER.REPLY:1=ANNA,", "AUTHORISER");
  ASSERT_TRUE(accepted(run)) << run.out << run.err;
  EXPECT_NE(run.out.find("LOGGED LINE"), std::string::npos) << run.out;

  // Names that lead out only after the input: refused at the run.
  fs::create_directory(acct / "LATER.DIR");
  std::ofstream(acct / "LATER.DIR" / "secret") << "INSIDE\n";
  fs::create_directory_symlink("LATER.DIR", acct / "LATER");
  ASSERT_TRUE(accepted(ofs(head + "LOG.FILE=LATER,LOG.FILE.ID=secret,", "AUTHORISER")));
  fs::remove(acct / "LATER");
  fs::create_directory_symlink(outside, acct / "LATER");
  run = ofs("MAINLINE.CONTROL/V/PROCESS,//,MAINLINE.DEMO-OUT,USER.REPLY:1=ANNA,", "AUTHORISER");
  EXPECT_NE(run.out.find("\"LATER\"" + outsideText), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("TOP SECRET"), std::string::npos) << run.out;

  fs::remove(acct / "LATER");
  fs::create_directory_symlink("LATER.DIR", acct / "LATER");
  ASSERT_TRUE(accepted(ofs(head + "LOG.FILE=,LOG.FILE.ID=,CHECK.FILE:1=LATER,", "AUTHORISER")));
  fs::remove(acct / "LATER");
  fs::create_directory_symlink(outside, acct / "LATER");
  run = ofs("MAINLINE.CONTROL/V/PROCESS,//,MAINLINE.DEMO-OUT,USER.REPLY:1=secret,", "AUTHORISER");
  EXPECT_FALSE(accepted(run)) << run.out;
  EXPECT_NE(run.out.find("\"LATER\"" + outsideText), std::string::npos) << run.out;
}

// A routine that asks beyond its replies ends the run instead of asking for
// ever: GSEARCH starts over at its file prompt after a file it cannot open,
// and after paging a report. A routine that asks only a few questions too
// many still gets "" for them.
TEST_F(MainlineCommand, ARoutineThatKeepsAskingEndsWhenItsInputRunsOut) {
  const auto input = ofs(
      "MAINLINE.CONTROL/I/PROCESS,//,GSEARCH-LOOP,DESCRIPTION=Search,PROMPT.TYPE:1=INP,PROMPT:1:1=File,"
      "PROMPT.TYPE:2=INP,PROMPT:2:1=Text,FOR.COMPANY:1=GB0010001,");
  ASSERT_TRUE(accepted(input)) << input.out << input.err;
  for (const char* replies : {"USER.REPLY:1=A,", "USER.REPLY:1=VOC,USER.REPLY:2=GSEARCH,"}) {
    SCOPED_TRACE(replies);
    // A run that never ends is stopped by the time limit, and fails here.
    const auto run = testsupport::runTool({"/usr/bin/timeout", "60", std::string(NUV_BIN_DIR) + "/nuv", "ofs",
                                           "--account", root_, "--password-file", passwordFile_,
                                           std::string("MAINLINE.CONTROL/V/PROCESS,//,GSEARCH-LOOP,") + replies});
    EXPECT_NE(run.exitCode, 124) << "the run did not end";
    EXPECT_FALSE(accepted(run)) << run.out;
    EXPECT_NE(run.out.find("NO MORE INPUT"), std::string::npos) << run.out << run.err;
  }

  const auto demo = ofs(
      "MAINLINE.CONTROL/I/PROCESS,//,MAINLINE.DEMO-ONE,PROMPT.TYPE:1=INP,PROMPT:1:1=Name,PROMPT.TYPE:2=INP,"
      "PROMPT:2:1=Greeting,FOR.COMPANY:1=GB0010001,");
  ASSERT_TRUE(accepted(demo)) << demo.out << demo.err;
  const auto oneReply = ofs("MAINLINE.CONTROL/V/PROCESS,//,MAINLINE.DEMO-ONE,USER.REPLY:1=ANNA,");
  ASSERT_TRUE(accepted(oneReply)) << oneReply.out << oneReply.err;
  EXPECT_NE(oneReply.out.find("ANNA FROM BNK (GB0010001)"), std::string::npos) << oneReply.out;
}

}  // namespace
