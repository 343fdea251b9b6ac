// The search for the first field in error, under each main's end rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/commons.h"
#include "host/template.h"
#include "mv/commons.h"

namespace {

using host::EndRule;

// The commons are reset before and after each test, so V, T_ETEXT, END_ERROR and the other commons
// set here cannot carry over into another test.
class FirstFieldInError : public ::testing::Test {
 protected:
  void SetUp() override { mv::resetAllCommons(); }
  void TearDown() override { mv::resetAllCommons(); }
};

// T.ETEXT with `fields` fields, a text at each of `texts`.
mv::Var endErrors(long fields, const std::vector<long>& texts) {
  // fields − 1 field marks give T_ETEXT `fields` empty fields, then a text goes into each listed
  // field; endErrors(5, {2}) has five fields with a text in field 2, and 0 or 1 fields give "".
  mv::Var t(fields > 1 ? std::string(static_cast<std::size_t>(fields - 1), mv::kFieldMark) : "");
  for (long a : texts) t.replace(a, mv::Var("EB-WRONG"));
  return t;
}

// With a text in the searched range, every rule returns the first field that has a text (7). With
// none, FirstFieldWhenNone gives 1, LastFieldOfRecord gives V, capped at kRecordDim, and
// LastErrorText gives T_ETEXT's field count, or 1 when T_ETEXT is empty. Only LastErrorText
// searches past V.
TEST_F(FirstFieldInError, EachEndRuleEndsTheSearchItsOwnWay) {
  constexpr EndRule kFirst = EndRule::FirstFieldWhenNone, kRecord = EndRule::LastFieldOfRecord,
                    kTexts = EndRule::LastErrorText;
  const struct {
    const char* why;
    const char* v;
    long fields;  // of T.ETEXT
    std::vector<long> texts;
    EndRule rule;
    long expected;
  } cases[] = {
      {"a text is found by every rule", "20", 20, {7, 12}, kFirst, 7},
      {"a text is found by every rule", "20", 20, {7, 12}, kRecord, 7},
      {"a text is found by every rule", "20", 20, {7, 12}, kTexts, 7},
      {"no text: field 1", "20", 0, {}, kFirst, 1},
      {"no text: the record's last field", "20", 0, {}, kRecord, 20},
      {"no text and no T.ETEXT: field 1", "20", 0, {}, kTexts, 1},
      {"no text: T.ETEXT's last field", "20", 5, {}, kTexts, 5},
      {"a text past V is not searched", "20", 25, {25}, kFirst, 1},
      {"a text past V is not searched", "20", 25, {25}, kRecord, 20},
      {"T.ETEXT decides, not V", "20", 25, {25}, kTexts, 25},
      {"never beyond the field tables", "600", 0, {}, kRecord, static_cast<long>(host::kRecordDim)},
      {"no V: field 1", "", 0, {}, kFirst, 1},
      {"no V: field 1", "", 0, {}, kRecord, 1},
  };
  host::Commons& H = host::commons();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    H.V = mv::Var(c.v);
    H.T_ETEXT = endErrors(c.fields, c.texts);
    EXPECT_EQ(host::firstFieldInError(H, c.rule), c.expected);
  }
}

// sendToFirstFieldInError acts only when END_ERROR is "Y". While END_ERROR is empty it returns
// false and leaves A and MESSAGE alone; once END_ERROR is set it moves A to field 4, sets T_SEQU
// to "D" followed by the field number and sets MESSAGE to "ERROR".
TEST_F(FirstFieldInError, TheOperatorIsSentThereOnlyWhenEndErrorIsSet) {
  host::Commons& H = host::commons();
  H.V = mv::Var("20");
  H.T_ETEXT = endErrors(20, {4});
  H.A = mv::Var(9);
  H.MESSAGE = mv::Var("VAL");
  H.END_ERROR = mv::Var("");
  EXPECT_FALSE(host::sendToFirstFieldInError(H, EndRule::FirstFieldWhenNone));
  EXPECT_EQ(H.A.str(), "9");
  EXPECT_EQ(H.MESSAGE.str(), "VAL");

  H.END_ERROR = mv::Var("Y");
  EXPECT_TRUE(host::sendToFirstFieldInError(H, EndRule::FirstFieldWhenNone));
  EXPECT_EQ(H.A.str(), "4");
  EXPECT_EQ(H.T_SEQU.str(), std::string("D") + mv::kFieldMark + "4");
  EXPECT_EQ(H.MESSAGE.str(), "ERROR");
}

}  // namespace
