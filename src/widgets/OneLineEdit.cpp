#include "widgets/OneLineEdit.h"

#include <QValidator>

namespace widgets {
namespace {

// Every change of a line edit's text passes its validator, which may change the
// text: the one place where all the ways text comes in meet. The cursor stands
// after what was just inserted, so the lines that an insertion brought after
// its first break go and the text after the cursor stays.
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

}  // namespace widgets
