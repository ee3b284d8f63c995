#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

namespace widgets {

class NotificationArea;

// The notification-area icon: a hint of at most 127 characters, shown and
// hidden by the program, and a signal for a left click.
//
// The platform's icon is made only once a notification area exists: Qt
// decides between a StatusNotifierItem and an XEmbed icon when the first one
// is made, once for the whole run, so an icon made before the panel starts
// would never reach a panel that speaks only D-Bus.
class TrayIcon : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxHint = 127;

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

  QIcon picture_;
  NotificationArea* area_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  QString hint_;
  bool visible_ = false;
};

}  // namespace widgets
