#pragma once

#include <QDialog>
#include <QSize>
#include <QString>

namespace widgets {

// A plain modal dialog built at run time: no owner, centred in the work area
// of its screen, and without a default or cancel button, so Enter and Escape
// do nothing special.
class PlainDialog : public QDialog {
  Q_OBJECT
 public:
  // `outerSize` is the size with a classic frame around it.
  PlainDialog(const QString& caption, const QSize& outerSize);

  // Keeps `widget` along the top of the client area with `margin` on every
  // side, at its own single-line height.
  void AlignTop(QWidget* widget, int margin);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* topAligned_ = nullptr;
  int margin_ = 0;
};

}  // namespace widgets
