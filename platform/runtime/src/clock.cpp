/*
 * Supplies DATE, TIME, TIMEDATE and SLEEP from either the local system clock or a fake clock set
 * by useFixedClock or useSteppingClock. The fake clock holds milliseconds since day 0; each read
 * returns the current value and then advances it by the step, and SLEEP advances it instead of
 * waiting. useSystemClock resets the whole state, turning the fake clock off.
 */
#include "mv/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "conv_internal.h"

namespace mv {
namespace {

constexpr long long kDay = 86400;
constexpr long long kMillis = 1000;

// The process's clock: part of the runtime state a process owns.
struct ClockState {
  bool fake = false;
  long long nowMs = 0;  // fake: milliseconds since day 0, 00:00:00
  long long stepMs = 0;
};
ClockState g_clock;

struct Reading {
  long day;
  long seconds;
};

// Rounds toward minus infinity, so a negative time lands on the previous day: floorDiv(-1, 1000)
// is -1, not 0.
long long floorDiv(long long a, long long b) { return a / b - (a % b < 0 ? 1 : 0); }

// Steps after reading, so the first read sees the set time. With day 10, 5 seconds and step 2,
// reads give 10/5, then 10/7, and so on.
Reading read() {
  if (g_clock.fake) {
    long long s = floorDiv(g_clock.nowMs, kMillis);
    long long day = floorDiv(s, kDay);
    g_clock.nowMs += g_clock.stepMs;
    return {static_cast<long>(day), static_cast<long>(s - day * kDay)};
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {conv::dayFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
          local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec};
}

void setFake(long day, long seconds, long step) {
  g_clock.fake = true;
  g_clock.nowMs = (static_cast<long long>(day) * kDay + seconds) * kMillis;
  g_clock.stepMs = static_cast<long long>(step) * kMillis;
}

}  // namespace

Var DATE() { return Var(static_cast<long>(read().day)); }
Var TIME() { return Var(static_cast<long>(read().seconds)); }

// One read supplies both parts, so time and date agree and a stepping clock moves only once.
Var TIMEDATE() {
  Reading r = read();
  std::string time, date;
  conv::convert(std::to_string(r.seconds), "MTS", true, time);
  conv::convert(std::to_string(r.day), "D", true, date);
  return Var(time + " " + date);
}

void SLEEP(const Var& seconds) {
  detail::Decimal d;
  if (!detail::Decimal::parse(seconds.str(), d)) return;
  long double s = d.toLongDouble();
  // Unparsable, zero, negative and NaN waits return at once.
  if (!(s > 0)) return;
  // Far beyond any wait a routine means; keeps the conversion defined.
  if (s > 1e9L) s = 1e9L;
  // Rounded to the nearest millisecond: 1.0004 seconds gives 1000 ms.
  auto ms = static_cast<long long>(s * kMillis + 0.5L);
  if (g_clock.fake) {
    g_clock.nowMs += ms;
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void useFixedClock(long day, long secondsOfDay) { setFake(day, secondsOfDay, 0); }
void useSteppingClock(long day, long secondsOfDay, long step) {
  setFake(day, secondsOfDay, step);
}
void useSystemClock() { g_clock = ClockState{}; }
bool clockIsFake() { return g_clock.fake; }

}  // namespace mv
