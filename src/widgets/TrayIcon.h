#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>

namespace widgets {

class NotificationArea;

// The notification-area icon: a hint of at most 127 characters, shown and
// hidden by the program, and a signal for a left click.
//
// The platform's icon is made only once a notification area exists: Qt
// decides between a StatusNotifierItem and an XEmbed icon when the first one
// is made, once for the whole run, so an icon made before the panel starts
// would never reach a panel that speaks only D-Bus. A panel that offers both
// (MATE's) may claim its XEmbed tray a moment before its StatusNotifier host
// is on the bus, and an XEmbed icon there sits in a black square where no
// compositor runs: an area that arrives as an XEmbed tray alone is given a
// moment for its host before the icon is made.
class TrayIcon : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxHint = 127;
  // How long an XEmbed tray that just arrived waits for a StatusNotifier host.
  static constexpr int kHostGraceMs = 2000;

  TrayIcon(const QIcon& icon, NotificationArea* area, QObject* parent = nullptr);
  ~TrayIcon() override;

  void SetHint(const QString& hint);
  QString Hint() const;
  // Whether the program shows the icon; it appears once an area is there.
  void SetVisible(bool visible);
  bool Visible() const;
  // The platform's icon, or null while no notification area has been seen.
  QSystemTrayIcon* PlatformIcon() const { return icon_.get(); }

 signals:
  void LeftClicked();

 private:
  void Update(bool areaCameBack);
  bool WaitingForAHost();

  QIcon picture_;
  NotificationArea* area_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  QString hint_;
  bool visible_ = false;
  QElapsedTimer trayOnlySince_;  // when an area came as an XEmbed tray alone
  QTimer hostGrace_;
};

}  // namespace widgets
