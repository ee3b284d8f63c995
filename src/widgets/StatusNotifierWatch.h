#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace widgets {

// Follows the D-Bus notification area (StatusNotifierItem): present while
// org.kde.StatusNotifierWatcher reports a registered host and a host is
// really on the bus. Panels that hold the watcher themselves (xfce4-panel's
// status tray, GNOME Shell's AppIndicator extension) are the host: their
// watcher leaves with them. KDE keeps the watcher in its background service
// (kded), which answers that a host is registered also after plasmashell
// ended; hosts apart from the watcher (Plasma's, waybar's) own an
// org.kde.StatusNotifierHost-… name while they run, and that name counts.
// Every question is asynchronous: a panel that hangs must not hang the program.
class StatusNotifierWatch : public QObject {
  Q_OBJECT
 public:
  explicit StatusNotifierWatch(const QDBusConnection& bus, QObject* parent = nullptr);

  bool Present() const { return present_; }

 signals:
  void Changed();

 private slots:
  void Ask();
  void NameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

 private:
  struct Answers;
  void Set(bool present);

  QDBusConnection bus_;
  bool present_ = false;
  quint64 asked_ = 0;  // only the answers to the latest questions count
};

}  // namespace widgets
