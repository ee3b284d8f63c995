#include "LogStampWatch.h"

#include <QRegularExpression>

#include "ProcessUsage.h"

namespace bench {

void LogStampWatch::Clear() { pending_.clear(); }

// Called on the UI thread by the relay's hand-off: the moment the line is in
// the log.
void LogStampWatch::AddLine(const QString& line) {
  const long long now = MonotonicNs();
  ++additions_;
  // Line breaks inside a read would cut a stamp in two.
  QString text = line;
  text.remove(u'\n');
  pending_ += text;

  static const QRegularExpression stamp(QStringLiteral("@(\\d+);"));
  qsizetype scannedTo = 0;
  for (auto it = stamp.globalMatch(pending_); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    latencies_.push_back(now - match.captured(1).toLongLong());
    scannedTo = match.capturedEnd();
  }
  const qsizetype open = pending_.indexOf(u'@', scannedTo);
  pending_ = open >= 0 ? pending_.mid(open) : QString();
}

}  // namespace bench
