#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QVariantMap>

namespace testsupport {

// One notice as the notification service received it.
struct Notice {
  QString AppName;
  uint ReplacesId = 0;
  QString AppIcon;
  QString Summary;
  QString Body;
  QStringList Hints;  // their names
  QSize Picture;      // of the "image-data" hint; empty without one
};

// A desktop's notification service on a test bus: it owns
// org.freedesktop.Notifications and records every notice.
class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  explicit NotificationServer(const QDBusConnection& bus);
  ~NotificationServer() override;

  bool Start();
  const QList<Notice>& Notices() const { return notices_; }
  QStringList Bodies() const;

 public slots:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int expireTimeout);
  QStringList GetCapabilities() const;
  void CloseNotification(uint id);

 private:
  QDBusConnection bus_;
  QList<Notice> notices_;
};

}  // namespace testsupport
