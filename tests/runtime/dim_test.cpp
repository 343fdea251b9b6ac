/*
 * Tests mv::Dim, an array of Var numbered from 1 that also has an element 0. parse spreads a
 * dynamic array over the elements one field each, and build joins them back with trailing empty
 * elements dropped. assignFrom, clear and redim change contents or size without touching anything
 * outside their reach. Element 0 takes no part in parse or build, and a subscript past the size
 * throws an mv::Unwind.
 */
#include <gtest/gtest.h>

#include "marks_notation.h"
#include "mv/dim.h"

using marks::d;
using marks::show;
using mv::Dim;
using mv::Var;

namespace {

TEST(Dim, ParseFillsOneFieldPerElement) {
  Dim a(4);
  a(4) = Var("old");
  a.parse(d("A^B]C^^D"));
  EXPECT_EQ(a(1).str(), "A");
  EXPECT_EQ(show(a(2)), "B]C");
  EXPECT_EQ(a(3).str(), "");
  EXPECT_EQ(a(4).str(), "D");
  a.parse(d("X^Y"));  // further elements are emptied
  EXPECT_EQ(a(2).str(), "Y");
  // Emptied elements become assigned empty strings rather than unassigned ones.
  EXPECT_TRUE(a(3).assigned());
  EXPECT_EQ(a(3).str(), "");
  EXPECT_EQ(a(4).str(), "");
  a.parse(Var(""));
  EXPECT_EQ(a(1).str(), "");
}

TEST(Dim, ParseKeepsExtraFieldsInTheLastElement) {
  Dim a(3);
  a.parse(d("1^2^3^4^5"));
  EXPECT_EQ(show(a(3)), "3^4^5");
  // Because fields 3 to 5 all stay in element 3, build gives the original text back unchanged.
  EXPECT_EQ(show(a.build()), "1^2^3^4^5");
  Dim one(1);
  one.parse(d("1^2"));
  EXPECT_EQ(show(one(1)), "1^2");
}

TEST(Dim, BuildDropsTrailingEmptyElementsOnly) {
  Dim a(500);
  EXPECT_EQ(a.build().str(), "");
  a(2) = Var("B");
  a(5) = Var("E");
  // E in element 5 is the last non-empty element, so nothing follows it, while the empty elements
  // 1, 3 and 4 keep their places.
  EXPECT_EQ(show(a.build()), "^B^^^E");
  Dim b(500);
  b.parse(a.build());
  EXPECT_EQ(b(5).str(), "E");
  EXPECT_EQ(show(b.build()), "^B^^^E");
}

TEST(Dim, MatAssignment) {
  Dim a(3), b(3);
  b.parse(d("1^2^3"));
  a.assignFrom(b);
  b(1) = Var("changed");
  EXPECT_EQ(show(a.build()), "1^2^3");
  a.clear();
  EXPECT_EQ(a.build().str(), "");
  // clear leaves every element assigned and empty, not unassigned.
  EXPECT_TRUE(a(2).assigned());
  a.clear(Var("x"));
  EXPECT_EQ(show(a.build()), "x^x^x");
  EXPECT_EQ(a(0).str(), "x");

  Dim small(2);
  small.parse(d("p^q"));
  a.assignFrom(small);  // as far as both reach
  EXPECT_EQ(show(a.build()), "p^q^x");
  // Assigning a Dim to itself leaves its contents unchanged.
  a.assignFrom(a);
  EXPECT_EQ(show(a.build()), "p^q^x");
}

TEST(Dim, RedimToTheSameSizeKeepsContents) {
  Dim a(500);
  EXPECT_FALSE(a(10).assigned());
  a(10) = Var("kept");
  a.redim(500);
  EXPECT_EQ(a(10).str(), "kept");
  a.redim(600);
  EXPECT_EQ(a(10).str(), "kept");
  EXPECT_FALSE(a(600).assigned());
  EXPECT_THROW(a(601), mv::Unwind);
}

TEST(Dim, ElementZeroIsLeftAloneByParseAndBuild) {
  Dim a(2);
  a(0) = Var("zero");
  a.parse(d("A^B^C"));
  EXPECT_EQ(a(0).str(), "zero");
  EXPECT_EQ(show(a.build()), "A^B^C");
}

}  // namespace
