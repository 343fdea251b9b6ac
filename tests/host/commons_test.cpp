/*
 * These tests check host::commons() storage. Slots and array elements start unassigned, and the
 * same storage can be reached through mv::attachCommon by its registry name. References taken
 * earlier see the cleared values after mv::resetAllCommons, and host::prologue sets the precision
 * to 6 unless RUNNING_IN_KESTA is set. The fixture resets every common and restores precision 6
 * around each test, so that no value leaks between tests.
 */
#include "host/commons.h"

#include <gtest/gtest.h>

#include "mv/commons.h"

class HostCommons : public ::testing::Test {
 protected:
  void SetUp() override { mv::resetAllCommons(); }
  void TearDown() override { mv::resetAllCommons(); mv::setPrecision(6); }
};

TEST_F(HostCommons, SlotsAndArrayElementsStartUnassigned) {
  host::Commons& h = host::commons();
  EXPECT_FALSE(h.COMI.assigned());
  EXPECT_FALSE(h.R_NEW(host::kRecordDim).assigned());
}

TEST_F(HostCommons, NamesAndSlotsAgreeAcrossLayers) {
  host::Commons& h = host::commons();
  h.ZEHACTIVE = "1";
  h.R_NEW(3) = "X";
  // Another layer sees the same storage through the registry alone.
  EXPECT_EQ(mv::attachCommon("V_dZEH", host::kZehSlots).slot(0).str(), "1");
  EXPECT_EQ(mv::attachCommon("THE_ORVANE_COMMON", 154).dim(6, 500)(3).str(), "X");
  EXPECT_TRUE(mv::attachCommon("THE_ORVANE_COMMON", 154).isDim(14));
}

// The reference returned by host::commons() stays usable after the reset and shows the cleared
// value.
TEST_F(HostCommons, ReferencesFollowAReset) {
  host::commons().ID_NEW = "OLD";
  mv::resetAllCommons();
  EXPECT_FALSE(host::commons().ID_NEW.assigned());
}

TEST_F(HostCommons, PrologueSetsPrecisionUnlessRunningInKesta) {
  mv::setPrecision(2);
  host::prologue();
  EXPECT_EQ(mv::precision(), 6);
  mv::setPrecision(2);
  host::commons().RUNNING_IN_KESTA = "1";
  host::prologue();
  EXPECT_EQ(mv::precision(), 2);
}
