#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace testsupport {

// A notification area on a test bus, as a panel's tray offers it: it owns
// org.kde.StatusNotifierWatcher, reports a registered host and keeps the
// items that register. It can leave the bus and come back, like a panel
// that ends and restarts.
class TrayHost : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
  Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
 public:
  explicit TrayHost(const QDBusConnection& bus);
  ~TrayHost() override;

  bool Start();
  void Stop();
  // Also owns `name`, as KDE's background service (org.kde.kded5) owns its
  // own name beside the watcher it holds for Plasma's shell.
  bool AlsoOwn(const QString& name);

  bool IsStatusNotifierHostRegistered() const {
    ++questions_;
    return hostRegistered_;
  }
  // How often a client asked whether a host is registered.
  int Questions() const { return questions_; }
  // A watcher without a host (a panel still starting) is no notification area.
  void SetHostRegistered(bool registered);
  QStringList RegisteredStatusNotifierItems() const { return items_; }
  int ProtocolVersion() const { return 0; }

 public slots:
  void RegisterStatusNotifierItem(const QString& service);
  void RegisterStatusNotifierHost(const QString& service);

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierHostRegistered();
  void StatusNotifierHostUnregistered();

 private:
  QDBusConnection bus_;
  QStringList items_;
  QStringList alsoOwned_;
  bool hostRegistered_ = true;
  mutable int questions_ = 0;
};

}  // namespace testsupport
