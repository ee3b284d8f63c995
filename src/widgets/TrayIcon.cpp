#include "widgets/TrayIcon.h"

#include "widgets/NotificationArea.h"

namespace widgets {

TrayIcon::TrayIcon(const QIcon& icon, NotificationArea* area, QObject* parent)
    : QObject(parent), picture_(icon), area_(area) {
  connect(area_, &NotificationArea::AvailabilityChanged, this,
          [this](bool available) { Update(available); });
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::SetHint(const QString& hint) {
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
    if (!visible_ || !area_->Available()) return;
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

}  // namespace widgets
