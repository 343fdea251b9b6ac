// The expiry-period input check and the numeric id check.
#include "local_fixture.h"

namespace {

class InputChecksTest : public localtest::LocalTest {};

TEST_F(InputChecksTest, ExpiryPeriodsAreCompletedAndCheckedInOrder) {
  struct Case {
    const char* typed;
    const char* lengthSpec;
    const char* comi;   // COMI and V$DISPLAY afterwards
    const char* etext;  // "" when the value passes
  };
  // A typed value with no sign gets a "+": "5W" becomes "+5W", three characters, within a length
  // of 3. "99W" becomes "+99W", four characters, too many. A ".1" on the length makes the value
  // required, so "0" fails with "3.1" and passes with "3".
  const Case cases[] = {
      {"5W", "3", "+5W", ""},
      {"5W", "10.1", "+5W", ""},
      {"99W", "3", "+99W", "EB-TOO.MANY.CHARACTERS"},
      {"+W", "3", "+W", ""},
      {"+12C", "4.1", "+12C", ""},
      {"W", "3", "W", "EB-WQ.INVALID.EXP.DEFN"},
      {"-3C", "3", "-3C", "EB-WQ.EXP.CANT.BE.BACKWARDS"},
      {"-C", "3", "-C", "EB-WQ.EXP.CANT.BE.BACKWARDS"},
      {"+5D", "3", "+5D", "EB-WQ.INVALID.EXP.DEFN"},
      {"5", "3", "+5", "EB-WQ.INVALID.EXP.DEFN"},
      {"+5WW", "9", "+5WW", "EB-WQ.INVALID.EXP.DEFN"},
      // the length is tested before the form
      {"12345", "3", "+12345", "EB-TOO.MANY.CHARACTERS"},
      {"0", "3.1", "0", "EB-INP.MISS"},
      {"0", "3", "0", ""},
      {"", "3.1", "", "EB-INP.MISS"},
      {"", "3", "", ""},
  };
  // Each pass resets COMI, ETEXT and V$DISPLAY, so no value carries over from the case before.
  for (const Case& c : cases) {
    H().COMI = mv::Var(c.typed);
    H().ETEXT = mv::Var("");
    H().V_DISPLAY = mv::Var("stale");
    mv::Var n1(c.lengthSpec), t1("");
    call("IN2WQ.EXPDAYS", {&n1, &t1});
    EXPECT_EQ(H().COMI.str(), c.comi) << c.typed << " " << c.lengthSpec;
    EXPECT_EQ(H().V_DISPLAY.str(), c.comi) << c.typed;
    EXPECT_EQ(H().ETEXT.str(), c.etext) << c.typed << " " << c.lengthSpec;
  }
}

// A passing value leaves ETEXT as it was rather than blanking it.
TEST_F(InputChecksTest, APassingExpiryLeavesAnEarlierErrorOfTheHost) {
  H().COMI = mv::Var("+2W");
  H().ETEXT = mv::Var("EB-SET.BY.HOST");
  mv::Var n1("5"), t1("");
  call("IN2WQ.EXPDAYS", {&n1, &t1});
  EXPECT_EQ(H().ETEXT.str(), "EB-SET.BY.HOST");
}

TEST_F(InputChecksTest, NumericIdCheck) {
  struct Case {
    const char* id;
    const char* out;
  };
  // An empty id reads as a number, so it passes as it was specified.
  const Case cases[] = {{"12A", "NON NUMERIC ID"}, {"A", "NON NUMERIC ID"}, {"1 2", "NON NUMERIC ID"},
                        {"12", "kept"},            {"-1.5", "kept"},          {"", "kept"}};
  // The id must come back unchanged; only the second argument carries the verdict.
  for (const Case& c : cases) {
    mv::Var in(c.id), out("kept");
    call("WQ.IN2NUMBER", {&in, &out});
    EXPECT_EQ(out.str(), c.out) << "'" << c.id << "'";
    EXPECT_EQ(in.str(), c.id);
  }
}

}  // namespace
