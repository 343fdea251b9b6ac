// nuv ofs as a newcomer runs it: on a root made by nuv init.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "init_root.h"
#include "run_command.h"

using testsupport::runTool;

namespace {

class OfsCommand : public testsupport::InitRootSuite<OfsCommand> {
 protected:
  static testsupport::CommandResult ofs(std::vector<std::string> args, const std::string& in = "",
                                        const std::string& user = "") {
    std::vector<std::string> argv{"nuv", "ofs", "--account", root_, "--password-file", passwordFile_};
    if (!user.empty()) argv.insert(argv.end(), {"--user", user});
    argv.insert(argv.end(), args.begin(), args.end());
    return runTool(argv, in);
  }
  // Replies with their message ids written "M".
  static std::string plain(const std::string& out) {
    return std::regex_replace(out, std::regex("/NUV\\.OUTSIDE\\.[0-9]+\\.[0-9]+/"), "/M/");
  }
};

// A script reads the outcome from the exit status: 0 only when every
// request was accepted, 3 when any reply refuses; every reply is printed.
TEST_F(OfsCommand, PrintsEveryReplyAndExitsThreeWhenAnyIsRefused) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* in;
    const char* out;  // with message ids written "M"; "" not compared
    int exit;
  } rows[] = {
      {"refusals", {"NO.SUCH.APP/I/PROCESS,,R1,", "no header at all"}, "",
       "R1/M/-1/NO,APPLICATION NO.SUCH.APP MISSING\n/M/-1/NO,HEADER MISSING\n", 3},
      {"refusals from standard input", {"-"}, "NO.SUCH.APP/I/PROCESS,,R1,\r\n\nAPP/B/PROCESS,,R2,\n",
       "R1/M/-1/NO,APPLICATION NO.SUCH.APP MISSING\nR2/M/-1/NO,FUNCTION B NOT ALLOWED\n", 3},
      // Another user named in the request needs that user's password.
      {"a security violation", {"NO.SUCH.APP/I/PROCESS,AUTHORISER//,R1,"}, "", "SECURITY VIOLATION\n", 3},
      {"an accepted request", {"HOST.TEST/I/PROCESS,//,EXIT0,NAME=x,"}, "", "", 0},
      {"one refusal among accepted requests", {"-"},
       "HOST.TEST/I/PROCESS,//,EXIT1,NAME=x,\nNO.SUCH.APP/I/PROCESS,,R1,\nHOST.TEST/I/PROCESS,//,EXIT2,NAME=y,\n", "", 3},
      {"accepted requests only", {"-"}, "HOST.TEST/I/PROCESS,//,EXIT3,NAME=x,\nHOST.TEST/I/PROCESS,//,EXIT4,NAME=y,\n",
       "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = ofs(row.args, row.in);
    EXPECT_EQ(r.exitCode, row.exit) << r.out << r.err;
    if (*row.out) {
      EXPECT_EQ(plain(r.out), row.out);
    }
  }
  auto other = ofs({"--source", "NO.SUCH.SOURCE", "NO.SUCH.APP/I/PROCESS,,R1,"});
  EXPECT_EQ(other.exitCode, 3);
  EXPECT_NE(other.out.find("/-1/NO,OFS.SOURCE RECORD MISSING"), std::string::npos) << other.out;
}

