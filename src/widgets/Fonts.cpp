/*
 * Builds the window's font from an ordered family list, where the first installed family wins, at
 * a fixed pixel size.
 */
#include "widgets/Fonts.h"

#include <QStringList>

namespace widgets {

QFont UiFont(int pixelSize, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Open Sans"),
                    QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

}  // namespace widgets
