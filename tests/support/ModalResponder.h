#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace testsupport {

// Answers the next modal window (dialog or message box) that opens while the
// code under test waits in it: `respond` gets the window and must close it.
// Polls on the UI thread, as a user would look at the screen.
class ModalResponder {
 public:
  explicit ModalResponder(std::function<void(QWidget*)> respond);
  ~ModalResponder();
  ModalResponder(const ModalResponder&) = delete;
  ModalResponder& operator=(const ModalResponder&) = delete;

  bool Answered() const { return *answered_; }

 private:
  struct Poller;
  Poller* poller_;
  std::shared_ptr<bool> answered_;
};

// The text of a message box, and a press of its only button.
QString MessageBoxText(QWidget* box);
void PressOk(QWidget* box);

}  // namespace testsupport
