// BCON.OPEN.FLAT.FILE: what the operator's answers leave in COMI, and what
// is shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/prompts.h"
#include "package_fixture.h"

using packagetest::readable;
using mv::Var;

namespace {

class ReportViewer : public packagetest::PackageTest {
 protected:
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    mv::File hold;
    ASSERT_TRUE(mv::openFile("&HOLD&", hold).ok());
    ASSERT_TRUE(hold.write(Var("PKG_REPORT_1"), packagetest::marks("COMPILED A^COMPILED B")).ok());
    ASSERT_TRUE(hold.write(Var("$HIDDEN"), Var("X")).ok());
  }
  std::string view(const std::vector<std::string>& answers) {
    for (const auto& a : answers) terminal_->answer(a);
    H().COMI = Var("LEFT");
    call("BCON.OPEN.FLAT.FILE");
    EXPECT_EQ(terminal_->pendingAnswers(), 0u);
    return readable(H().COMI);
  }
};

TEST_F(ReportViewer, AnswersAndWhatComesBack) {
  const std::string back = H().C_U.str();
  // The hold file by default; "$" ids are not listed, so entry 1 is the
  // report, whose "_" survive the list. The record is paged until left.
  EXPECT_EQ(view({"", "", "1", back}), "PKG_REPORT_1");
  EXPECT_NE(terminal_->transcript().find("COMPILED B"), std::string::npos);
  EXPECT_EQ(terminal_->transcript().find("$HIDDEN"), std::string::npos);
  // A typed record that does not exist shows nothing and is still returned.
  terminal_->clearTranscript();
  EXPECT_EQ(view({"&HOLD&", "NO.SUCH.REPORT"}), "NO.SUCH.REPORT");
  EXPECT_EQ(terminal_->transcript().find("RECORD ID"), std::string::npos);
  // Leaving at either prompt.
  EXPECT_EQ(view({back}), readable(H().C_U));
  EXPECT_EQ(view({"", back}), readable(H().C_U));
  // A file without records to list.
  ASSERT_TRUE(mv::createDirectoryFile("EMPTY.DIR").ok());
  EXPECT_EQ(view({"EMPTY.DIR", ""}), "");
  // A file that does not open: a remark, the record name kept.
  EXPECT_EQ(view({"NO.SUCH.FILE", "R1"}), "R1");
  // A name that would add words to the query never reaches it.
  host::clearUiEvents();
  EXPECT_EQ(view({"&HOLD&\""}), "");
  EXPECT_TRUE(host::uiEvents("DISPLAY.MESSAGE").empty());
}

// The GUI client's list begins with "-CANCEL-", which chooses nothing; a
// choice goes to the client's report view.
TEST_F(ReportViewer, TheGuiClientCanCancel) {
  H().TTYPE = Var("GUI");
  EXPECT_EQ(view({"", "", "-CANCEL-"}), "");
  host::clearUiEvents();
  EXPECT_EQ(view({"", "PKG_REPORT_1"}), "PKG_REPORT_1");
  const auto shown = host::uiEvents("REPORT.VIEW");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].args.at(0), Var("&HOLD&"));
}

}  // namespace
