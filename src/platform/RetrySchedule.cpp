/*
 * NextWait uses a readable Retry-After, clamped to 1–60 minutes, and otherwise doubles the wait
 * with each failure and scales it by the spread. RetryAfterWait reads either seconds or a date
 * that curl understands.
 */
#include "platform/RetrySchedule.h"

#include <QRandomGenerator>

#include <curl/curl.h>

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

constexpr int kFirstMinutes = 1;
constexpr int kLongestMinutes = 30;
constexpr double kSpread = 0.2;
constexpr int kRetryAfterShortestMinutes = 1;
constexpr int kRetryAfterLongestMinutes = 60;

// Scaled with the minute, so that a shortened minute shortens these too.
RetrySchedule::Duration Seconds(double seconds, RetrySchedule::Duration minute) {
  // Caps the value at one day before scaling; for example, 90 s with a 60000 ms minute gives 90000
  // ms.
  return RetrySchedule::Duration(static_cast<long long>(
      std::llround(std::min(seconds, 24.0 * 3600.0) * static_cast<double>(minute.count()) / 60.0)));
}

}  // namespace

RetrySchedule::Duration RetrySchedule::NextWait(int failures, const QByteArray& retryAfter,
                                                const QDateTime& now, double spread,
                                                Duration minute) {
  if (const std::optional<Duration> asked = RetryAfterWait(retryAfter, now, minute))
    return std::clamp(*asked, minute * kRetryAfterShortestMinutes,
                      minute * kRetryAfterLongestMinutes);
  // 1, 2, 4 ... minutes; the exponent stops growing long before it overflows.
  const int doublings = std::clamp(failures - 1, 0, 16);
  // Four failures give 3 doublings, 1 << 3 = 8 minutes; six failures give 32, which is held at 30;
  // zero or fewer failures give 1 minute.
  const int minutes = std::min(kFirstMinutes << doublings, kLongestMinutes);
  // A spread of 0.5 gives a factor of 1.1, so 8 minutes (480000 ms) becomes 528000 ms.
  const double factor = 1.0 + kSpread * std::clamp(spread, -1.0, 1.0);
  return Duration(static_cast<long long>(
      std::llround(static_cast<double>((minute * minutes).count()) * factor)));
}

std::optional<RetrySchedule::Duration> RetrySchedule::RetryAfterWait(const QByteArray& value,
                                                                     const QDateTime& now,
                                                                     Duration minute) {
  const QByteArray text = value.trimmed();
  if (text.isEmpty()) return std::nullopt;
  // More than nine digits counts as 1e9 seconds, which Seconds then caps at one day.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return Seconds(text.size() > 9 ? 1e9 : text.toDouble(), minute);
  // curl reads the three forms of an HTTP date, and leniently some others.
  const time_t when = curl_getdate(text.constData(), nullptr);
  // curl_getdate returns -1 for text it cannot read.
  if (when == -1) return std::nullopt;
  const qint64 seconds = static_cast<qint64>(when) - now.toSecsSinceEpoch();
  // A date already past gives zero, which NextWait then raises to one minute.
  return Seconds(static_cast<double>(std::max<qint64>(seconds, 0)), minute);
}

double RetrySchedule::RandomSpread() {
  // Maps [0, 1) onto [-1, 1).
  return QRandomGenerator::global()->generateDouble() * 2.0 - 1.0;
}

}  // namespace platform
