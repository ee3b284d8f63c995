/*
 * Wraps a QSystemTrayIcon, relays only Trigger activations as LeftClicked, and cuts hints to
 * kMaxHint.
 */
#include "platform/TrayIcon.h"

namespace platform {

TrayIcon::TrayIcon(const QIcon& icon, QObject* parent) : QObject(parent), icon_(icon) {
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger) emit LeftClicked();
  });
}

void TrayIcon::SetHint(const QString& hint) { icon_.setToolTip(hint.left(kMaxHint)); }

QString TrayIcon::Hint() const { return icon_.toolTip(); }

void TrayIcon::SetVisible(bool visible) {
  // Visible returns this stored request rather than asking the tray icon.
  visible_ = visible;
  icon_.setVisible(visible);
}

bool TrayIcon::Visible() const { return visible_; }

}  // namespace platform
