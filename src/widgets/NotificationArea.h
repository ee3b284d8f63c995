#pragma once

#include <QDBusConnection>
#include <QObject>

#include <memory>

#include "widgets/StatusNotifierWatch.h"
#include "widgets/XEmbedTrayWatch.h"

namespace widgets {

// Whether the desktop offers a notification area right now, of either kind:
// a StatusNotifierItem host on the session bus or, on X11, an XEmbed tray.
// Panels start after the program at login and may restart at any time.
class NotificationArea : public QObject {
  Q_OBJECT
 public:
  // The session bus and, when the program runs on X11, the display.
  explicit NotificationArea(QObject* parent = nullptr);
  NotificationArea(const QDBusConnection& bus, bool watchX11, QObject* parent = nullptr);
  ~NotificationArea() override;

  bool Available() const { return available_; }
  // A StatusNotifierItem host is there (not only an XEmbed tray).
  bool StatusNotifierPresent() const { return statusNotifier_.Present(); }

 signals:
  void AvailabilityChanged(bool available);

 private:
  void Recheck();

  StatusNotifierWatch statusNotifier_;
  std::unique_ptr<XEmbedTrayWatch> xembed_;
  bool available_ = false;
};

}  // namespace widgets
