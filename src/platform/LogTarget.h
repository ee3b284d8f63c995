#pragma once

#include <QString>

class QObject;

namespace platform {

// A log a worker clears and grows one line at a time (the window's log).
// Called on the UI thread only.
class LogTarget {
 public:
  virtual void Clear() = 0;
  // Appends `line` and a line break; breaks inside `line` stay breaks.
  virtual void AddLine(const QString& line) = 0;
  // The object whose destruction ends the target (see GuardedTarget).
  virtual QObject* TargetObject() = 0;

 protected:
  ~LogTarget() = default;
};

}  // namespace platform
