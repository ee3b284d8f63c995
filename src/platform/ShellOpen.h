#pragma once

#include <QString>

namespace platform {

// Hands a file to the desktop's default program for it; the outcome is ignored
// and nothing waits for that program.
void OpenWithDesktop(const QString& path);

}  // namespace platform
