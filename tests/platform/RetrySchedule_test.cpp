// When a failed update is sent again: a doubling wait from 1 to 30 minutes,
// spread by up to 20 % either way, unless the server's Retry-After says when.
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <chrono>

#include "platform/RetrySchedule.h"

using platform::RetrySchedule;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

// A fixed "now" for the dates: 2026-12-13 12:00:00 UTC.
const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0), QTimeZone::utc());

TEST(RetrySchedule, WaitsDoubleFromOneMinuteUpToThirtyEachSpreadByAFifth) {
  const struct {
    int failures;
    double spread;
    milliseconds wait;
  } cases[] = {
      {1, 0, minutes(1)},   {2, 0, minutes(2)},   {3, 0, minutes(4)},     {4, 0, minutes(8)},
      {5, 0, minutes(16)},  {6, 0, minutes(30)},  {7, 0, minutes(30)},    {1000, 0, minutes(30)},
      {1, -1, seconds(48)}, {1, 1, seconds(72)},  {3, 0.5, seconds(264)}, {6, -1, minutes(24)},
      {6, 1, minutes(36)},  {2, 7, seconds(144)}, {2, -7, seconds(96)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.failures << " failures, spread " << c.spread);
    EXPECT_EQ(RetrySchedule::NextWait(c.failures, {}, kNow, c.spread), c.wait);
  }
}

TEST(RetrySchedule, RetryAfterSetsTheWaitBetweenAMinuteAndAnHour) {
  const struct {
    const char* value;
    milliseconds wait;
  } cases[] = {
      {"120", minutes(2)},
      {" 90 ", seconds(90)},
      {"30", minutes(1)},
      {"0", minutes(1)},
      {"7200", minutes(60)},
      {"99999999999999999999", minutes(60)},
      {"Sun, 13 Dec 2026 12:05:00 GMT", minutes(5)},    // the preferred form
      {"Sunday, 13-Dec-26 12:10:00 GMT", minutes(10)},  // the obsolete RFC 850 form
      {"Sun Dec 13 12:03:00 2026", minutes(3)},         // asctime
      {"Sun, 13 Dec 2026 11:00:00 GMT", minutes(1)},    // already past
      {"Mon, 14 Dec 2026 12:00:00 GMT", minutes(60)},   // a day away
      // Not a value it knows: the doubling wait, here 4 minutes.
      {"soon", minutes(4)},
      {"", minutes(4)},
      {"1.5", minutes(4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // No spread for what the server asked.
    EXPECT_EQ(RetrySchedule::NextWait(3, c.value, kNow, 0), c.wait);
    if (c.wait != minutes(4)) EXPECT_EQ(RetrySchedule::NextWait(3, c.value, kNow, 1), c.wait);
  }
}

TEST(RetrySchedule, AShorterMinuteShortensEveryWait) {
  const milliseconds minute(100);
  EXPECT_EQ(RetrySchedule::NextWait(1, {}, kNow, 0, minute), milliseconds(100));
  EXPECT_EQ(RetrySchedule::NextWait(6, {}, kNow, 0, minute), milliseconds(3000));
  EXPECT_EQ(RetrySchedule::NextWait(1, "120", kNow, 0, minute), milliseconds(200));
  EXPECT_EQ(RetrySchedule::NextWait(1, "7200", kNow, 0, minute), milliseconds(6000));
}

TEST(RetrySchedule, TheRandomSpreadStaysWithinItsRange) {
  for (int i = 0; i < 1000; ++i) {
    const double spread = RetrySchedule::RandomSpread();
    ASSERT_GE(spread, -1.0);
    ASSERT_LE(spread, 1.0);
  }
}

}  // namespace
