#pragma once

#include <QString>

#include <functional>

class QObject;

namespace widgets {

// Hands a file to the desktop's default program for it (xdg-open) and waits
// for nothing. When the desktop reports that it could not open the file (no
// program for its type, or that program would not start), `onFailure` runs
// later on the UI thread, unless `context` is gone by then. The desktop's
// program may run for as long as the user edits: it is never stopped, also
// not when this program ends.
void OpenWithDesktop(const QString& path, QObject* context, std::function<void()> onFailure);

// Replaces the desktop hand-off (tests record what would be opened instead of
// starting an editor); an empty function restores the desktop's.
void SetDesktopOpener(std::function<void(const QString&)> opener);

}  // namespace widgets
