#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace widgets {

// A tile caption: words wrapped onto centred lines at a fixed line pitch,
// drawn transparently. The layout's boxes were measured with a narrower face
// than the ones Linux desktops have, so a box grows about its centre until
// its longest word fits, rather than cutting the word.
class CaptionLabel : public QWidget {
  Q_OBJECT
 public:
  CaptionLabel(const QString& text, const QFont& font, const QColor& color, const QRect& box,
               QWidget* parent);

  QString Text() const { return text_; }
  // The caption's lines as drawn.
  QStringList Lines() const;
  // Distance between the baselines of two lines, in pixels.
  static constexpr int kLinePitch = 13;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

}  // namespace widgets
