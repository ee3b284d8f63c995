#pragma once

#include <QDBusConnection>

#include <memory>

#include "support/TrayHost.h"
#include "widgets/NotificationArea.h"

namespace testsupport {

// A notification area for a window under test: a tray host on the private
// session bus and the program's view of it over a connection of its own.
class PrivateTray {
 public:
  PrivateTray();
  ~PrivateTray();
  PrivateTray(const PrivateTray&) = delete;
  PrivateTray& operator=(const PrivateTray&) = delete;

  // False, with the reason on stderr, when the bus or the host cannot start.
  bool Ready() const { return ready_; }
  TrayHost& Host() { return *host_; }
  widgets::NotificationArea* Area() { return area_.get(); }

 private:
  std::unique_ptr<TrayHost> host_;
  QDBusConnection appBus_{QString()};
  std::unique_ptr<widgets::NotificationArea> area_;
  bool ready_ = false;
};

}  // namespace testsupport
