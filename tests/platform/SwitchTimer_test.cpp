/*
 * Tests platform::SwitchTimer, a repeating timer that is off when built and turned on or off with
 * SetEnabled. Turning it on starts a full interval, turning it on again keeps the running
 * countdown, off reports -1 remaining, and Tick fires repeatedly while on.
 */
#include <gtest/gtest.h>

#include "platform/SwitchTimer.h"
#include "support/Wait.h"

using platform::SwitchTimer;

TEST(SwitchTimer, SwitchingOnStartsAFullIntervalAndRepeatsChangeNothing) {
  SwitchTimer timer(10000);
  EXPECT_FALSE(timer.Enabled());
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());

  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_GT(timer.RemainingMs(), 9000);
}

TEST(SwitchTimer, OnWhileOnKeepsTheRunningIntervalButOffThenOnStartsAFreshOne) {
  SwitchTimer timer(400);
  timer.SetEnabled(true);
  // After more than 150 of the 400 ms have passed, a restart would show as over 250 ms remaining.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return timer.RemainingMs() < 250; }));
  timer.SetEnabled(true);
  EXPECT_LT(timer.RemainingMs(), 250) << "switching on while on must not restart the interval";

  timer.SetEnabled(false);
  EXPECT_EQ(timer.RemainingMs(), -1);
  timer.SetEnabled(true);
  EXPECT_GT(timer.RemainingMs(), 300);
}

TEST(SwitchTimer, TicksRepeatWhileOn) {
  SwitchTimer timer(20);
  int ticks = 0;
  QObject::connect(&timer, &SwitchTimer::Tick, [&] { ++ticks; });
  timer.SetEnabled(true);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ticks >= 3; }));
}
