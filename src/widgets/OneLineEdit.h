#pragma once

#include <QLineEdit>
#include <QString>
#include <QStringView>

namespace widgets {

// An edit box that holds one line. Text that reaches it with line breaks in it
// (pasted, dropped, committed by an input method or set by the program) keeps
// only what comes before its first break; the text already in the box stays.
// Qt's own line edit shows such breaks as blanks but keeps them in its text,
// and a file written from that text would gain stray lines.
class OneLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit OneLineEdit(const QString& text, QWidget* parent = nullptr);

  // Unicode's mandatory line breaks: LF, VT, FF, CR, NEL, LINE SEPARATOR and
  // PARAGRAPH SEPARATOR. TAB is no break.
  static bool IsLineBreak(QChar c);
  // The position of the first line break in `text`, or -1.
  static qsizetype FirstLineBreak(QStringView text);
};

}  // namespace widgets
