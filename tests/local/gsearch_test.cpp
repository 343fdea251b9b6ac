// GSEARCH at a classic terminal and for the desktop client.
#include <filesystem>
#include <fstream>
#include <string>

#include "host/prompts.h"
#include "host/session.h"
#include "local_fixture.h"
#include "mv/clock.h"
#include "mv/files.h"

namespace {

using localtest::marks;

// Marks written ^ ] \\ as plain text.
std::string mk(const char* s) { return marks(s).str(); }

// The answer that leaves a prompt or the paged report.
const std::string kQuit = host::kControlQuit;
// 08 FEB 2010 at 01:02:03
const std::string kReportSuffix = "-02082010-010203";

class GsearchTest : public localtest::LocalTest {
 protected:
  void SetUp() override {
    LocalTest::SetUp();
    // Fixes the clock so every report id ends in kReportSuffix; 3723 seconds is 1*3600 + 2*60 + 3,
    // the 010203 of the suffix.
    mv::useFixedClock(15380, 3723);
  }
  // A directory file of the account, its records written as plain files
  // (one line per field).
  static void sourceFile(const std::string& name, std::initializer_list<std::pair<std::string, std::string>> recs) {
    // An ASSERT here only leaves this helper; the calling test goes on.
    ASSERT_TRUE(mv::createDirectoryFile(name).ok());
    for (const auto& [id, text] : recs) writeSource(name, id, text);
  }
  static void writeSource(const std::string& name, const std::string& id, const std::string& text) {
    // Writes straight to disk under the account, bypassing the file layer, so ids such as "$P3"
    // can be seeded as they are.
    std::ofstream(mv::accountPath(name + "/" + id)) << text;
  }
  static mv::Var report(const std::string& file, bool* found = nullptr) {
    return read("&SAVEDLISTS&", "GSEARCH-" + file + kReportSuffix, found);
  }
  // Leaves out messages with an empty text, such as the last one of a desktop run, so only the
  // percentages shown remain.
  static std::vector<host::UiEvent> progressMessages() {
    std::vector<host::UiEvent> out;
    for (const auto& e : host::uiEvents("DISPLAY.MESSAGE"))
      if (!e.args[0].empty()) out.push_back(e);
    return out;
  }
};

TEST_F(GsearchTest, ClassicTerminalStartsOverUntilQuitAndKeepsItsReport) {
  sourceFile("SRCH.BP", {{"P1", "X\nCALL OLD.GREET\nY\n"}, {"P2", "nothing\n"}, {"$P3", "OLD.GREET\n"},
                         {"OLD.NAMED", "z\n"}});
  // Each answer is consumed in order; any left over would show that a prompt was skipped.
  terminal_->answers({
      "0",             // no file: start over
      "NO.SUCH.FILE",  // cannot be opened: start over
      "A/B",           // refused before anything runs
      "SRCH.BP", "00", kQuit,  // no string: asked again; quit: back to the file prompt
      "SRCH.BP", "OLD",
      kQuit,  // leaves the paged report
      kQuit,  // leaves the tool
  });
  call("GSEARCH");
  EXPECT_EQ(terminal_->pendingAnswers(), 0u);
  const std::string out = terminal_->transcript();
  EXPECT_NE(out.find("Unable to Open NO.SUCH.FILE"), std::string::npos) << out;
  EXPECT_NE(out.find("Not a usable file name: A/B"), std::string::npos) << out;
  EXPECT_NE(out.find("1 Record(s) Found"), std::string::npos) << out;
  // The report's title is drawn in reverse video.
  EXPECT_NE(out.find("\x1B[7mDisplaying SEARCH Results from &SAVEDLISTS&>GSEARCH-SRCH.BP" + kReportSuffix + "\x1B[27m"),
            std::string::npos);
  EXPECT_NE(out.find("0002:CALL OLD.GREET"), std::string::npos) << "the report is paged";
  EXPECT_NE(out.find("100%"), std::string::npos) << "progress is drawn";
  // SRCH.BP opened on both tries; only the missing file failed.
  EXPECT_EQ(out.find("Unable to Open SRCH.BP"), std::string::npos);

  bool kept = false;
  const mv::Var rec = report("SRCH.BP", &kept);
  ASSERT_TRUE(kept);
  const std::string text = rec.str();
  // A match is listed as id, occurrence count, a rule, a blank line, then each matching line after
  // its four-digit line number.
  EXPECT_NE(text.find(mk("P1  -  1 Occurence(s)^==^^0002:CALL OLD.GREET^")), std::string::npos);
  // OLD.NAMED holds no match, but its id holds the string, so it is listed with no lines.
  EXPECT_NE(text.find(mk("^OLD.NAMED^^")), std::string::npos) << "named like the string";
  EXPECT_EQ(text.find("$P3"), std::string::npos) << "ids beginning with $ are not searched";
  // a frame per search started (six), and one before the report is paged
  EXPECT_EQ(host::uiEvents("STANDARD.DISPLAY").size(), 7u);
  // The tool leaves these five control words set.
  EXPECT_EQ(H().T_CONTROLWORD, mv::cat(H().C_U, mv::FM, H().C_B, mv::FM, H().C_F, mv::FM, H().C_E, mv::FM, H().C_V));
}

TEST_F(GsearchTest, NothingToSearchAndAReportThatCannotBeKept) {
  sourceFile("DOLLAR.BP", {{"$A", "x\n"}, {"$B", "x\n"}});
  terminal_->answers({"DOLLAR.BP", "x", kQuit, kQuit});
  call("GSEARCH");
  const std::string out = terminal_->transcript();
  EXPECT_NE(out.find("No Records to search in DOLLAR.BP"), std::string::npos) << out;
  EXPECT_NE(out.find("0 Record(s) Found"), std::string::npos) << out;
  // A file whose every id begins with $ still gets a report, holding only that notice.
  EXPECT_NE(report("DOLLAR.BP").str().find(mk("^^NO RECORDS TO SEARCH IN DOLLAR.BP")), std::string::npos);

  // a folder in the report's place: the write fails, and so does the read-back
  terminal_->clearTranscript();
  sourceFile("BLOCKED.BP", {{"A", "x\n"}});
  // With a folder at the report's path, both the save and the read-back fail, yet the count is
  // still shown.
  std::filesystem::create_directories(mv::accountPath("&SAVEDLISTS&/GSEARCH-BLOCKED.BP" + kReportSuffix));
  terminal_->answers({"BLOCKED.BP", "x", kQuit});
  call("GSEARCH");
  const std::string blocked = terminal_->transcript();
  const std::string id = "&SAVEDLISTS&>GSEARCH-BLOCKED.BP" + kReportSuffix;
  EXPECT_NE(blocked.find("Unable to Write to " + id), std::string::npos) << blocked;
  EXPECT_NE(blocked.find("1 Record(s) Found"), std::string::npos) << blocked;
  EXPECT_NE(blocked.find("Unable to Read from " + id), std::string::npos) << blocked;
}

TEST_F(GsearchTest, DesktopClientRunsOneSearchAndHandsTheReportOver) {
  ASSERT_TRUE(mv::createDirectoryFile("BIG.BP").ok());
  // Only R7 holds NEEDLE, on its second line, among 1001 records: one more than the 1000 that
  // brings the warning.
  for (int i = 1; i <= 1001; ++i) writeSource("BIG.BP", "R" + std::to_string(i), i == 7 ? "a\nNEEDLE\n" : "a\nb\n");
  H().TTYPE = mv::Var("GUI");

  // more than 1000 records: the desktop user chooses; "Continue" shows no progress
  terminal_->answers({"BIG.BP", "NEEDLE", "Continue"});
  call("GSEARCH");
  EXPECT_EQ(terminal_->pendingAnswers(), 0u);
  EXPECT_NE(terminal_->transcript().find("Warning : Large File. Function may be Slow (Continue/Show Progress)"),
            std::string::npos);
  EXPECT_TRUE(progressMessages().empty());
  const auto gui = host::uiEvents("S.GUI.HOST");
  ASSERT_EQ(gui.size(), 1u);
  // The desktop client gets the report through one S.GUI.HOST event, not by paging.
  EXPECT_EQ(gui[0].args[0], marks("58^1"));
  const mv::Var kept = report("BIG.BP");
  const mv::Var& details = gui[0].args[1];
  EXPECT_EQ(details.extract(1).str(), "&SAVEDLISTS&>GSEARCH-BIG.BP" + kReportSuffix);
  // The line count handed over is the number of field marks in the saved report.
  EXPECT_EQ(details.extract(2).toInt(), kept.count(std::string(1, mv::kFieldMark)));
  // The title is padded with 55 spaces before the date.
  EXPECT_EQ(details.extract(3).str(), "SEARCH RESULTS" + std::string(55, ' ') + "08 FEB 2010");
  EXPECT_NE(details.str().find(mk("R7  -  1 Occurence(s)^==^^0002:NEEDLE^")), std::string::npos);
  const auto last = host::uiEvents("DISPLAY.MESSAGE").back();
  EXPECT_EQ(last.args[0], mv::Var(""));
  EXPECT_EQ(last.args[1], mv::Var("6"));

  // any other answer shows progress: every 20 records, and after the last
  host::clearUiEvents();
  terminal_->answers({"BIG.BP", "NEEDLE", "Show Progress"});
  call("GSEARCH");
  const auto shown = progressMessages();
  // 1001 records give a message at each of 20, 40 … 1000 (50) and one after the last, 51 in all.
  // The first is 20/1001 = 1.998%, shown as "2%".
  ASSERT_EQ(shown.size(), 51u);
  EXPECT_EQ(shown.front().args[0], mv::Var("2%"));
  EXPECT_EQ(shown.back().args[0], mv::Var("100%"));
}

}  // namespace
