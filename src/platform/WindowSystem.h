#pragma once

#include <QByteArray>

namespace platform {

// The Qt platform the program asks for, from the session's environment, or
// empty for Qt's own choice. A Wayland session with an X server beside it
// (XWayland) runs the window through X11: only there does the program hear
// of a minimise and place its window. The user's QT_QPA_PLATFORM wins.
QByteArray PreferredWindowSystem(const QByteArray& qtQpaPlatform, const QByteArray& waylandDisplay,
                                 const QByteArray& display);
QByteArray PreferredWindowSystem();  // from this process's environment

}  // namespace platform
