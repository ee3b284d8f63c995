#include "LogStampWatch.h"

#include <QChar>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

#include "ProcessUsage.h"

namespace bench {

LogStampWatch::LogStampWatch(platform::LogMemo* memo) : memo_(memo) {
  // Emitted inside the append itself, on the UI thread: the moment the line
  // is in the log.
  connection_ = QObject::connect(memo, &QPlainTextEdit::textChanged, [this] { OnTextChanged(); });
}

LogStampWatch::~LogStampWatch() { QObject::disconnect(connection_); }

void LogStampWatch::OnTextChanged() {
  const long long now = MonotonicNs();
  QTextDocument* doc = memo_->document();
  const int end = doc->characterCount() - 1;  // without the closing separator
  if (end < scanned_) {  // cleared
    scanned_ = 0;
    pending_.clear();
  }
  if (end == scanned_) return;
  ++additions_;

  QTextCursor cursor(doc);
  cursor.setPosition(scanned_);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  QString text = cursor.selectedText();
  scanned_ = end;
  // Line breaks the relay added between reads would cut a stamp in two.
  text.remove(QChar::ParagraphSeparator);
  text.remove(QChar::LineSeparator);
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
