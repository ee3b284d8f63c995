#pragma once

#include <QObject>
#include <QTimer>

namespace platform {

// A repeating timer that is switched rather than restarted: switching it on
// starts a full interval, switching it on while on or off while off changes
// nothing, and off then on starts a fresh interval.
class SwitchTimer : public QObject {
  Q_OBJECT
 public:
  explicit SwitchTimer(int intervalMs, QObject* parent = nullptr);

  void SetEnabled(bool on);
  bool Enabled() const;
  int Interval() const;
  // Milliseconds left in the running interval, or -1 when off.
  int RemainingMs() const;

 signals:
  void Tick();

 private:
  QTimer timer_;
};

}  // namespace platform
