#pragma once

#include <QByteArray>
#include <QDateTime>

#include <chrono>
#include <optional>

namespace platform {

// When a failed update is sent again: 1 minute after the first failure of a
// row, then 2, 4, 8 ... minutes up to 30, each spread by up to 20 % either
// way so that many clients do not come back at once. A Retry-After the server
// sent (seconds or an HTTP date) sets the wait instead, kept between 1 minute
// and 1 hour.
class RetrySchedule {
 public:
  using Duration = std::chrono::milliseconds;

  // The wait after failure number `failures` of a row (1 for the first).
  // `spread` runs from -1 to 1 (-20 % to +20 %); `minute` is how long a
  // minute lasts (tests shorten it, along with the seconds of a Retry-After).
  static Duration NextWait(int failures, const QByteArray& retryAfter, const QDateTime& now,
                           double spread, Duration minute = std::chrono::minutes(1));

  // The wait a Retry-After value asks for, unclamped, counted from `now`;
  // none when the value is neither seconds nor a date.
  static std::optional<Duration> RetryAfterWait(const QByteArray& value, const QDateTime& now,
                                                Duration minute = std::chrono::minutes(1));

  // A spread drawn at random, for NextWait.
  static double RandomSpread();
};

}  // namespace platform
