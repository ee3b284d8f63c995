/*
 * Shows an icon-less modal box titled with the application's name.
 */
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace widgets {

void ShowMessage(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok);
  box.exec();
}

}  // namespace widgets
