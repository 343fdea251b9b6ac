/*
 * Tests the runtime clock through DATE, TIME, TIMEDATE and SLEEP with fixed, stepping and system
 * clocks. Each test installs the clock it needs, and the fixture's TearDown puts the system clock
 * back so that no fake clock leaks into later tests.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "mv/clock.h"
#include "mv/conv.h"

namespace {

class Clock : public ::testing::Test {
 protected:
  // Runs even when a test fails, so the next test always starts on real time.
  void TearDown() override { mv::useSystemClock(); }
};

constexpr long kFeb8th2011 = 15745;
// Seconds since midnight for 14:05:09: 50400 + 300 + 9 = 50709, the TIME the tests expect.
constexpr long k140509 = 14 * 3600 + 5 * 60 + 9;

TEST_F(Clock, FixedClockGivesTheSameStampUntilSleepMovesIt) {
  mv::useFixedClock(kFeb8th2011, k140509);
  EXPECT_EQ(mv::DATE().str(), "15745");
  EXPECT_EQ(mv::TIME().str(), "50709");
  EXPECT_EQ(mv::TIMEDATE().str(), "14:05:09 08 FEB 2011");
  EXPECT_EQ(mv::TIME().str(), "50709");
  mv::SLEEP(5);
  EXPECT_EQ(mv::TIME().str(), "50714");
  mv::SLEEP("0.5");
  // Fractional sleeps add up: two half seconds move 50714 to 50715.
  mv::SLEEP("0.5");
  EXPECT_EQ(mv::TIME().str(), "50715");
  // Negative, zero, empty and non-numeric durations leave the clock where it was.
  for (const char* nothing : {"-3", "0", "", "abc"}) mv::SLEEP(nothing);
  EXPECT_EQ(mv::TIME().str(), "50715");
}

TEST_F(Clock, SleepCarriesIntoTheNextDay) {
  mv::useFixedClock(kFeb8th2011, 86398);
  // 86398 + 3 = 86401 seconds, which carries into day 15746 at second 1.
  mv::SLEEP(3);
  EXPECT_EQ(mv::DATE().str(), "15746");
  EXPECT_EQ(mv::TIME().str(), "1");
  EXPECT_EQ(mv::TIMEDATE().str(), "00:00:01 09 FEB 2011");
}

TEST_F(Clock, SteppingClockMovesAfterEachReading) {
  // Each reading advances one second: DATE reads 86399, TIME reads 0 of the next day, DATE reads
  // 1, and TIMEDATE reads 2.
  mv::useSteppingClock(kFeb8th2011, 86399, 1);
  EXPECT_EQ(mv::DATE().str(), "15745");
  EXPECT_EQ(mv::TIME().str(), "0");  // the step crossed midnight
  EXPECT_EQ(mv::DATE().str(), "15746");
  EXPECT_EQ(mv::TIMEDATE().str(), "00:00:02 09 FEB 2011");  // one reading for both parts
  EXPECT_TRUE(mv::clockIsFake());
}

TEST_F(Clock, TimedateLeavesTheConversionStatusAlone) {
  mv::useFixedClock(kFeb8th2011, k140509);
  mv::oconv("x", "NO.SUCH.CODE");
  mv::TIMEDATE();
  EXPECT_EQ(mv::conversionStatus(), mv::kConvUnknownCode);
}

TEST_F(Clock, SystemClockShowsTodayInLocalTime) {
  mv::useSystemClock();
  EXPECT_FALSE(mv::clockIsFake());
  auto today = [] {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &t);
    return std::string(buf);
  };
  std::string before = today();
  std::string shown = mv::oconv(mv::DATE(), "DG").str();
  std::string after = today();
  // Today's date is taken on both sides of the reading, so a run that crosses midnight still
  // passes.
  EXPECT_TRUE(shown == before || shown == after) << shown;
  long seconds = mv::TIME().toInt();
  EXPECT_GE(seconds, 0);
  EXPECT_LT(seconds, 86400);
}

}  // namespace
