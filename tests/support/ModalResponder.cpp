#include "support/ModalResponder.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace testsupport {

struct ModalResponder::Poller : QObject {
  QTimer timer;
};

ModalResponder::ModalResponder(std::function<void(QWidget*)> respond)
    : poller_(new Poller), answered_(std::make_shared<bool>(false)) {
  poller_->timer.setInterval(5);
  QObject::connect(&poller_->timer, &QTimer::timeout, poller_,
                   [this, respond = std::move(respond), answered = answered_] {
                     QWidget* modal = QApplication::activeModalWidget();
                     if (modal == nullptr || *answered) return;
                     *answered = true;
                     poller_->timer.stop();
                     respond(modal);
                   });
  poller_->timer.start();
}

ModalResponder::~ModalResponder() { delete poller_; }

QString MessageBoxText(QWidget* box) {
  auto* message = qobject_cast<QMessageBox*>(box);
  return message != nullptr ? message->text() : QString();
}

void PressOk(QWidget* box) {
  auto* message = qobject_cast<QMessageBox*>(box);
  if (message != nullptr && message->button(QMessageBox::Ok) != nullptr)
    message->button(QMessageBox::Ok)->click();
  else
    box->close();
}

}  // namespace testsupport
