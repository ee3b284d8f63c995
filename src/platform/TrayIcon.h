#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

namespace platform {

// The notification-area icon: a hint of at most 127 characters, shown and
// hidden by the program, and a signal for a left click.
class TrayIcon : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxHint = 127;

  explicit TrayIcon(const QIcon& icon, QObject* parent = nullptr);

  void SetHint(const QString& hint);
  QString Hint() const;
  void SetVisible(bool visible);
  bool Visible() const;

 signals:
  void LeftClicked();

 private:
  QSystemTrayIcon icon_;
  bool visible_ = false;
};

}  // namespace platform
