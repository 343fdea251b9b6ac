/*
 * Checks the core value type: truth and numeric tests on text, and comparisons that go numeric
 * only when both sides are numbers. It also covers integer conversion that saturates and decimal
 * arithmetic rounded to the process precision with every digit kept. Text keeps its spelling until
 * arithmetic touches it, and every mutation moves the change count. Precision is process-wide, so
 * the test that changes it puts it back.
 */
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "mv/var.h"

using mv::Var;

TEST(Var, Truth) {
  struct Case { const char* value; bool truth; };
  // Empty text and every spelling of zero are false. " 0" is true because its leading space makes
  // it text, not a number, and any text is true.
  const Case cases[] = {{"", false}, {"0", false}, {"00", false}, {"0.0", false},
                        {"-0", false}, {"+0", false}, {" 0", true}, {"A", true},
                        {"1", true}, {"-0.001", true}};
  for (const auto& c : cases) EXPECT_EQ(Var(c.value).truth(), c.truth) << '"' << c.value << '"';
  // A default-made Var is unassigned, and it reads as empty and false.
  Var unassigned;
  EXPECT_FALSE(unassigned.assigned());
  EXPECT_EQ(unassigned.str(), "");
  EXPECT_FALSE(unassigned.truth());
}

TEST(Var, NumericTest) {
  struct Case { const char* value; bool num; };
  // Empty text counts as numeric, and a sign or a leading or trailing point is allowed. A lone
  // point or sign, spaces, exponents and a second point are not.
  const Case cases[] = {{"", true},    {"12", true},  {"-1.5", true}, {"+3", true},
                        {".5", true},  {"1.", true},  {".", false},   {"-", false},
                        {" 1", false}, {"1e3", false}, {"1.2.3", false}, {"12A", false}};
  for (const auto& c : cases) EXPECT_EQ(Var(c.value).isNum(), c.num) << '"' << c.value << '"';
}

TEST(Var, ComparisonIsNumericOnlyWhenBothSidesAreNumbers) {
  EXPECT_TRUE(Var("-1.0") == Var(-1));
  EXPECT_TRUE(Var("007") == Var("7"));
  // Though empty text passes isNum, it is not equal to 0.
  EXPECT_FALSE(Var("") == Var("0"));
  EXPECT_TRUE(Var("") < Var("1"));
  EXPECT_TRUE(Var("B") > Var("AZ"));
  EXPECT_TRUE(Var("10") > Var("9"));       // numeric
  // 10A and 9A are text, so they compare by character, and 1 sorts before 9.
  EXPECT_TRUE(Var("10A") < Var("9A"));     // textual
  // Leading zeros do not matter numerically: 0000000010 is 10.
  EXPECT_TRUE(Var("0000000010") > Var("9"));
  // Long numbers compare by every digit, not by a rounded approximation.
  const Var id1("1234567890123456789012345678901234567890");
  const Var id2("1234567890123456789012345678901234567891");
  EXPECT_FALSE(id1 == id2);
  EXPECT_TRUE(id1 < id2);
  // With a minus sign on both, the order turns round.
  EXPECT_TRUE(Var("-" + id2.str()) < Var("-" + id1.str()));
  EXPECT_TRUE(Var("000" + id1.str() + ".000") == id1);
  // A digit far beyond precision 6 still makes the number greater, so comparison does not round to
  // the precision.
  EXPECT_TRUE(Var(id1.str() + ".0000000000000000000000000000001") > id1);
}

