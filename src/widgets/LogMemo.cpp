#include "widgets/LogMemo.h"

#include <QScrollBar>

namespace widgets {

LogMemo::LogMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUndoRedoEnabled(false);
  viewport()->setCursor(Qt::ArrowCursor);
}

void LogMemo::Clear() {
  clear();
  entries_ = 0;
}

void LogMemo::AddLine(const QString& line) {
  QString text = line;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(u'\r', u'\n');
  // Counted first: watchers of the text already see the new entry.
  ++entries_;
  appendPlainText(text);
}

QStringList LogMemo::Lines() const {
  // An empty document and one holding a single empty line look the same.
  if (entries_ == 0) return {};
  return toPlainText().split(u'\n');
}

}  // namespace widgets
