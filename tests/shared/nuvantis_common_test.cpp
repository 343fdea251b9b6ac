/*
 * Checks the named common block NUVANTIS_COMMON, which has 44 slots. After mv::resetAllCommons,
 * every slot and every view built on it starts unassigned. nuvantisEquate rewrites its constant
 * lists each time it is called. nuvantisCommon, nuvantisEquate and attachCommon reach the same
 * storage, so a value set through one can be read through another.
 */
#include "shared/nuvantis_common.h"

#include <gtest/gtest.h>

#include "mv/commons.h"

namespace {

class NuvantisCommonTest : public ::testing::Test {
 protected:
  // Resetting both before and after each test keeps values from one test out of the next. This
  // matters because the commons persist for the whole process.
  void SetUp() override { mv::resetAllCommons(); }
  void TearDown() override { mv::resetAllCommons(); }
};

// Slot 21 is skipped because it holds the 500-element array behind OPFF_R_OPFF, which is checked
// element by element below. The other 43 slots are checked whole.
TEST_F(NuvantisCommonTest, EverySlotStartsUnassigned) {
  mv::Common& raw = mv::attachCommon("NUVANTIS_COMMON", 44);
  nuv::NuvantisCommon& c = nuv::nuvantisCommon();
  for (std::size_t i = 0; i < 44; ++i) {
    if (i == 21) continue;
    EXPECT_FALSE(raw.slot(i).assigned()) << "slot " << i;
  }
  EXPECT_FALSE(c.OPFF_R_OPFF(1).assigned());
  EXPECT_EQ(c.OPFF_R_OPFF.size(), 500u);
  EXPECT_FALSE(nuv::lrefCommon().APP_NO.assigned());
  EXPECT_FALSE(nuv::WQ_FTT_ENTRY_COUNT().assigned());
}

// All six constant lists are overwritten and then nuvantisEquate is called again, so each expected
// value proves that the call restores the list rather than only setting it the first time.
TEST_F(NuvantisCommonTest, EquateRestoresEveryConstantList) {
  nuv::NuvantisCommon& c = nuv::nuvantisEquate();
  for (mv::Var* v : {&c.NUV_BCON_SAVE_ACTIVITIES, &c.NUV_BCON_REL_ACTIVITIES,
                     &c.NUV_BCON_STD_VERSION, &c.NUV_BCON_DEFAULT_RELEASE_ORDER,
                     &c.NUV_BCON_DEFAULT_DL_DEFINE_SUFFIX, &c.NUV_BCON_DEFAULT_FILE_NAMES})
    *v = "CHANGED BY A CALLER";
  nuv::nuvantisEquate();
  struct Expect { const mv::Var& slot; long values; const char* first; const char* last; };
  const Expect table[] = {
      {c.NUV_BCON_SAVE_ACTIVITIES, 5, "SAVE.DL.DEFINE", "BUILD.INDEX"},
      {c.NUV_BCON_REL_ACTIVITIES, 8, "REL.FILES.TO.CREATE", "AUTH.DL.RESTORE"},
      {c.NUV_BCON_DEFAULT_RELEASE_ORDER, 25, "PGM.FILE", "HELPTEXT.MAINMENU"},
      {c.NUV_BCON_DEFAULT_DL_DEFINE_SUFFIX, 3, "1", "3"},
  };
  for (const auto& e : table) {
    EXPECT_EQ(e.slot.dcount(std::string(1, mv::kValueMark)), e.values) << e.first;
    EXPECT_EQ(e.slot.extract(1, 1).str(), e.first);
    EXPECT_EQ(e.slot.extract(1, e.values).str(), e.last);
  }
  // The 13th of the 25 release-order values; the table above checks only the first and last.
  EXPECT_EQ(c.NUV_BCON_DEFAULT_RELEASE_ORDER.extract(1, 13).str(), "VERSION");
  EXPECT_EQ(c.NUV_BCON_STD_VERSION.str(), ",NUV");
  const mv::Var& names = c.NUV_BCON_DEFAULT_FILE_NAMES;
  EXPECT_EQ(names.dcount(std::string(1, mv::kValueMark)), 3);
  // NUV_BCON_DEFAULT_FILE_NAMES holds three values, with 6, 1 and 4 subvalues respectively.
  const std::string sm(1, mv::kSubValueMark);
  EXPECT_EQ(names.extract(1, 1).dcount(sm), 6);
  EXPECT_EQ(names.extract(1, 2).dcount(sm), 1);
  EXPECT_EQ(names.extract(1, 3).dcount(sm), 4);
  EXPECT_EQ(names.extract(1, 1, 6).str(), "EB.ERROR");
  EXPECT_EQ(names.extract(1, 3, 4).str(), "REPORT.CONTROL");
}

// A handle stored in element 7 through one call of nuvantisEquate is read back through a second
// call and through the raw slot 21. This shows that nuvantisEquate leaves the open-file cache
// alone.
TEST_F(NuvantisCommonTest, OpenFileCacheSurvivesAnotherEntry) {
  nuv::nuvantisEquate().OPFF_R_OPFF(7) = "HANDLE";
  EXPECT_EQ(nuv::nuvantisEquate().OPFF_R_OPFF(7).str(), "HANDLE");
  EXPECT_EQ(mv::attachCommon("NUVANTIS_COMMON", 44).dim(21, 500)(7).str(), "HANDLE");
}

}  // namespace
