// The error box that shows a failure escaping a handler or a tick.
#include <QApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/ModalResponder.h"
#include "widgets/ErrorBox.h"

namespace {

struct FullStopCase {
  const char* name;
  const char* message;
  const char* shown;
  friend void PrintTo(const FullStopCase& c, std::ostream* os) { *os << c.name; }
};

class ErrorBox : public ::testing::TestWithParam<FullStopCase> {};

// A full stop is added unless the message ends with one or with a character
// that comes before it in code order; the box has the error icon, one OK
// button and the application's title, and the program goes on.
TEST_P(ErrorBox, ShowsTheMessageWithAFullStopRule) {
  const FullStopCase& c = GetParam();
  QString text;
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  testsupport::ModalResponder responder([&](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    buttons = box->standardButtons();
    testsupport::PressOk(box);
  });
  widgets::RunGuarded([&] { throw std::runtime_error(c.message); });
  ASSERT_TRUE(responder.Answered());
  EXPECT_EQ(text, QString::fromUtf8(c.shown));
  EXPECT_EQ(title, QApplication::applicationName());
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, QMessageBox::Ok);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorBox,
    ::testing::Values(FullStopCase{"Letter", "Unable to write to /tmp/x",
                                   "Unable to write to /tmp/x."},
                      FullStopCase{"FullStop", "Falha.", "Falha."},
                      FullStopCase{"HyphenComesBefore", "Falha -", "Falha -"},
                      FullStopCase{"ParenthesisComesBefore", "Erro (5)", "Erro (5)"},
                      FullStopCase{"BlankComesBefore", "Falha ", "Falha "},
                      FullStopCase{"SlashComesAfter", "/tmp/", "/tmp/."},
                      FullStopCase{"NonAsciiComesAfter", "Falha de conexão", "Falha de conexão."},
                      FullStopCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
