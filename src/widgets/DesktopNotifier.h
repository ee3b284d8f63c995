#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace widgets {

// Tells the user something through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), with the program's
// icon. Asynchronous and fire-and-forget: with no service, or a bus that does
// not answer, nothing is shown and nothing waits.
class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  // The session bus.
  explicit DesktopNotifier(QObject* parent = nullptr);
  DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

  // `text` is shown as it stands; a newer notice replaces the one still up.
  void Notify(const QString& text);

 private:
  QDBusConnection bus_;
  uint shown_ = 0;  // the id of the notice on the screen, 0 for none
};

}  // namespace widgets
