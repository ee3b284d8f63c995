#pragma once

#include <QLineEdit>
#include <QString>
#include <QStringView>

namespace widgets {

// An edit box that holds one line. Text that a user brings in with line
// breaks in it (pasted, dropped or committed by an input method) keeps its
// first line that is not blank, so a URL copied with the breaks around it
// from a web page or a terminal arrives whole, as one step that Ctrl+Z takes
// back; text of blank lines only brings nothing. Text the program sets keeps
// what comes before its first break. Qt's own line edit shows breaks as
// blanks but keeps them in its text, and a file written from that text would
// gain stray lines.
class OneLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit OneLineEdit(const QString& text, QWidget* parent = nullptr);

  // Unicode's mandatory line breaks: LF, VT, FF, CR, NEL, LINE SEPARATOR and
  // PARAGRAPH SEPARATOR. TAB is no break.
  static bool IsLineBreak(QChar c);
  // The position of the first line break in `text`, or -1.
  static qsizetype FirstLineBreak(QStringView text);
  // What the box takes of `text`: all of it without a break, else its first
  // line that holds more than blanks (empty when none does).
  static QString FirstFilledLine(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  // Pastes `text` cut to its first filled line, as one undo step, when it
  // has line breaks, and returns true; text of one line is Qt's to paste.
  bool PasteLines(const QString& text);
  // Ends the undo step that edits at the cursor would otherwise join.
  void EndUndoStep();
};

}  // namespace widgets
