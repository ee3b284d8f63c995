#pragma once

#include <QString>

namespace platform {

// Removes every character of code 32 or less (blank and control characters)
// from both ends.
QString TrimControls(const QString& text);

}  // namespace platform
