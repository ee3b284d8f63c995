/*
 * Merges a StatusNotifierItem watch and, on X11, an XEmbed tray watch into one availability flag.
 * The flag is rechecked when either watch reports a change and is signalled only when it flips.
 */
#include "widgets/NotificationArea.h"

namespace widgets {

NotificationArea::NotificationArea(QObject* parent)
    : NotificationArea(QDBusConnection::sessionBus(), true, parent) {}

NotificationArea::NotificationArea(const QDBusConnection& bus, bool watchX11, QObject* parent)
    : QObject(parent), statusNotifier_(bus) {
  connect(&statusNotifier_, &StatusNotifierWatch::Changed, this, &NotificationArea::Recheck);
  if (watchX11 && x11::Active()) {
    xembed_ = std::make_unique<XEmbedTrayWatch>();
    connect(xembed_.get(), &XEmbedTrayWatch::Changed, this, &NotificationArea::Recheck);
  }
  // Because available_ starts false, a host that is already present emits
  // AvailabilityChanged(true) here, inside the constructor.
  Recheck();
}

NotificationArea::~NotificationArea() = default;

void NotificationArea::Recheck() {
  const bool available = statusNotifier_.Present() || (xembed_ && xembed_->Present());
  if (available == available_) return;
  available_ = available;
  emit AvailabilityChanged(available_);
}

}  // namespace widgets
