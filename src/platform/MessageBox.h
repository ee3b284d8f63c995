#pragma once

#include <QString>

namespace platform {

// Plain modal message with one OK button and the application's title.
void ShowMessage(const QString& text);

}  // namespace platform
