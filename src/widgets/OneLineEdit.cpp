#include "widgets/OneLineEdit.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QValidator>

#include <algorithm>

namespace widgets {
namespace {

// Every change of a line edit's text passes its validator, which may change the
// text: the one place where all the ways text comes in meet, the last guard
// for text that no handler below has cut (the program's own, chiefly). The
// cursor stands after what was just inserted, so the lines that an insertion
// brought after its first break go and the text after the cursor stays.
// Changing the text here clears the undo history, so a user's text is cut
// before it comes this far.
class FirstLineOnly : public QValidator {
 public:
  using QValidator::QValidator;

  State validate(QString& input, int& pos) const override {
    const qsizetype cursor = qBound(0, pos, int(input.size()));
    const qsizetype inserted = OneLineEdit::FirstLineBreak(QStringView(input).first(cursor));
    if (inserted >= 0) {
      input.remove(inserted, cursor - inserted);
      pos = int(inserted);
    }
    // A break after the cursor came some other way: the first line is all.
    const qsizetype later = OneLineEdit::FirstLineBreak(input);
    if (later >= 0) {
      input.truncate(later);
      pos = qMin(pos, int(later));
    }
    return Acceptable;
  }
};

}  // namespace

OneLineEdit::OneLineEdit(const QString& text, QWidget* parent) : QLineEdit(parent) {
  setValidator(new FirstLineOnly(this));
  setText(text);
}

bool OneLineEdit::IsLineBreak(QChar c) {
  switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

qsizetype OneLineEdit::FirstLineBreak(QStringView text) {
  for (qsizetype i = 0; i < text.size(); ++i)
    if (IsLineBreak(text[i])) return i;
  return -1;
}

QString OneLineEdit::FirstFilledLine(const QString& text) {
  if (FirstLineBreak(text) < 0) return text;
  for (qsizetype start = 0; start < text.size();) {
    const qsizetype length = FirstLineBreak(QStringView(text).sliced(start));
    const QStringView line =
        QStringView(text).sliced(start, length < 0 ? text.size() - start : length);
    if (std::any_of(line.begin(), line.end(), [](QChar c) { return !c.isSpace(); }))
      return line.toString();
    if (length < 0) break;
    start += length + 1;
  }
  return {};
}

void OneLineEdit::keyPressEvent(QKeyEvent* event) {
  if (!isReadOnly() && event->matches(QKeySequence::Paste)) {
    // Shift+Ctrl+Insert is X11's paste of the selection.
    const bool selection = event->key() == Qt::Key_Insert &&
                           event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                           QGuiApplication::clipboard()->supportsSelection();
    if (PasteLines(QGuiApplication::clipboard()->text(selection ? QClipboard::Selection
                                                                : QClipboard::Clipboard))) {
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

void OneLineEdit::mouseReleaseEvent(QMouseEvent* event) {
  // X11's middle button pastes the selection where the box's cursor is.
  if (!isReadOnly() && event->button() == Qt::MiddleButton &&
      QGuiApplication::clipboard()->supportsSelection()) {
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
    if (FirstLineBreak(text) >= 0) {
      deselect();
      PasteLines(text);
      event->accept();
      return;
    }
  }
  QLineEdit::mouseReleaseEvent(event);
}

void OneLineEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  // The menu's "Paste" is the action that Qt connected to its own paste (by
  // name in some versions of Qt, by function in others).
  for (QAction* action : menu->actions()) {
    if (disconnect(action, SIGNAL(triggered(bool)), this, SLOT(paste())) ||
        disconnect(action, &QAction::triggered, this, &QLineEdit::paste)) {
      connect(action, &QAction::triggered, this, [this] {
        if (!PasteLines(QGuiApplication::clipboard()->text())) paste();
      });
    }
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void OneLineEdit::dropEvent(QDropEvent* event) {
  const QString text = event->mimeData()->text();
  if (isReadOnly() || FirstLineBreak(text) < 0) {
    QLineEdit::dropEvent(event);
    return;
  }
  const QString line = FirstFilledLine(text);
  if (line.isEmpty()) {
    event->ignore();
    QDragLeaveEvent leave;
    QLineEdit::dragLeaveEvent(&leave);
    return;
  }
  QMimeData oneLine;
  oneLine.setText(line);
  QDropEvent drop(event->position(), event->possibleActions(), &oneLine, event->buttons(),
                  event->modifiers(), event->type());
  drop.setDropAction(event->dropAction());
  QLineEdit::dropEvent(&drop);
  event->setDropAction(drop.dropAction());
  event->setAccepted(drop.isAccepted());
}

void OneLineEdit::inputMethodEvent(QInputMethodEvent* event) {
  if (FirstLineBreak(event->commitString()) < 0) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  QInputMethodEvent oneLine(event->preeditString(), event->attributes());
  oneLine.setCommitString(FirstFilledLine(event->commitString()), event->replacementStart(),
                          event->replacementLength());
  QLineEdit::inputMethodEvent(&oneLine);
  event->setAccepted(oneLine.isAccepted());
}

bool OneLineEdit::PasteLines(const QString& text) {
  if (FirstLineBreak(text) < 0) return false;
  const QString line = FirstFilledLine(text);
  if (line.isEmpty()) return true;  // blank lines only: nothing to bring
  EndUndoStep();
  insert(line);
  EndUndoStep();
  return true;
}

void OneLineEdit::EndUndoStep() {
  // Moving the cursor ends the step, as Qt's own paste ends it before and
  // after its text; replacing a selection starts a step by itself.
  if (hasSelectedText() || text().isEmpty()) return;
  const int at = cursorPosition();
  setCursorPosition(at > 0 ? at - 1 : at + 1);
  setCursorPosition(at);
}

}  // namespace widgets
