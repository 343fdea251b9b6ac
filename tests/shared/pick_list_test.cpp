// The numbered pick list on the headless terminal's virtual screen: layout,
// what the operator's answer becomes, the paged list, the GUI client, and a
// mandatory choice with nobody to answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../host/host_fixture.h"
#include "mv/terminal.h"
#include "mv/unwind.h"

using mv::Var;

namespace {

class PickList : public hosttest::HostProcess {
 protected:
  void SetUp() override {
    HostProcess::SetUp();
    H->TTYPE = "VT100";
    H->S_CLEAR_EOL = mv::at(-4);
    H->C_U = "<C.U>";
  }

  static std::string values(long n) {
    std::string list;
    for (long i = 1; i <= n; ++i) list += (i > 1 ? "_V" : "V") + std::to_string(i);
    return list;
  }

  // BCON.COMPLEMENT.TXTINP("CHOOSE", "8", "22", n, ""^list) with the answers
  // typed in turn; returns COMI.
  std::string pick(const std::string& list, const std::string& n,
                   const std::vector<std::string>& typed,
                   const char* routine = "BCON.COMPLEMENT.TXTINP") {
    for (const auto& a : typed) term->answer(a);
    Var prompt("CHOOSE"), col("8"), row("22"), len(n), type = cat(Var(""), mv::FM, Var(list));
    const Var before = type;
    call(routine, {&prompt, &col, &row, &len, &type});
    EXPECT_EQ(type, before) << "the parameters stay as given";
    EXPECT_EQ(len.str(), n);
    EXPECT_EQ(term->pendingAnswers(), 0u) << "every scripted answer was asked for";
    return H->COMI.str();
  }

  std::string screenAt(int col, int row, int len) const { return term->screen().text(col, row, len); }
  bool txtinpAsked() const { return term->transcript().find(mv::at(8, 22).str()) != std::string::npos; }
};

TEST_F(PickList, NumberedLayout) {
  struct Case { long n; int firstCol, lastCol, lastRow; };
  const Case cases[] = {
      {1, 12, 12, 5},   {10, 12, 12, 14},  // one column at 12
      {11, 5, 5, 15},   {13, 5, 5, 17},    // columns of 13 lines from 5
      {14, 5, 45, 5},   {52, 5, 125, 17},  // then 40 to the right, back to line 5
  };
  for (const Case& c : cases) {
    mv::crtNoNewline(mv::at(-1));
    EXPECT_EQ(pick(values(c.n), "75..C", {"1"}), "V1") << c.n;
    EXPECT_EQ(screenAt(15, 2, 36), "Select by Entering the Serial Number") << c.n;
    EXPECT_EQ(screenAt(c.firstCol, 5, 7), " 1)  V1") << c.n;
    const std::string last = std::to_string(c.n);
    const std::string line = (last.size() < 2 ? " " : "") + last + ")  V" + last;
    EXPECT_EQ(screenAt(c.lastCol, c.lastRow, static_cast<int>(line.size())), line) << c.n;
    EXPECT_TRUE(txtinpAsked()) << c.n;
  }
}

TEST_F(PickList, EmptyListShowsOnlyTheHeadingAndMapsNothing) {
  EXPECT_EQ(pick("", "75..C", {"ANYTHING"}), "ANYTHING");
  EXPECT_EQ(screenAt(15, 2, 36), "Select by Entering the Serial Number");
  EXPECT_EQ(term->screen().line(5), "");
  EXPECT_EQ(pick("", "75..C", {"2"}), "2");
}

TEST_F(PickList, AnswersBecomeValues) {
  struct Case { const char* n; std::vector<std::string> typed; const char* comi; };
  const Case cases[] = {
      {"75..C", {"2"}, "B"},
      {"75..C", {"4", "3"}, "C"},           // only 1..3 are offered to TXTINP
      {"75..C", {""}, ""},                  // optional: nothing chosen
      {"75.1.C", {"", "1"}, "A"},           // mandatory: asked again
      {"75..C", {"<C.U>"}, "<C.U>"},        // optional: the control word stays
      {"75.1.C", {"<C.U>", "2"}, "B"},      // mandatory: asked again
  };
  for (const Case& c : cases) EXPECT_EQ(pick("A_B_C", c.n, c.typed), c.comi) << c.typed[0];
}

TEST_F(PickList, EscapedUnderscoreStaysEscapedInTheNumberedList) {
  EXPECT_EQ(pick("A*#*1_B", "75..C", {"1"}), "A*#*1");
  EXPECT_EQ(screenAt(12, 5, 10), " 1)  A*#*1");
  EXPECT_EQ(pick("A*#*1_B", "75..C", {"1"}, "WQ.COMPLEMENT.TXTINP"), "A*#*1");
}

TEST_F(PickList, MoreThan52ValuesGoToThePagedList) {
  std::string list = values(52) + "_LAST*#*ONE";
  EXPECT_EQ(pick(list, "75..C", {"53"}), "LAST_ONE");  // "_" restored in the paged list
  EXPECT_FALSE(txtinpAsked());
  EXPECT_EQ(pick(list, "75..C", {"<C.U>"}), "<C.U>");
  EXPECT_EQ(pick(list, "75.1.C", {"<C.U>", "54", "2"}), "V2");  // shown again until chosen
}

TEST_F(PickList, GuiClientGetsTheListButNumbersStillMapToPositions) {
  H->TTYPE = "GUI";
  EXPECT_EQ(pick("3_1_2", "75..C", {"1"}), "3");  // the record "1" is taken as position 1
  EXPECT_EQ(pick("5_6_7", "75..C", {"5"}), "");   // beyond the end
  EXPECT_EQ(pick("0_-1_7", "75..C", {"-1"}), "");  // no position below 1
  EXPECT_EQ(pick("abc_def", "75..C", {"def"}), "def");
  EXPECT_EQ(term->screen().line(2), "");  // no heading, no numbers
}

TEST_F(PickList, MandatoryChoiceWithNobodyToAnswerEnds) {
  // The transaction server: the host's prompt answers "" and never asks.
  H->ZEHACTIVE = "1";
  try {
    pick("A_B", "75.1.C", {});
    FAIL() << "a mandatory choice without an operator must not return";
  } catch (const mv::Unwind& u) {
    EXPECT_NE(u.text().find("NOBODY CAN ANSWER - CHOOSE"), std::string::npos) << u.text();
    EXPECT_NE(H->TEXT.str().find("A CHOICE IS MANDATORY"), std::string::npos);
  }
  // An optional one simply has no answer.
  EXPECT_EQ(pick("A_B", "75..C", {}), "");
  H->ZEHACTIVE = "";

  // A headless run whose answers are used up, the paged list included.
  term->whenScriptEmpty(mv::HeadlessTerminal::WhenScriptEmpty::AnswerEmpty);
  EXPECT_THROW(pick("A_B", "75.1.C", {"<C.U>"}), mv::Unwind);
  EXPECT_THROW(pick(values(60), "75..C", {"99"}), mv::Unwind);

  // A background process: its first answer counts, none is asked again.
  H->PHNO = "1";
  EXPECT_EQ(pick("A_B", "75.1.C", {"2"}), "B");
  EXPECT_THROW(pick("A_B", "75.1.C", {"<C.U>"}), mv::Unwind);
}

}  // namespace
