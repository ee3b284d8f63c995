/*
 * Makes the platform's tray icon lazily in Update, the one place that decides whether it may exist
 * yet and whether it is shown. Update runs on SetVisible, on every availability change of the
 * NotificationArea and when the host grace timer fires. Once made, the icon is kept and only shown
 * or hidden.
 */
#include "widgets/TrayIcon.h"

#include "widgets/NotificationArea.h"

namespace widgets {

TrayIcon::TrayIcon(const QIcon& icon, NotificationArea* area, QObject* parent)
    : QObject(parent), picture_(icon), area_(area) {
  hostGrace_.setSingleShot(true);
  connect(&hostGrace_, &QTimer::timeout, this, [this] { Update(false); });
  connect(area_, &NotificationArea::AvailabilityChanged, this, [this](bool available) {
    // An area available without a StatusNotifier host starts the grace period; any other change
    // ends it.
    if (available && !area_->StatusNotifierPresent())
      trayOnlySince_.start();
    else
      trayOnlySince_.invalidate();
    Update(available);
  });
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::SetHint(const QString& hint) {
  // A longer hint is cut to 127 characters.
  hint_ = hint.left(kMaxHint);
  if (icon_) icon_->setToolTip(hint_);
}

QString TrayIcon::Hint() const { return hint_; }

void TrayIcon::SetVisible(bool visible) {
  visible_ = visible;
  Update(false);
}

bool TrayIcon::Visible() const { return visible_; }

void TrayIcon::Update(bool areaCameBack) {
  if (!icon_) {
    if (!visible_ || !area_->Available() || WaitingForAHost()) return;
    icon_ = std::make_unique<QSystemTrayIcon>(picture_);
    icon_->setToolTip(hint_);
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
              if (why == QSystemTrayIcon::Trigger) emit LeftClicked();
            });
  } else if (areaCameBack && visible_) {
    // Register anew with the panel that just started.
    icon_->hide();
  }
  icon_->setVisible(visible_);
}

bool TrayIcon::WaitingForAHost() {
  if (area_->StatusNotifierPresent() || !trayOnlySince_.isValid()) return false;
  // Example: the tray arrived 500 ms ago, so the timer fires in 1500 ms and Update tries again.
  const qint64 left = kHostGraceMs - trayOnlySince_.elapsed();
  if (left <= 0) return false;
  // A running timer is left alone, so repeated calls do not push the deadline back.
  if (!hostGrace_.isActive()) hostGrace_.start(int(left));
  return true;
}

}  // namespace widgets
