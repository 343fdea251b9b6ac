#include <gtest/gtest.h>

#include "mv/process_state.h"

namespace {

// Whatever a test leaves in the process is gone before the next test
// starts, whether or not its fixture cleans up.
class FreshProcessPerTest : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { mv::resetProcessState(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessPerTest);
  return RUN_ALL_TESTS();
}
