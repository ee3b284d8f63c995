#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace widgets {

// The message as the error box shows it: a full stop is added unless the last
// character already is one or comes before it in code order.
QString WithFullStop(const QString& message);

// Modal error box: error icon, one OK button, the application's title.
void ShowErrorBox(const QString& message, QWidget* parent = nullptr);

// Runs a handler or tick; a failure that escapes it is shown in the error box
// and the program goes on.
void RunGuarded(const std::function<void()>& handler, QWidget* parent = nullptr);

}  // namespace widgets
