/*
 * Drives output and input through a headless terminal whose virtual screen, transcript and
 * scripted answers stand in for a user, and through a real terminal that writes to temporary
 * files. The Terminal fixture installs the headless terminal before each test and resets all
 * process state after it. Screen contents, the data stack, the prompt and captures therefore carry
 * over from no test to the next. Output from crt and print reaches the screen, the transcript and
 * any como sink unless a capture is open. Input takes data-stack lines first and scripted answers
 * after them.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "mv/process_state.h"
#include "mv/terminal.h"
#include "mv/unwind.h"

using mv::Var;

namespace {

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting before useHeadlessTerminal gives each test an empty screen with the cursor at 0,0.
    mv::resetTerminalState();
    term = mv::useHeadlessTerminal();
  }
  void TearDown() override { mv::resetProcessState(); }
  const mv::VirtualScreen& screen() const { return term->screen(); }

  std::shared_ptr<mv::HeadlessTerminal> term;
};

TEST_F(Terminal, PositioningAndClearingOnTheVirtualScreen) {
  // Columns and rows count from 0: after at(45, 5) the two characters fill columns 45 and 46, and
  // the cursor stops at 47.
  mv::crtNoNewline(cat(mv::at(-1), mv::at(45, 5), "14"));
  EXPECT_EQ(screen().text(45, 5, 2), "14");
  EXPECT_EQ(screen().at(44, 5), ' ');
  EXPECT_EQ(screen().cursorCol(), 47);
  EXPECT_EQ(screen().cursorRow(), 5);

  mv::crt(cat(mv::at(0, 3), "ABCDEFG"));
  // at(-4) clears from the cursor to the end of the row. The whole of EFG is gone, not just the D
  // that x overwrites.
  mv::crtNoNewline(cat(mv::at(3, 3), mv::at(-4), "x"));
  EXPECT_EQ(screen().line(3), "ABCx");
  // at with only a column moves along the current row, row 3 here.
  mv::crtNoNewline(cat(mv::at(10), "col10"));
  EXPECT_EQ(screen().text(10, 3, 5), "col10");

  mv::crtNoNewline(cat(mv::at(199, 24), "ZZ"));  // wraps and scrolls
  // Column 199 is the last one, so the second Z wraps to a row past the bottom. Every row then
  // moves up one, taking the first Z to row 23 and row 3's text to row 2.
  EXPECT_EQ(screen().at(199, 23), 'Z');
  EXPECT_EQ(screen().at(0, 24), 'Z');
  EXPECT_EQ(screen().line(2), "ABCx      col10");

  mv::crtNoNewline(mv::at(-1));
  // at(-1) blanks every row and homes the cursor, while an unknown negative code gives no text at
  // all.
  for (int r = 0; r < mv::VirtualScreen::kRows; ++r) EXPECT_EQ(screen().line(r), "") << r;
  EXPECT_EQ(screen().cursorCol(), 0);
  EXPECT_EQ(screen().cursorRow(), 0);
  EXPECT_EQ(mv::at(-99).str(), "");
}

TEST_F(Terminal, LinesScrollAndTheTranscriptKeepsEveryWrite) {
  for (int i = 0; i < 30; ++i) mv::print(Var("L" + std::to_string(i)));
  // After thirty lines the cursor sits on the last row, following the final newline, so rows 0 to
  // 23 hold L6 to L29.
  EXPECT_EQ(screen().line(0), "L6");
  EXPECT_EQ(screen().line(23), "L29");
  EXPECT_EQ(screen().line(24), "");
  term->clearTranscript();
  mv::crt(cat(mv::at(45, 5), "14"));
  // The transcript keeps the bytes sent: at(45, 5) goes out as ESC[6;46H, which is the 0-based row
  // and column each plus one.
  EXPECT_EQ(term->transcript(), "\x1b[6;46H14\n");
}

TEST_F(Terminal, InputReadsTheDataStackBeforeTheScript) {
  term->answers({"typed"});
  mv::pushData(Var("stacked 1"));
  mv::pushData(Var("stacked 2"));
  EXPECT_EQ(mv::dataCount(), 2u);
  // Stacked lines come out first in, first out, and the script answers only once the stack is
  // empty.
  EXPECT_EQ(mv::input().str(), "stacked 1");
  EXPECT_EQ(mv::input().str(), "stacked 2");
  EXPECT_EQ(mv::input().str(), "typed");
  // Each input writes the prompt ?, its answer and a newline to the transcript, whichever source
  // gave the answer.
  EXPECT_EQ(term->transcript(), "?stacked 1\n?stacked 2\n?typed\n");
  mv::pushData(Var("unused"));
  // clearData drops lines that were never read.
  mv::clearData();
  EXPECT_EQ(mv::dataCount(), 0u);
}

TEST_F(Terminal, InputAtAPositionWithoutPromptCharacter) {
  term->answers({"Y"});
  mv::setPrompt(Var(""));
  mv::crtNoNewline(cat(mv::at(8, 22), "OK (Y/N) "));
  Var answer;
  mv::input(answer);
  EXPECT_EQ(answer.str(), "Y");
  // With an empty prompt the answer follows the text on row 22 directly. The newline after the
  // answer puts the next input on row 23.
  EXPECT_EQ(screen().line(22), "        OK (Y/N) Y");
  mv::setPrompt(Var(":"));
  term->answers({"1"});
  mv::input(answer);
  EXPECT_EQ(screen().line(23), ":1");
}

TEST_F(Terminal, EmptyScriptFailsLoudlyUnlessToldToAnswerEmpty) {
  mv::crtNoNewline(Var("Continue"));
  try {
    mv::input();
    FAIL() << "no exception";
  } catch (const mv::ScriptExhausted& e) {
    // The exception's text carries what was last on the screen together with the prompt, here
    // Continue?.
    EXPECT_NE(std::string(e.what()).find("Continue?"), std::string::npos) << e.what();
  }
  // With AnswerEmpty, an empty script gives an assigned empty string in place of old.
  term->whenScriptEmpty(mv::HeadlessTerminal::WhenScriptEmpty::AnswerEmpty);
  Var x("old");
  mv::input(x);
  EXPECT_TRUE(x.assigned());
  EXPECT_EQ(x.str(), "");
}

TEST_F(Terminal, CapturedOutputReachesNeitherTerminalNorComo) {
  std::string como;
  // While a como sink is set, every byte the terminal gets is also handed to it.
  mv::setComoSink([&](std::string_view b) { como.append(b); });
  EXPECT_TRUE(mv::comoActive());
  mv::crt(Var("before"));

  mv::beginCapture();
  mv::crt(Var("one"));
  // Captured lines become fields. crtNoNewline text joins the next crt in one field, and crt of an
  // empty string makes an empty field.
  mv::crtNoNewline(Var("two "));
  mv::crt(Var("parts"));
  // A nested capture takes output only until its endCapture, and the outer capture then goes on
  // collecting.
  mv::beginCapture();
  mv::crt(Var("inner"));
  EXPECT_EQ(mv::endCapture().str(), "inner");
  mv::crt(Var(""));
  mv::crt(Var("last"));
  EXPECT_TRUE(mv::capturing());
  EXPECT_EQ(mv::endCapture().str(), cat("one", mv::FM, "two parts", mv::FM, "", mv::FM, "last").str());
  EXPECT_FALSE(mv::capturing());

  term->answers({"answer"});
  mv::input();
  mv::crt(Var("after"));
  // None of the captured text reached the transcript or the sink; only before, the answered input
  // and after did.
  EXPECT_EQ(term->transcript(), "before\n?answer\nafter\n");
  EXPECT_EQ(como, "before\n?answer\nafter\n");

  // Setting the sink to nullptr stops the logging.
  mv::setComoSink(nullptr);
  mv::crt(Var("not logged"));
  EXPECT_EQ(como, "before\n?answer\nafter\n");
}

TEST_F(Terminal, CaptureScopeEndsWhenTheCommandUnwinds) {
  try {
    mv::CaptureScope scope;
    mv::crt(Var("partial"));
    // The CaptureScope ends its capture as the exception leaves the block, so no capture is left
    // open afterwards.
    throw mv::Unwind(mv::UnwindKind::Fatal, "STOPPED");
  } catch (const mv::Unwind&) {
  }
  EXPECT_FALSE(mv::capturing());
  mv::CaptureScope scope;
  mv::crt(Var("a"));
  // finish returns what was captured and ends the capture itself. Nothing captured anywhere in
  // this test reached the terminal.
  EXPECT_EQ(scope.finish().str(), "a");
  EXPECT_FALSE(mv::capturing());
  EXPECT_EQ(term->transcript(), "");
}

TEST(RealTerminal, ReadsLinesAndUnwindsAtTheEndOfInput) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(in && out);
  // The first line ends in \r\n and the second has no line end at all; both come back without
  // line-end characters.
  std::fputs("first\r\nsecond", in);
  std::rewind(in);
  mv::resetTerminalState();
  mv::setTerminal(std::make_shared<mv::RealTerminal>(in, out));
  EXPECT_EQ(mv::input().str(), "first");
  EXPECT_EQ(mv::input().str(), "second");
  // At the end of input, input throws an Unwind of kind Fatal.
  try {
    mv::input();
    ADD_FAILURE() << "no unwind";
  } catch (const mv::Unwind& u) {
    EXPECT_EQ(u.kind(), mv::UnwindKind::Fatal);
  }
  mv::crt(Var("shown"));
  mv::setTerminal(nullptr);
  std::rewind(out);
  char buf[64] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  // Each of the three inputs wrote its ? prompt, the failing one too. The answers read from in are
  // not echoed to out.
  EXPECT_EQ(std::string(buf, n), "???shown\n");
  std::fclose(in);
  std::fclose(out);
}

// Nobody watches a pipe or a file: the screen control a routine writes
// (PHANTOM.RUN's "Continue Y/N" put at a row and its line cleared) comes out
// as plain lines, a column is reached with blanks, a clear is dropped, also
// when a code is split across two writes; other bytes are left as they are.
TEST(RealTerminal, WritesNoCursorCodesWhereItsOutputIsNoTerminal) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(in && out);
  std::fputs("Y\n", in);
  std::rewind(in);
  mv::resetTerminalState();
  mv::setPrompt(Var(""));
  mv::setTerminal(std::make_shared<mv::RealTerminal>(in, out));
  // at(8, 22) moves to a row and at(-4) clears its line ahead of the prompt text.
  const Var prompt(mv::at(8, 22).str() + mv::at(-4).str() + "Continue Y/N ");
  mv::crtNoNewline(Var("progress"));
  mv::crtNoNewline(prompt);
  EXPECT_EQ(mv::input().str(), "Y");
  mv::crtNoNewline(prompt);
  mv::crt(Var(""));
  mv::crtNoNewline(mv::at(-1));
  // A is at column 0, and at(4) reaches column 4 with three blanks. at(0) lies behind the cursor
  // and writes nothing, which gives A   BC.
  mv::crt(Var("A" + mv::at(4).str() + "B" + mv::at(0).str() + "C"));
  mv::crtNoNewline(Var("\x1b["));
  mv::crtNoNewline(Var("KD\x1b[1mE"));
  mv::crt(Var(""));
  mv::setTerminal(nullptr);
  std::rewind(out);
  char buf[256] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  // The move to row 22 only ends the progress line: no blanks are written for column 8, and
  // neither clear code reaches the file.
  EXPECT_EQ(std::string(buf, n), "progress\nContinue Y/N \nContinue Y/N \nA   BC\nD\x1b[1mE\n");
  std::fclose(in);
  std::fclose(out);
}

}  // namespace
