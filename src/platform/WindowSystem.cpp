/*
 * Chooses xcb only when QT_QPA_PLATFORM is unset or empty and both WAYLAND_DISPLAY and DISPLAY are
 * non-empty. Every other case returns empty and leaves the choice to Qt.
 */
#include "platform/WindowSystem.h"

#include <QtGlobal>

namespace platform {

QByteArray PreferredWindowSystem(const QByteArray& qtQpaPlatform, const QByteArray& waylandDisplay,
                                 const QByteArray& display) {
  if (!qtQpaPlatform.isEmpty() || waylandDisplay.isEmpty() || display.isEmpty()) return {};
  return QByteArrayLiteral("xcb");
}

QByteArray PreferredWindowSystem() {
  return PreferredWindowSystem(qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"),
                               qgetenv("DISPLAY"));
}

}  // namespace platform
