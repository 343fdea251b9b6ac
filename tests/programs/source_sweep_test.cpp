// SOURCE.SWEEP run as `kesh PROGRAM`, as a user starts it, in a seeded root.
#include <filesystem>
#include <string>

#include "mv/files.h"
#include "run_command.h"
#include "temp_root.h"
#include "test_helpers.h"

namespace fs = std::filesystem;
using testsupport::runTool;
using testsupport::TempRoot;

namespace {

const char kHeader[] =
    "ENTER THE BP WHERE PROGRAMS RESIDE : ENTER THE STRING TO BE REPLACED : "
    "ENTER THE STRING TO REPLACE WITH :";

class SourceSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mv::createDirectoryFile("SRC.BP").ok());
    ASSERT_TRUE(mv::openFile("SRC.BP", bp_).ok());
  }
  void put(const std::string& id, const std::string& text) {
    ASSERT_TRUE(bp_.write(mv::Var(id), testsupport::marks(text)).ok());
  }
  std::string get(const std::string& id) {
    mv::Var rec;
    EXPECT_TRUE(bp_.read(mv::Var(id), rec).ok()) << id;
    return testsupport::readable(rec);
  }
  testsupport::CommandResult sweep(const std::string& answers) {
    return runTool({"kesh", SOURCE_SWEEP_LIBRARY}, answers, root_.dir(), root_.env());
  }
  // What the run printed after its dialogue, without the screen clearing.
  static std::string report(const std::string& out) {
    const auto at = out.find(kHeader);
    return at == std::string::npos ? out : out.substr(at + sizeof kHeader - 1);
  }

  TempRoot root_;
  mv::File bp_;
};

TEST_F(SourceSweep, ReportsEachChangedLineAndRewritesOnlyChangedRecords) {
  // Twelve lines, the first two empty, line 12 holding the text twice.
  put("PROG.A", "^^* header^A = 1^^^^^^^^X = OLD + OLD");
  put("PROG.B", "nothing to see^here  ");
  put("$PROG.A", "OLD");
  const auto untouchedBefore = fs::last_write_time(root_.dir() + "/SRC.BP/PROG.B");

  const auto r = sweep("SRC.BP\nOLD\nNEW\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string out = report(r.out);
  EXPECT_EQ(out.rfind("SELECT SRC.BP WITH @ID UNLIKE $...\n", 0), 0u) << r.out;
  EXPECT_NE(out.find("\n\n------ PROG.A ------\n\n0012 X = OLD + OLD ---> X = NEW + NEW\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n\n------ PROG.B ------\n\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("$PROG.A"), std::string::npos) << out;
  EXPECT_EQ(out.find("--->", out.find("PROG.B")), std::string::npos) << out;

  EXPECT_EQ(get("PROG.A"), "^^* header^A = 1^^^^^^^^X = NEW + NEW");
  EXPECT_EQ(get("PROG.B"), "nothing to see^here  ");
  EXPECT_EQ(get("$PROG.A"), "OLD");
  // Untouched bytes and untouched file: never rewritten.
  EXPECT_EQ(testsupport::slurp(root_.dir() + "/SRC.BP/PROG.B"), "nothing to see\nhere  \n");
  EXPECT_EQ(fs::last_write_time(root_.dir() + "/SRC.BP/PROG.B"), untouchedBefore);
}

TEST_F(SourceSweep, TheTestIsOnTheTrimmedLineTheChangeOnTheLineAsItStands) {
  put("P", "A  B^C D");
  // Two blanks never match a trimmed line.
  auto r = sweep("SRC.BP\n  \nX\n");
  EXPECT_EQ(report(r.out).find("--->"), std::string::npos) << r.out;
  EXPECT_EQ(get("P"), "A  B^C D");
  // "A B" matches the trimmed "A  B", is not found in the line itself, and
  // the report shows the line unchanged on both sides; nothing is written.
  r = sweep("SRC.BP\nA B\nZ\n");
  EXPECT_NE(report(r.out).find("0001 A  B ---> A  B\n"), std::string::npos) << r.out;
  EXPECT_EQ(get("P"), "A  B^C D");
}

TEST_F(SourceSweep, LineNumbersPastNineThousandNineHundredNinetyNineAreNotPadded) {
  std::string text;
  for (int i = 1; i < 10000; ++i) text += "x^";
  put("BIG", text + "OLD");
  const auto r = sweep("SRC.BP\nOLD\nNEW\n");
  EXPECT_NE(report(r.out).find("\n10000 OLD ---> NEW\n"), std::string::npos) << r.out.substr(0, 400);
}

TEST_F(SourceSweep, EmptyOrZeroAnswersAndFailuresStopBeforeAnyRecordIsTouched) {
  put("P", "OLD");
  struct Case {
    std::string answers, outHas;
  };
  const Case cases[] = {
      {"\n", ""},
      {"0\n", ""},
      {"SRC.BP\n0\n", ""},
      {"SRC.BP\nOLD\n0\n", ""},
      {"SRC.BP\nOLD\n\n", ""},
      {"NO.SUCH.FILE\n", "*** UNABLE TO OPEN NO.SUCH.FILE ***\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    const auto r = sweep(c.answers);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("SELECT"), std::string::npos) << r.out;
    if (!c.outHas.empty()) {
      EXPECT_NE(r.out.find(c.outHas), std::string::npos) << r.out;
    }
    EXPECT_EQ(get("P"), "OLD");
  }
  // Only "$" records: nothing selected.
  ASSERT_TRUE(bp_.remove(mv::Var("P")).ok());
  put("$P", "OLD");
  const auto r = sweep("SRC.BP\nOLD\nNEW\n");
  EXPECT_NE(report(r.out).find("*** NO RECORDS SELECTED ***\n"), std::string::npos) << r.out;
}

}  // namespace
