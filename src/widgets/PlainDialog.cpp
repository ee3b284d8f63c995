/*
 * Sizes and places an ownerless dialog from an outer size that counts a classic frame. It swallows
 * Enter and Escape, and keeps one widget stretched along its top on every resize.
 */
#include "widgets/PlainDialog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace widgets {
namespace {
// The classic frame the outer sizes count: 8 pixels each side, a 31-pixel
// title bar above.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 39;
}  // namespace

PlainDialog::PlainDialog(const QString& caption, const QSize& outerSize) : QDialog(nullptr) {
  setWindowTitle(caption);
  // An outer size of 400×300 gives a 384×261 client area.
  resize(outerSize.width() - kFrameWidth, outerSize.height() - kFrameHeight);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // The window's corner lands half the outer size left of and above the work area's centre.
    move(area.center() - QPoint(outerSize.width() / 2, outerSize.height() / 2));
  }
}

void PlainDialog::AlignTop(QWidget* widget, int margin) {
  topAligned_ = widget;
  margin_ = margin;
  widget->setGeometry(margin, margin, width() - 2 * margin, widget->sizeHint().height());
}

void PlainDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void PlainDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Keeps the height that AlignTop set and only refits the width to the new client width.
  if (topAligned_ != nullptr)
    topAligned_->setGeometry(margin_, margin_, width() - 2 * margin_, topAligned_->height());
}

}  // namespace widgets
