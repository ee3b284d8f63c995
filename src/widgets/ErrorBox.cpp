/*
 * Shows failures in a modal critical box titled with the application name, and runs handlers so
 * that an escaping exception ends up in that box.
 */
#include "widgets/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace widgets {

QString WithFullStop(const QString& message) {
  // Compares code points, so a message ending in '!' or ',' keeps its ending, and one ending in a
  // letter gains a stop.
  if (!message.isEmpty() && message.back() > QChar(u'.')) return message + u'.';
  return message;
}

void ShowErrorBox(const QString& message, QWidget* parent) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), WithFullStop(message),
                  QMessageBox::Ok, parent);
  box.exec();
}

void RunGuarded(const std::function<void()>& handler, QWidget* parent) {
  try {
    handler();
  } catch (const std::exception& failure) {
    ShowErrorBox(QString::fromUtf8(failure.what()), parent);  // ours carry UTF-8
  } catch (...) {
    ShowErrorBox(QStringLiteral("Unknown failure"), parent);
  }
}

}  // namespace widgets
