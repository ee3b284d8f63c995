#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

namespace widgets {

// Follows the D-Bus notification area (StatusNotifierItem): present while
// org.kde.StatusNotifierWatcher is on the bus and reports a registered host.
// Every question to the watcher is asynchronous: a panel that hangs must not
// hang the program.
class StatusNotifierWatch : public QObject {
  Q_OBJECT
 public:
  explicit StatusNotifierWatch(const QDBusConnection& bus, QObject* parent = nullptr);

  bool Present() const { return present_; }

 signals:
  void Changed();

 private slots:
  void Ask();

 private:
  void Set(bool present);

  QDBusConnection bus_;
  QDBusServiceWatcher service_;
  bool present_ = false;
  quint64 asked_ = 0;  // only the answer to the latest question counts
};

}  // namespace widgets
