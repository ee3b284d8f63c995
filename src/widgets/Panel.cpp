/*
 * Turns a QLabel into a flat, coloured panel with a centred caption. It emits Clicked for a left
 * press followed by a left release inside its rectangle.
 */
#include "widgets/Panel.h"

#include <QMouseEvent>

namespace widgets {

Panel::Panel(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  setFocusPolicy(Qt::NoFocus);
  setContentsMargins(0, 0, 0, 0);
}

void Panel::SetColor(const QColor& color) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, color);
  setPalette(pal);
  setAutoFillBackground(true);
}

void Panel::SetCaption(const QString& caption) { setText(caption); }

QString Panel::Caption() const { return text(); }

void Panel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void Panel::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the panel, or one with no left press seen here, is no click; pressed_ is
  // reset either way.
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (click) emit Clicked();
}

}  // namespace widgets
