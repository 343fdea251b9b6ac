// `nuv enquiry` on a root made by `nuv init`: the seeded MAINLINE.OUTPUT
// after a run through `nuv ofs`, and the errors that stop an enquiry, each
// with its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "init_root.h"
#include "run_command.h"

namespace {

class EnquiryCommand : public testsupport::InitRootSuite<EnquiryCommand> {};

TEST_F(EnquiryCommand, MainlineOutputShowsEachRunAfterItsRecordIsVerified) {
  const auto input = nuv("ofs", {"MAINLINE.CONTROL/I/PROCESS,//,MAINLINE.DEMO,PROMPT.TYPE:1=INP,PROMPT:1:1=Name,"
                                 "PROMPT.TYPE:2=INP,PROMPT:2:1=Greeting,FOR.COMPANY:1=GB0010001,"
                                 "FOR.COMPANY:2=GB0010002,"});
  ASSERT_EQ(input.exitCode, 0) << input.out << input.err;
  const auto run = nuv("ofs", {"MAINLINE.CONTROL/V/PROCESS,//,MAINLINE.DEMO,USER.REPLY:1=ANNA,USER.REPLY:2=HI,"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // Nobody is at a terminal here: the enquiry the run asks for shows nowhere.
  EXPECT_EQ(run.out.find("MAINLINE OUTPUT"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("MAINLINE OUTPUT"), std::string::npos) << run.err;

  const auto shown = nuv("enquiry", {"MAINLINE.OUTPUT", "@ID", "EQ", "MAINLINE.DEMO"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out.rfind("MAINLINE OUTPUT\nROUTINE", 0), 0u) << shown.out;
  // One run in each company, each greeting on the line its run starts.
  const std::size_t first = shown.out.find("\nMAINLINE.DEMO  ");
  ASSERT_NE(first, std::string::npos) << shown.out;
  const std::size_t bnk = shown.out.find("HI ANNA FROM BNK (GB0010001)");
  const std::size_t br2 = shown.out.find("HI ANNA FROM BR2 (GB0010002)");
  EXPECT_EQ(shown.out.find('\n', first + 1), shown.out.find('\n', bnk)) << shown.out;
  EXPECT_NE(br2, std::string::npos) << shown.out;

  const auto none = nuv("enquiry", {"MAINLINE.OUTPUT", "@ID", "EQ", "NO.SUCH.ROUTINE"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_NE(none.out.find("\nNO RECORDS SELECTED\n"), std::string::npos) << none.out;
}

TEST_F(EnquiryCommand, AnEnquiryThatCannotRunSaysWhyAndFails) {
  const struct {
    std::vector<std::string> args;
    const char* user;
    int exitCode;
    const char* error;
  } rows[] = {
      {{"NO.SUCH.ENQUIRY"}, "", 2, "nuv enquiry: ENQUIRY NO.SUCH.ENQUIRY NOT FOUND"},
      {{"MAINLINE.OUTPUT", "@ID", "EQ"}, "", 64, "A SELECTION IS FIELD OPERAND VALUE"},
      {{"MAINLINE.OUTPUT", "@ID", "IS", "X"}, "", 64, "OPERAND IS NOT ONE OF EQ NE GT GE LT LE"},
      {{"MAINLINE.OUTPUT", "COLOUR", "EQ", "X"}, "", 2,
       "nuv enquiry: COLOUR IS NOT A FIELD OF MAINLINE.CONTROL"},
      {{"BUILD.CONTROL.RESULTS"}, "NORIGHTS", 2, "nuv enquiry: SECURITY VIOLATION"},
      {{}, "", 64, "give the name of an enquiry"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.error);
    const auto result = nuv("enquiry", r.args, r.user);
    EXPECT_EQ(result.exitCode, r.exitCode) << result.out << result.err;
    EXPECT_NE(result.err.find(r.error), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
