#pragma once

#include <QFont>

namespace widgets {

// The window's face at a pixel size: "Segoe UI" where it exists, else a
// humanist sans with close metrics.
QFont UiFont(int pixelSize, bool bold = false);

}  // namespace widgets
