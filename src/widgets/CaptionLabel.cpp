/*
 * Builds a transparent caption widget whose box widens about its centre until the longest word
 * fits, then wraps the words into lines no wider than the widget and draws each line centred, one
 * line pitch below the last. The constructor fixes the geometry once; Lines and paintEvent both
 * measure with the widget's current font and width.
 */
#include "widgets/CaptionLabel.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace widgets {

CaptionLabel::CaptionLabel(const QString& text, const QFont& font, const QColor& color,
                           const QRect& box, QWidget* parent)
    : QWidget(parent), text_(text) {
  setFont(font);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, color);
  setPalette(pal);
  setAttribute(Qt::WA_TranslucentBackground);

  const QFontMetrics metrics(font);
  int widest = 0;
  for (const QString& word : text.split(u' ', Qt::SkipEmptyParts))
    widest = std::max(widest, metrics.horizontalAdvance(word) + 2);
  QRect placed = box;
  if (widest > box.width()) {
    const int parentWidth = parent != nullptr ? parent->width() : widest;
    const int width = std::min(widest, parentWidth);
    // With left 100, width 50 and a widest word of 80: centre2 is 250, so left is (250 - 80) / 2 =
    // 85, and the new box 85..165 keeps the centre at 125.
    const int centre2 = 2 * box.left() + box.width();  // twice the centre, kept exact
    const int left = std::clamp((centre2 - width) / 2, 0, std::max(0, parentWidth - width));
    placed = QRect(left, box.top(), width, box.height());
  }
  setGeometry(placed);
}

QStringList CaptionLabel::Lines() const {
  const QFontMetrics metrics(font());
  QStringList lines;
  QString line;
  for (const QString& word : text_.split(u' ', Qt::SkipEmptyParts)) {
    const QString candidate = line.isEmpty() ? word : line + u' ' + word;
    // The first word of a line is always taken, so a word wider than the widget still gets a line
    // of its own.
    if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width()) {
      lines << line;
      line = word;
    } else {
      line = candidate;
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

void CaptionLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  const QFontMetrics metrics(font());
  // Centres the line pitch within the font's height: the first baseline sits half the height's
  // excess over kLinePitch above the ascent.
  int baseline = metrics.ascent() - (metrics.height() - kLinePitch) / 2;
  for (const QString& line : Lines()) {
    const int x = (width() - metrics.horizontalAdvance(line)) / 2;
    painter.drawText(x, baseline, line);
    baseline += kLinePitch;
  }
}

}  // namespace widgets