// Standard input is read a bounded line at a time: a line past the limit
// is refused unsent and the next one goes on; a CR before the line end
// belongs to the line end and never reaches a reply.
TEST_F(OfsCommand, ALineLongerThanTheLimitIsRefusedAndTheRestGoesOn) {
  const std::string in = std::string(16777217, 'x') + "\nHOST.TEST/I/PROCESS,//,LIM1,NAME=x,\r\n" +
                         std::string(16777217, 'y');
  auto r = ofs({"-"}, in);
  EXPECT_EQ(r.exitCode, 3) << r.err;
  const std::string out = plain(r.out);
  EXPECT_EQ(out.rfind("//-1/NO,REQUEST LONGER THAN 16777216 BYTES\nLIM1/M/1,NAME:1:1=x,", 0), 0u) << out.substr(0, 200);
  EXPECT_NE(out.find("\n//-1/NO,REQUEST LONGER THAN 16777216 BYTES\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('\r'), std::string::npos);
}

// A token names a value or sub-value only where its field has them; a
// position past the limit is refused before anything is placed, and one at
// the limit costs no more than its length.
TEST_F(OfsCommand, APositionTheFieldLacksIsRefusedOnThatField) {
  const struct {
    const char* request;
    const char* reply;  // with its message id written "M"; a start when it ends in ","
  } rows[] = {
      {"HOST.TEST/I/PROCESS,//,POS1,NAME:2=x,", "POS1/M/-1/NO,NAME:2:1=NO SUCH VALUE OR SUB-VALUE IN THE FIELD"},
      {"HOST.TEST/I/PROCESS,//,POS2,NAME:1:2=x,", "POS2/M/-1/NO,NAME:1:2=NO SUCH VALUE OR SUB-VALUE IN THE FIELD"},
      {"HOST.TEST/I/PROCESS,//,POS3,NAME=x,ITEM:2:2=y,",
       "POS3/M/-1/NO,ITEM:2:2=NO SUCH VALUE OR SUB-VALUE IN THE FIELD"},
      {"HOST.TEST/I/PROCESS,//,POS4,NAME=x,ITEM:2=y,LINE.VALUE:1:2=z,", "POS4/M/1,"},
      {"HOST.TEST/I/PROCESS,//,POS5,NAME=x,ITEM:100000=y,", "POS5/M/-1/NO,INVALID POSITION IN TOKEN ITEM:100000"},
      {"BATCH/I/PROCESS,//,POS6,JOB.NAME:99999=X,DATA:99999:99999=y,", "POS6/M/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.request);
    const std::string reply = plain(ofs({row.request}).out);
    EXPECT_EQ(reply.rfind(row.reply, 0), 0u) << reply.substr(0, 300);
  }
}

TEST_F(OfsCommand, FailsOnlyWhenTheToolCannotWork) {
  const std::string wrong = base_ + "/wrong";
  std::ofstream(wrong) << password_ << "x\n";
  ::chmod(wrong.c_str(), 0600);
  auto r = runTool({"nuv", "ofs", "--account", root_, "--password-file", wrong, "A/I/PROCESS,,X,"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find(password_), std::string::npos);
  EXPECT_EQ(ofs({}).exitCode, 64);
  EXPECT_EQ(ofs({"--bogus", "A/I/PROCESS,,X,"}).exitCode, 64);
  EXPECT_EQ(runTool({"nuv", "ofs", "--account", base_ + "/nowhere", "--password-file",
                     passwordFile_, "A/I/PROCESS,,X,"})
                .exitCode,
            1);
}

// What the README shows a newcomer: input a record, have another user
// authorise it, look at it.
TEST_F(OfsCommand, InputsAndAuthorisesARecordAsTheReadmeShows) {
  auto input = ofs({"HOST.TEST/I/PROCESS,//,CUST1,NAME=First customer,CATEGORY=A,ITEM:2=second"});
  EXPECT_EQ(input.exitCode, 0) << input.err;
  EXPECT_TRUE(std::regex_match(
      plain(input.out),
      std::regex("CUST1/M/1,NAME:1:1=First customer,CATEGORY:1:1=A,ITEM:2:1=second,"
                 "RECORD.STATUS:1:1=INAU,CURR.NO:1:1=1,INPUTTER:1:1=[0-9]+_INPUTTER,"
                 "DATE.TIME:1:1=[0-9]{10},CO.CODE:1:1=GB0010001\n")))
      << input.out;

  // The inputter may not name another user without that user's password;
  // signed on as the authoriser, the request needs no user part.
  auto borrowed = ofs({"HOST.TEST/A/PROCESS,AUTHORISER//,CUST1,"});
  EXPECT_EQ(borrowed.out, "SECURITY VIOLATION\n");
  auto authorise = ofs({"HOST.TEST/A/PROCESS,//,CUST1,"}, "", "AUTHORISER");
  EXPECT_EQ(authorise.exitCode, 0) << authorise.err;
  EXPECT_NE(authorise.out.find("AUTHORISER:1:1="), std::string::npos) << authorise.out;
  EXPECT_EQ(authorise.out.find("RECORD.STATUS"), std::string::npos) << authorise.out;

  auto see = ofs({"-"}, "HOST.TEST/S/PROCESS,//,CUST1\nHOST.TEST/S/PROCESS,//,NOBODY\n");
  EXPECT_EQ(see.exitCode, 3) << see.err;
  EXPECT_EQ(plain(see.out).substr(0, 34), "CUST1/M/1,NAME:1:1=First customer,") << see.out;
  EXPECT_NE(see.out.find("\nNOBODY/"), std::string::npos) << see.out;
  EXPECT_EQ(see.out.find(password_), std::string::npos);
  EXPECT_EQ(see.err.find(password_), std::string::npos);
}

// --fields prints a reply for reading: each field named, its values under
// it; a field the reply gives by number is named from the application.
TEST_F(OfsCommand, FieldsPrintsEachFieldNamedWithItsValues) {
  auto r = ofs({"--fields", "HOST.TEST/I/PROCESS,//,CUST2,NAME=Second customer,CATEGORY=A,ITEM:1=a,ITEM:2=b,"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string head = "CUST2/M/1\n  NAME\n    1:1 Second customer\n  CATEGORY\n    1:1 A\n"
                           "  ITEM\n    1:1 a\n    2:1 b\n  RECORD.STATUS\n    1:1 INAU\n";
  EXPECT_EQ(plain(r.out).substr(0, head.size()), head) << r.out;

  // A reply names a field by number where the application's
  // STANDARD.SELECTION record does not name it: here one naming none.
  const auto unnamed = nuv("call", {"--raw", "F.WRITE", "F.STANDARD.SELECTION", "EB.OFS.AUTO.FUNCTION", "NONE"});
  ASSERT_EQ(unnamed.exitCode, 0) << unnamed.out << unnamed.err;
  const std::string definition =
      ",APPL.VERSION:1:1=HOST.TEST,OFS.ACTION:1:1=PROCESS,OFS.FUNCTION:1:1=I,OFS.FIELDS:1:1=NAME,"
      "OFS.FIELD.VALUES:1:1=X,OFS.USER=INPUTTER,RUN.NOW=YES,OFS.SOURCE.ID=OFS.AUTO.FUNCTION,";
  auto f = ofs({"--fields", "EB.OFS.AUTO.FUNCTION/I/PROCESS,//,DEF9" + definition});
  EXPECT_EQ(f.exitCode, 0) << f.err;
  EXPECT_TRUE(std::regex_search(f.out, std::regex("\n  RECORD.STATUS \\([0-9]+\\)\n    1:1 INAU\n"))) << f.out;
  EXPECT_TRUE(std::regex_search(f.out, std::regex("\n  CURR.NO \\([0-9]+\\)\n    1:1 1\n"))) << f.out;
  // Without --fields the reply's tokens stay as callers cut them.
  auto tokens = ofs({"EB.OFS.AUTO.FUNCTION/I/PROCESS,//,DEF8" + definition});
  EXPECT_TRUE(std::regex_search(tokens.out, std::regex(",[0-9]+:1:1=INAU,"))) << tokens.out;

  // A refusal's text is a token without a value.
  EXPECT_EQ(plain(ofs({"--fields", "no header at all"}).out), "/M/-1/NO\n  HEADER MISSING\n");
  EXPECT_EQ(ofs({"--fields", "--source", "S", "--drain"}).exitCode, 64);
}

}  // namespace
