// nuv oconv / iconv / fmt, as a user types them.
#include <gtest/gtest.h>

#include "run_command.h"

using testsupport::runTool;

namespace {

struct Case {
  std::vector<std::string> argv;
  std::string out;
};

TEST(ConversionCommands, PrintTheResult) {
  const Case cases[] = {
      {{"nuv", "oconv", "15745", "D"}, "08 FEB 2011\n"},
      {{"nuv", "oconv", "15745", "D2/"}, "02/08/11\n"},
      {{"nuv", "oconv", "50709", "MTHS"}, "02:05:09PM\n"},
      {{"nuv", "oconv", "-21", "D"}, "10 DEC 1967\n"},            // a value, not an option
      {{"nuv", "oconv", "15745^15746]0", "D/"}, "02/08/2011^02/09/2011]12/31/1967\n"},
      {{"nuv", "oconv", "--", "--raw", "MCU"}, "--RAW\n"},        // "--" ends the options
      {{"nuv", "oconv", "x", ""}, "x\n"},                         // no code, no conversion
      {{"nuv", "iconv", "08 FEB 2011", "D"}, "15745\n"},
      {{"nuv", "iconv", "02:05:09PM", "MTHS"}, "50709\n"},
      {{"nuv", "iconv", "-1.5", "MD2"}, "-150\n"},
      {{"nuv", "fmt", "7", "3'0'R"}, "007\n"},
      {{"nuv", "fmt", "-21", "5R"}, "  -21\n"},
      {{"nuv", "fmt", "0.5", "R0"}, "1\n"},
      {{"nuv", "fmt", "^^", "3R"}, "  ^^\n"},                     // a doubled ^ is the character
      {{"nuv", "fmt", "ABCDEFG", "5L"}, "ABCDE\xFB" "FG   \n"},
  };
  for (const auto& c : cases) {
    auto r = runTool(c.argv);
    std::string shown;
    for (const auto& a : c.argv) shown += a + " ";
    EXPECT_EQ(r.exitCode, 0) << shown << r.err;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, "") << shown;
  }
}

TEST(ConversionCommands, RawKeepsBytes) {
  auto r = runTool({"nuv", "oconv", "--raw", "15745\xFE^", "D"});
  EXPECT_EQ(r.exitCode, 1);  // "^" is not a day number when read raw
  r = runTool({"nuv", "oconv", "15745\xFE" "0", "D", "--raw"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "08 FEB 2011\xFE" "31 DEC 1967\n");
}

TEST(ConversionCommands, RefusedCodesMasksAndInputsFailWithAMessage) {
  struct Refusal { std::vector<std::string> argv; const char* message; };
  const Refusal cases[] = {
      {{"nuv", "oconv", "15745", "XYZ"}, "unknown conversion code \"XYZ\""},
      {{"nuv", "oconv", "15745^15746]x", "D"}, "cannot be converted"},
      {{"nuv", "iconv", "x", "QQ"}, "unknown conversion code \"QQ\""},
      {{"nuv", "iconv", "02/30/2011", "D/"}, "not valid input"},
      {{"nuv", "iconv", "25:00", "MT"}, "not valid input"},
      {{"nuv", "fmt", "x", "10Q"}, "invalid format mask \"10Q\""},
      {{"nuv", "fmt", "x", ""}, "invalid format mask"},
  };
  for (const auto& c : cases) {
    auto r = runTool(c.argv);
    EXPECT_EQ(r.exitCode, 1) << c.argv[1] << ' ' << c.argv[2];
    EXPECT_EQ(r.out, "") << c.argv[1] << ' ' << c.argv[2];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(ConversionCommands, UsageAndHelp) {
  for (const char* cmd : {"oconv", "iconv", "fmt"}) {
    auto help = runTool({"nuv", cmd, "--help"});
    EXPECT_EQ(help.exitCode, 0) << cmd;
    EXPECT_NE(help.out.find(std::string("usage: nuv ") + cmd), std::string::npos) << help.out;
    EXPECT_EQ(runTool({"nuv", cmd, "1"}).exitCode, 64) << cmd;
    EXPECT_EQ(runTool({"nuv", cmd, "1", "2", "3"}).exitCode, 64) << cmd;
  }
  auto codes = runTool({"nuv", "oconv", "-h"});
  EXPECT_NE(codes.out.find("MT[H][S]"), std::string::npos) << codes.out;
  auto list = runTool({"nuv", "--help"});
  for (const char* cmd : {"oconv", "iconv", "fmt"})
    EXPECT_NE(list.out.find(cmd), std::string::npos) << cmd;
}

}  // namespace
