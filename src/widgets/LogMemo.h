#pragma once

#include <QPlainTextEdit>
#include <QStringList>

#include "platform/LogTarget.h"

namespace widgets {

// The read-only, wrapping log: cleared whole and grown one line at a time.
class LogMemo : public QPlainTextEdit, public platform::LogTarget {
  Q_OBJECT
 public:
  explicit LogMemo(QWidget* parent = nullptr);

  void Clear() override;
  // Appends `line` and a line break; breaks inside `line` stay breaks.
  void AddLine(const QString& line) override;
  // The log's lines as shown, one entry a line.
  QStringList Lines() const;
  QObject* TargetObject() override { return this; }

 private:
  int entries_ = 0;
};

}  // namespace widgets
