/*
 * Checks Var::matches against pattern strings: quoted literals, N, A and X codes with a count
 * where 0 means any length, bare text taken literally, and a value list in which any one pattern
 * may match. For example, "+5W" against '+'0N'W' takes the literal +, lets 0N consume "5", then
 * needs the literal W. The last test feeds a 5000-character value to a pattern with many open
 * codes and checks only the answers.
 */
#include <gtest/gtest.h>

#include "marks_notation.h"
#include "mv/var.h"

using marks::d;
using mv::Var;

namespace {

TEST(Matches, Patterns) {
  struct Case { const char* value; const char* pattern; bool matches; };
  // The count before a code is exact unless it is 0. So "<44>" and "<0444>" fail 3N, and "N" fails
  // 1N because the letter is not a digit.
  const Case cases[] = {
      {"+5W", "'+'0N'W'", true},
      {"+W", "'+'0N'W'", true},
      {"+123W", "'+'0N'W'", true},
      {"+5C", "'+'0N'W'", false},
      {"-5C", "'-'0N'C'", true},
      {"+5XW", "'+'0N'W'", false},
      {"<044>", "'<'3N'>'", true},
      {"<44>", "'<'3N'>'", false},
      {"<0444>", "'<'3N'>'", false},
      {"<04a>", "'<'3N'>'", false},
      {"REL.PROGRAM", "REL.PROGRAM", true},
      {"REL.PROGRAMX", "REL.PROGRAM", false},
      {"XREL.PROGRAM", "REL.PROGRAM", false},
      {"ABC", "3A", true},
      {"AB1", "3A", false},
      {"", "0A", true},
      {"anything at all", "0X", true},
      {"", "0X", true},
      {"A1", "1X1N", true},
      {"A1", "2X", true},
      {"A1", "3X", false},
      {"ab-12", "0A'-'0N", true},
      {"ab-12", "2a\"-\"2n", true},     // codes in lower case, double quotes
      {"AB12", "2A2N", true},
      {"AB12", "0A0N0A", true},
      {"X12Y", "X12Y", true},            // digits without a code are literal
      {"", "", true},
      {"A", "", false},
      {"A'B", "'A'B'", false},           // an unclosed quote matches nothing
      {"N", "1N", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Var(c.value).matches(Var(c.pattern)), c.matches)
        << '"' << c.value << "\" MATCHES " << c.pattern;
  }
}

TEST(Matches, AnyPatternOfAValueList) {
  // d turns the notation into three values split by value marks. Each value is a pattern that must
  // match the whole string, so "IC" matches none of them.
  const Var functions = d("I]C]V");
  EXPECT_TRUE(Var("I").matches(functions));
  EXPECT_TRUE(Var("V").matches(functions));
  EXPECT_FALSE(Var("A").matches(functions));
  EXPECT_FALSE(Var("IC").matches(functions));
  // The second pattern matches SAVE.X1: the literal 'SAVE.', then one letter X and one digit 1.
  EXPECT_TRUE(Var("SAVE.X1").matches(d("REL.PROGRAM]'SAVE.'1A1N")));
  EXPECT_TRUE(Var("").matches(d("A]")));  // an empty pattern matches ""
  EXPECT_FALSE(Var("B").matches(d("A]")));
}

TEST(Matches, ManyOpenPatternsStayCheap) {
  const std::string value(5000, 'a');
  // Ten open 0X codes give a very large number of ways to split 5000 characters before the final
  // 'b' is found missing.
  EXPECT_FALSE(Var(value).matches(Var("0X0X0X0X0X0X0X0X0X0X'b'")));
  EXPECT_TRUE(Var(value + "b").matches(Var("0X0X0X0X0X0X0X0X0X0X'b'")));
}

}  // namespace
