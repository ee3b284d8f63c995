#pragma once

#include <QString>

namespace widgets {

// Plain modal message with one OK button and the application's title.
void ShowMessage(const QString& text);

}  // namespace widgets
