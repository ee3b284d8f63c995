#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

#include "platform/HistoryLog.h"

namespace widgets {
class DesktopNotifier;
}

// The switches of dns.ini beside the update URL; each is off unless set to 1.
struct UpdateOptions {
  bool RepeatFailures = false;  // RepetirFalhas: send a failed update again later
  bool Notify = false;          // Notificar: tell the desktop when updates fail and recover
  bool History = false;         // Historico: keep adopted addresses and outcomes in a file
};

// What an update request came to, beyond its outcome line.
struct UpdateResult {
  QString Line;
  bool Success = false;     // the answer held "ipv4:"
  bool Repeatable = false;  // a transient failure, or a busy server's answer without "ipv4:"
  QByteArray RetryAfter;    // as the answer sent it
};

// What follows an update request when dns.ini asks for it: the failed one is
// sent again on a schedule, the desktop hears of failures and recoveries, and
// a history file keeps each adopted address and outcome. With every switch off
// it does nothing at all.
class UpdateFollowUp : public QObject {
  Q_OBJECT
 public:
  // `minute`: how long the schedule's minute lasts (tests shorten it).
  UpdateFollowUp(widgets::DesktopNotifier* notifier, const QString& historyPath,
                 std::chrono::milliseconds minute, QObject* parent = nullptr);

  void SetOptions(const UpdateOptions& options) { options_ = options; }
  const UpdateOptions& Options() const { return options_; }

  // The watch adopted `address`: the old address's repeats are moot.
  void Adopted(const QString& address);
  // A send by hand: the schedule starts afresh.
  void EndRepeats();
  // An update request to `url` ended with `result`.
  void Sent(const UpdateResult& result, const QString& url);

  // Milliseconds until the next repeat; -1 when none is due.
  int RepeatDueInMs() const;

 signals:
  // Time to send the failed update again.
  void RepeatDue();

 private:
  UpdateOptions options_;
  widgets::DesktopNotifier* notifier_;
  platform::HistoryLog history_;
  std::chrono::milliseconds minute_;
  QTimer repeat_;
  int failures_ = 0;      // failed sends of the running schedule
  bool failing_ = false;  // the latest update failed: the next success is news
};