// A number read as a position or count never wraps: past the range of the
// integer it saturates, so field 18446744073709551619 is far beyond the end,
// not field 3.
TEST(Var, IntegerConversionSaturates) {
  struct Case { const char* value; long long integer; };
  // Fractions are cut toward zero, so 123.9 and -123.9 give 123 and -123. A value past the long
  // long range of either sign stops at LLONG_MAX or LLONG_MIN.
  const Case cases[] = {
      {"123.9", 123},
      {"-123.9", -123},
      {"9223372036854775807", LLONG_MAX},
      {"18446744073709551619", LLONG_MAX},
      {"-18446744073709551619", LLONG_MIN},
      {"99999999999999999999999999999999999999999999", LLONG_MAX},
      {"-99999999999999999999999999999999999999999999.5", LLONG_MIN},
      {"0.000000000000000000000000000000000000000000001", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Var(c.value).toInt(), c.integer) << c.value;
  // The pieces a\xFE, b\xFE and c are separate literals because b and c are hex digits and would
  // otherwise join the \xFE escape.
  EXPECT_EQ(Var("a\xFE" "b\xFE" "c").extract(Var("18446744073709551619").toInt()).str(), "");
}

TEST(Var, DecimalArithmeticAtPrecisionSix) {
  struct Case { const char* a; char op; const char* b; const char* result; };
  // Results are rounded half away from zero to six decimals, and trailing zeros are dropped: 2/3
  // gives 0.666667, 10/4 gives 2.5 and 0.0000005 gives 0.000001. Text that is not a number counts
  // as 0, % takes the sign of the left side, and division by zero gives 0.
  const Case cases[] = {
      {"1", '/', "3", "0.333333"},   {"2", '/', "3", "0.666667"}, {"10", '/', "4", "2.5"},
      {"4", '/', "2", "2"},          {"0.1", '+', "0.2", "0.3"},  {"007", '+', "0", "7"},
      {"1.5", '*', "1.5", "2.25"},   {"5", '-', "7.25", "-2.25"}, {"ABC", '+', "1", "1"},
      {"7", '%', "3", "1"},          {"-7", '%', "3", "-1"},      {"1", '/', "0", "0"},
      {"0.0000005", '+', "0", "0.000001"}, {"-0.0000005", '+', "0", "-0.000001"},
      {"99999999999999999999", '+', "1", "100000000000000000000"},
      // Beyond 36 significant digits every digit still counts.
      {"1234567890123456789012345678901234567890", '+', "1",
       "1234567890123456789012345678901234567891"},
      {"1", '-', "1000000000000000000000000000000000000000",
       "-999999999999999999999999999999999999999"},
      {"12345678901234567890.123456", '*', "98765432109876543210.654321",
       "1219326311370217952257735023262155149114.96723"},
      {"123456789012345678901234567890.5", '*', "0.000001", "123456789012345678901234.567891"},
      {"1000000000000000000000000000000000000000", '/', "3",
       "333333333333333333333333333333333333333.333333"},
      {"2469135780246913578024691357802469135780", '/', "1234567890123456789012345678901234567890",
       "2"},
      {"-2", '/', "30000000000000000000000000000000000000000", "0"},
      {"100000000000000000000000000000000000000007", '%', "10", "7"},
      {"-100000000000000000000000000000000000000007", '%', "10", "-7"},
      {"1.00000000000000000000000000000000000000000000000000004", '+', "0", "1"},
  };
  // An op outside the five leaves r unassigned, which prints as empty and fails the check.
  for (const auto& c : cases) {
    Var a(c.a), b(c.b), r;
    switch (c.op) {
      case '+': r = a + b; break;
      case '-': r = a - b; break;
      case '*': r = a * b; break;
      case '/': r = a / b; break;
      case '%': r = a % b; break;
    }
    EXPECT_EQ(r.str(), c.result) << c.a << ' ' << c.op << ' ' << c.b;
  }
}

TEST(Var, TextKeepsItsSpellingUntilArithmeticTouchesIt) {
  Var v = "007";
  EXPECT_EQ(v.str(), "007");
  // Negation is arithmetic, so 007 becomes -7, while cat joins the spelling 007 unchanged.
  EXPECT_EQ((-v).str(), "-7");
  EXPECT_EQ(mv::cat(v, "-", Var(1)).str(), "007-1");
}

TEST(Var, PrecisionIsAProcessSetting) {
  // Precision is process-wide, so it is put back; left at 4, every later test would see four
  // decimals.
  int saved = mv::precision();
  mv::setPrecision(4);
  EXPECT_EQ((Var(1) / Var(3)).str(), "0.3333");
  mv::setPrecision(saved);
  EXPECT_EQ((Var(1) / Var(3)).str(), "0.333333");
}

// Every way to change a value moves its change count, even one that leaves
// its length and its marks as they were: places remembered in its text hold
// only while the count stands.
TEST(Var, EveryChangeMovesTheChangeCount) {
  // change is a plain function pointer, and the captureless lambdas below convert to it.
  struct Case {
    const char* name;
    void (*change)(Var&);
  };
  // replace(-1, ...) appends a field, and move out takes the value into a local, which leaves v
  // changed by the move.
  const Case cases[] = {
      {"assign", [](Var& v) { v = Var("ba\xFE" "cd"); }},
      {"move in", [](Var& v) { v = Var(std::string("ba\xFE" "cd")); }},
      {"move out", [](Var& v) { Var taken(std::move(v)); }},
      {"unassign", [](Var& v) { v.unassign(); }},
      {"raw", [](Var& v) { v.raw()[0] = 'b'; }},
      {"cat", [](Var& v) { v.cat(Var("x")); }},
      {"cat text", [](Var& v) { v.cat(std::string_view("x")); }},
      {"cat char", [](Var& v) { v.cat('x'); }},
      {"replace", [](Var& v) { v.replace(1, Var("ba")); }},
      {"append a field", [](Var& v) { v.replace(-1, Var("x")); }},
      {"append to", [](Var& v) { v.appendTo(1, 0, 0, Var("x")); }},
      {"insert", [](Var& v) { v.insert(2, Var("x")); }},
      {"delete", [](Var& v) { v.remove(2); }},
      {"field store", [](Var& v) { v.fieldStore("\xFE", 1, 1, Var("ba")); }},
      {"substring store", [](Var& v) { v.substrStore(1, 1, Var("b")); }},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh value, and the literal is split so cd does not extend the hex
    // escape. The raw, assign and replace cases keep the length and marks and must still move the
    // count.
    Var v("ab\xFE" "cd");
    const std::uint64_t before = v.changes();
    c.change(v);
    // The test asks only that the count differs, not that it rises by one.
    EXPECT_NE(v.changes(), before) << c.name;
  }
}
