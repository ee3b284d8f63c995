// The tray icon's picture on the panels it meets: black, white and between.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Relative luminance and contrast ratio as WCAG defines them.
double Luminance(QRgb pixel) {
  const auto channel = [](int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) +
         0.0722 * channel(qBlue(pixel));
}

// The icon as a panel of `panel` colour draws it at `edge` pixels.
QImage OnPanel(const QColor& panel, int edge) {
  QImage image(edge, edge, QImage::Format_RGB32);
  image.fill(panel);
  QPainter painter(&image);
  QIcon(QStringLiteral(":/images/tray.png")).paint(&painter, image.rect());
  return image;
}

// The figure in the middle ("24") must stand out from what surrounds it
// there, whatever the panel's colour: the strongest contrast inside the
// middle third of the icon.
TEST(TrayPicture, TheFigureReadsOnDarkAndLightPanels) {
  for (const QColor panel : {QColor(Qt::black), QColor(0x30, 0x30, 0x30), QColor(Qt::white),
                             QColor(0xD6, 0xD6, 0xD6), QColor(0x3C, 0x3F, 0x41)}) {
    for (int edge : {16, 22, 24, 32}) {
      const QImage image = OnPanel(panel, edge);
      double darkest = 1;
      double lightest = 0;
      for (int y = edge / 3; y < edge - edge / 3; ++y) {
        for (int x = edge / 3; x < edge - edge / 3; ++x) {
          const double l = Luminance(image.pixel(x, y));
          darkest = std::min(darkest, l);
          lightest = std::max(lightest, l);
        }
      }
      EXPECT_GE((lightest + 0.05) / (darkest + 0.05), 4.5)
          << "on " << panel.name().toStdString() << " at " << edge << " pixels";
    }
  }
}

// The ring stays a ring on every panel: its corners are the panel's own.
TEST(TrayPicture, TheCornersAreTransparent) {
  const QImage image = QImage(QStringLiteral(":/images/tray.png"));
  ASSERT_TRUE(image.hasAlphaChannel());
  const int last = image.width() - 1;
  for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
    EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
}

}  // namespace
