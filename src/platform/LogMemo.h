#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace platform {

// The read-only, wrapping log: cleared whole and grown one line at a time.
class LogMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit LogMemo(QWidget* parent = nullptr);

  void Clear();
  // Appends `line` and a line break; breaks inside `line` stay breaks.
  void AddLine(const QString& line);
  // The log's lines as shown, one entry a line.
  QStringList Lines() const;

 private:
  int entries_ = 0;
};

}  // namespace platform
