/*
 * Forwards each timeout of one repeating QTimer as Tick; the getters read that timer directly.
 */
#include "platform/SwitchTimer.h"

namespace platform {

SwitchTimer::SwitchTimer(int intervalMs, QObject* parent) : QObject(parent) {
  timer_.setInterval(intervalMs);
  timer_.setTimerType(Qt::CoarseTimer);
  connect(&timer_, &QTimer::timeout, this, &SwitchTimer::Tick);
}

void SwitchTimer::SetEnabled(bool on) {
  // Without this check, switching on while running would restart the interval and put off the next
  // Tick.
  if (on == timer_.isActive()) return;
  if (on)
    timer_.start();
  else
    timer_.stop();
}

bool SwitchTimer::Enabled() const { return timer_.isActive(); }

int SwitchTimer::Interval() const { return timer_.interval(); }

int SwitchTimer::RemainingMs() const { return timer_.remainingTime(); }

}  // namespace platform
