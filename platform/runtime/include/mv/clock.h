// Date and time of day as routines see them. The clock is the system's
// local time unless a test fixes it or makes it step, so that stamps built
// from DATE(), TIME() and TIMEDATE() are predictable.
#pragma once

#include "mv/var.h"

namespace mv {

Var DATE();      // internal day number of today (day 0 = 31 December 1967)
Var TIME();      // seconds since midnight
Var TIMEDATE();  // "14:05:09 08 FEB 2011", from one reading of the clock
// Waits that many seconds (fractions allowed; anything not a positive
// number waits nothing). Under a fake clock it advances the clock instead.
void SLEEP(const Var& seconds);

// ---- test hooks -----------------------------------------------------------
// A fixed clock shows the given day and second until SLEEP moves it. A
// stepping clock moves forward by `step` seconds after each reading.
void useFixedClock(long day, long secondsOfDay);
void useSteppingClock(long day, long secondsOfDay, long step);
void useSystemClock();
bool clockIsFake();

}  // namespace mv
