#pragma once

#include <QString>

class QObject;

namespace platform {

// Something a worker shows one caption on (the address bar, in the window).
// Called on the UI thread only.
class CaptionTarget {
 public:
  virtual void SetCaption(const QString& caption) = 0;
  // The object whose destruction ends the target (see GuardedTarget).
  virtual QObject* TargetObject() = 0;

 protected:
  ~CaptionTarget() = default;
};

}  // namespace platform
