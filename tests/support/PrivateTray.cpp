#include "support/PrivateTray.h"

#include <cstdio>

#include "support/PrivateSessionBus.h"
#include "support/Wait.h"

namespace testsupport {

PrivateTray::PrivateTray() {
  auto& bus = PrivateSessionBus::Instance();
  if (!bus.Running()) {
    std::fprintf(stderr, "dbus-daemon is needed for the tray host\n");
    return;
  }
  host_ = std::make_unique<TrayHost>(bus.Connect(QStringLiteral("tray")));
  if (!host_->Start()) return;
  appBus_ = bus.Connect(QStringLiteral("app"));
  area_ = std::make_unique<widgets::NotificationArea>(appBus_, false);
  ready_ = WaitUntil([this] { return area_->Available(); });
  if (!ready_) std::fprintf(stderr, "the tray host is not seen\n");
}

PrivateTray::~PrivateTray() {
  area_.reset();
  host_.reset();
  PrivateSessionBus::Disconnect(appBus_);
}

}  // namespace testsupport
