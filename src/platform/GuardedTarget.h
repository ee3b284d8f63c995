#pragma once

#include <QObject>
#include <QPointer>

namespace platform {

// A worker's hold on a target that the UI may destroy while the worker runs:
// it reads null from then on. Made and read on the UI thread; `Target` is an
// interface whose TargetObject() names the QObject that carries it.
template <class Target>
class GuardedTarget {
 public:
  GuardedTarget(Target* target = nullptr)  // NOLINT: converts as a pointer does
      : target_(target), object_(target ? target->TargetObject() : nullptr) {}

  bool IsNull() const { return object_.isNull(); }
  explicit operator bool() const { return !IsNull(); }
  Target* operator->() const { return IsNull() ? nullptr : target_; }

 private:
  Target* target_;
  QPointer<QObject> object_;
};

}  // namespace platform
