#pragma once

#include <QColor>
#include <QLabel>

#include "platform/CaptionTarget.h"

namespace widgets {

// A flat panel with an optional centred caption. A press and release of the
// left button on it, or on a child that does not take the click itself,
// emits Clicked().
class Panel : public QLabel, public platform::CaptionTarget {
  Q_OBJECT
 public:
  explicit Panel(QWidget* parent = nullptr);

  void SetColor(const QColor& color);
  void SetCaption(const QString& caption) override;
  QString Caption() const;
  QObject* TargetObject() override { return this; }

 signals:
  void Clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace widgets
