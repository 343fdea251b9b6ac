/*
 * Tests the process-wide registry of named commons: attachCommon creates a common with a fixed
 * slot count or returns the existing one by name, findCommon looks one up without creating it, and
 * resetAllCommons empties the registry. A slot can hold a value or be turned into a Dim by dim.
 * Every test starts and ends with a reset, because commons persist from one attach to the next.
 * The checks cover stable addresses of slots and arrays across later attaches, and the Fatal
 * unwinds raised when a slot count, slot index or slot kind disagrees with earlier use.
 */
#include <gtest/gtest.h>

#include <functional>

#include "mv/commons.h"
#include "mv/unwind.h"

using mv::Var;

namespace {

class Commons : public ::testing::Test {
 protected:
  void SetUp() override { mv::resetAllCommons(); }
  void TearDown() override { mv::resetAllCommons(); }

  // Runs f and requires it to throw an mv::Unwind of kind Fatal whose text matches exactly. A
  // normal return is reported as a failure. Any other exception type is not caught and goes on to
  // gtest.
  static void expectFatal(const std::function<void()>& f, const std::string& text) {
    try {
      f();
      ADD_FAILURE() << "no unwind, expected: " << text;
    } catch (const mv::Unwind& u) {
      EXPECT_EQ(u.kind(), mv::UnwindKind::Fatal);
      EXPECT_EQ(u.text(), text);
    }
  }
};

TEST_F(Commons, SlotsStartUnassignedAndReattachGivesTheSameStorage) {
  EXPECT_EQ(mv::findCommon("NUV_TEST"), nullptr);
  auto& c = mv::attachCommon("NUV_TEST", 44);
  EXPECT_EQ(c.name(), "NUV_TEST");
  EXPECT_EQ(c.slots(), 44u);
  for (std::size_t i = 0; i < c.slots(); ++i) EXPECT_FALSE(c.slot(i).assigned()) << i;
  Var& first = c.slot(16);
  first = Var("");
  // Attaching other commons must not move the slots of this one.
  for (int i = 0; i < 100; ++i) mv::attachCommon("OTHER_" + std::to_string(i), 3);
  auto& again = mv::attachCommon("NUV_TEST", 44);
  EXPECT_EQ(&again, &c);
  EXPECT_EQ(&again.slot(16), &first);
  EXPECT_TRUE(again.slot(16).assigned());
  EXPECT_FALSE(again.slot(17).assigned());
  EXPECT_EQ(mv::findCommon("NUV_TEST"), &c);
}

TEST_F(Commons, DimOfASlotKeepsItsContents) {
  auto& c = mv::attachCommon("HOST_TEST", 154);
  mv::Dim& rnew = c.dim(0, 500);
  EXPECT_EQ(rnew.size(), 500u);
  EXPECT_FALSE(rnew(500).assigned());
  rnew(3) = Var("CUSTOMER");
  rnew(0) = Var("ZERO");
  mv::Dim& again = mv::attachCommon("HOST_TEST", 154).dim(0, 500);
  EXPECT_EQ(&again, &rnew);
  EXPECT_EQ(again(3).str(), "CUSTOMER");
  EXPECT_EQ(again(0).str(), "ZERO");
  EXPECT_TRUE(c.isDim(0));
  EXPECT_FALSE(c.isDim(1));
  // Another size keeps what fits.
  mv::Dim& smaller = c.dim(0, 3);
  EXPECT_EQ(smaller.size(), 3u);
  EXPECT_EQ(smaller(3).str(), "CUSTOMER");
}

TEST_F(Commons, DeclarationDriftIsFatal) {
  auto& c = mv::attachCommon("NUV_TEST", 44);
  c.slot(1) = Var("X");
  c.dim(2, 10);
  expectFatal([] { mv::attachCommon("NUV_TEST", 43); },
              "COMMON /NUV_TEST/ ATTACHED WITH 43 SLOTS, DECLARED ELSEWHERE WITH 44");
  expectFatal([&] { c.slot(44); }, "COMMON /NUV_TEST/ HAS 44 SLOTS, SLOT 44 DOES NOT EXIST");
  expectFatal([&] { c.slot(2); }, "COMMON /NUV_TEST/ SLOT 2 IS AN ARRAY");
  expectFatal([&] { c.dim(1, 10); },
              "COMMON /NUV_TEST/ SLOT 1 HOLDS A VALUE AND CANNOT BECOME AN ARRAY");
  // The subscript message gives the range as 1-10, even though element 0 of a dimensioned slot is
  // readable.
  expectFatal([&] { c.dim(2, 10)(11); }, "ARRAY SUBSCRIPT 11 OUT OF RANGE 1-10");
  EXPECT_EQ(c.slot(1).str(), "X");
}

TEST_F(Commons, ResetGivesAFreshProcess) {
  auto& before = mv::attachCommon("NUV_TEST", 2);
  Var& old = before.slot(0);
  old = Var("KEPT");
  mv::resetAllCommons();
  EXPECT_EQ(mv::findCommon("NUV_TEST"), nullptr);
  auto& after = mv::attachCommon("NUV_TEST", 5);  // another count is fine now
  EXPECT_FALSE(after.slot(0).assigned());
  // The reference taken before the reset still reads KEPT, so a reset does not free the storage
  // that earlier slots used.
  EXPECT_EQ(old.str(), "KEPT");  // a stale reference still points at live memory
}

}  // namespace
