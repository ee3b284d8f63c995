#include "uMainDNS/UpdateFollowUp.h"

#include <QDateTime>

#include "platform/RetrySchedule.h"
#include "platform/UpdateUrl.h"
#include "widgets/DesktopNotifier.h"

namespace {

// The outcome as others may see it (the desktop's notices, a file): the URL's
// credentials left out where its text names the URL as written.
QString Shareable(const QString& line, const QString& url) {
  const QString withoutUserInfo = platform::UpdateUrl::WithoutUserInfo(url);
  if (url.isEmpty() || withoutUserInfo == url) return line;
  QString shown = line;
  return shown.replace(url, withoutUserInfo);
}

}  // namespace

UpdateFollowUp::UpdateFollowUp(widgets::DesktopNotifier* notifier, const QString& historyPath,
                               std::chrono::milliseconds minute, QObject* parent)
    : QObject(parent), notifier_(notifier), history_(historyPath), minute_(minute) {
  repeat_.setSingleShot(true);
  // The wait is the schedule's to the millisecond, not the system's to choose.
  repeat_.setTimerType(Qt::PreciseTimer);
  connect(&repeat_, &QTimer::timeout, this, &UpdateFollowUp::RepeatDue);
}

void UpdateFollowUp::Adopted(const QString& address) {
  EndRepeats();
  if (options_.History) history_.Append(QStringLiteral("IP adotado: ") + address);
}

void UpdateFollowUp::EndRepeats() {
  repeat_.stop();
  failures_ = 0;
}

void UpdateFollowUp::Sent(const UpdateResult& result, const QString& url) {
  const QString shown = Shareable(result.Line, url);
  if (options_.History) history_.Append(shown);

  // Every line is a success or begins with the cross mark. The desktop hears
  // of the first failure of a row and of the success that ends one.
  const bool failed = !result.Success;
  if (options_.Notify && failed != failing_) notifier_->Notify(shown);
  failing_ = failed;

  if (!options_.RepeatFailures || !result.Repeatable) {
    EndRepeats();
    return;
  }
  ++failures_;
  const auto wait =
      platform::RetrySchedule::NextWait(failures_, result.RetryAfter, QDateTime::currentDateTime(),
                                        platform::RetrySchedule::RandomSpread(), minute_);
  repeat_.start(static_cast<int>(wait.count()));
}

int UpdateFollowUp::RepeatDueInMs() const {
  return repeat_.isActive() ? repeat_.remainingTime() : -1;
}
