#pragma once

#include <QString>

#include <functional>

namespace widgets {

// Hands a file to the desktop's default program for it; the outcome is ignored
// and nothing waits for that program.
void OpenWithDesktop(const QString& path);

// Replaces the desktop hand-off (tests record what would be opened instead of
// starting an editor); an empty function restores the desktop's.
void SetDesktopOpener(std::function<void(const QString&)> opener);

}  // namespace widgets
