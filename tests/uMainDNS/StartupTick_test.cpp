// The start-up tick, minimise to the tray and restore from it.
#include <QFileInfo>
#include <gtest/gtest.h>

#include "support/ModalResponder.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

namespace {

using testsupport::WaitUntil;
using testsupport::WindowFixture;

struct TickCase {
  friend void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* ini;  // nullptr: no dns.ini yet
  bool watchOn;
  const char* endereco;
};

class StartupTick : public WindowFixture, public ::testing::WithParamInterface<TickCase> {};

TEST_P(StartupTick, LoadsTheAddressSwitchesTheWatchAndHidesToTheTray) {
  const TickCase& c = GetParam();
  if (c.ini != nullptr) WriteIni(c.ini);
  TForm1& form = Form();
  form.ShowCentred();
  form.Timer1Timer(form.Timer1);

  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_EQ(Endereco_DNS, QString::fromUtf8(c.endereco));
  EXPECT_EQ(form.Time_DNS->Enabled(), c.watchOn);
  EXPECT_EQ(form.TrayIcon1->Hint(), "Ardelio - ");
  EXPECT_TRUE(form.TrayIcon1->Visible());
  EXPECT_FALSE(form.isVisible());
  if (c.ini == nullptr) {
    EXPECT_TRUE(ReadIni().contains("[Config]"));
    EXPECT_TRUE(ReadIni().contains("Endereco=http://"));
    EXPECT_EQ(QFileInfo(IniPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0)
        << "the file may hold credentials";
    EXPECT_EQ(recorder_.opened, QStringList{IniPath()});
    EXPECT_EQ(recorder_.contents, QList<QByteArray>{ReadIni()}) << "written before it is opened";
  } else {
    EXPECT_EQ(ReadIni(), QByteArray(c.ini)) << "an existing file is only read";
    EXPECT_TRUE(recorder_.opened.isEmpty());
  }
  // The address lookup started by the tick fills the address bar afterwards.
  EXPECT_TRUE(WaitUntil([&] { return !form.PnlIP->Caption().isEmpty(); }));
  EXPECT_EQ(form.PnlIP->Caption(), "Falha ao obter o IP.");
  EXPECT_TRUE(IPReal.startsWith("Erro: "));
  EXPECT_EQ(form.TrayIcon1->Hint(), "Ardelio - ") << "the hint is set before the lookup answers";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupTick,
    ::testing::Values(
        TickCase{"FirstRun", nullptr, false, "http://"},
        TickCase{"Configured", "[Config]\nEndereco=https://dyn.example.invalid/nic/update\n", true,
                 "https://dyn.example.invalid/nic/update"},
        TickCase{"PlaceholderInOtherCase", "[Config]\r\nEndereco=HTTP://\r\n", true, "HTTP://"},
        TickCase{"Placeholder", "[config]\nendereco = \"http://\"\n", false, "http://"},
        TickCase{"EmptyValue", "[Config]\nEndereco=\n", false, ""},
        TickCase{"NoSection", "[Other]\nEndereco=http://x.invalid/\n", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class StartupFailure : public WindowFixture {};

TEST_F(StartupFailure, UnwritableFileShowsTheErrorBoxAndKeepsTheWindow) {
  ASSERT_TRUE(QDir(folder_.path()).mkdir("dns.ini"));  // a folder is no file
  TForm1& form = Form();
  form.ShowCentred();
  QString shown;
  testsupport::ModalResponder responder([&](QWidget* box) {
    shown = testsupport::MessageBoxText(box);
    testsupport::PressOk(box);
  });
  // The real one-second timer runs the tick, as at a real start.
  ASSERT_TRUE(WaitUntil([&] { return responder.Answered(); }));
  EXPECT_EQ(shown, "Unable to write to " + IniPath() + ".");
  EXPECT_FALSE(form.Timer1->isActive()) << "nothing retries";
  EXPECT_FALSE(form.Time_DNS->Enabled());
  EXPECT_FALSE(form.TrayIcon1->Visible());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.TrayIcon1->Hint(), "Ardelio - ");
  EXPECT_TRUE(Endereco_DNS.isEmpty());
  EXPECT_TRUE(recorder_.opened.isEmpty());
}

class TrayBehaviour : public WindowFixture {};

TEST_F(TrayBehaviour, MinimiseHidesToTheTrayAndALeftClickBringsTheWindowBack) {
  TForm1& form = Form();
  form.ShowCentred();
  form.move(123, 77);
  const QPoint where = form.pos();
  form.setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(WaitUntil([&] { return !form.isVisible(); }));
  EXPECT_TRUE(form.TrayIcon1->Visible());
  EXPECT_FALSE(form.isMinimized()) << "the window is never minimised, only hidden";
  EXPECT_EQ(form.TrayIcon1->Hint(), "Ardelio") << "minimised before the start-up tick";

  form.TrayIcon1Click(form.TrayIcon1);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_FALSE(form.TrayIcon1->Visible());
  EXPECT_EQ(form.pos(), where);
}

TEST_F(TrayBehaviour, MaximisingIsNotAvailable) {
  TForm1& form = Form();
  form.ShowCentred();
  form.setWindowState(Qt::WindowMaximized);
  EXPECT_TRUE(WaitUntil([&] { return !form.isMaximized(); }));
  EXPECT_EQ(form.width(), LARGURA_CLIENTE);
  EXPECT_TRUE(form.isVisible());
}

TEST_F(TrayBehaviour, OnlyThePlainMinimiseCommandIsCaught) {
  TForm1& form = Form();
  form.ShowCentred();
  for (unsigned command : {0xF021u, 0xF02Fu, 0xF060u /* close */, 0xF120u /* restore */}) {
    EXPECT_FALSE(form.WMSystemCommand(command)) << std::hex << command;
    EXPECT_TRUE(form.isVisible());
  }
  EXPECT_TRUE(form.WMSystemCommand(SC_MINIMIZE));
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.TrayIcon1->Visible());
}

TEST_F(TrayBehaviour, TheStartUpTickHidesAWindowBroughtBackInItsFirstSecond) {
  WriteIni("[Config]\nEndereco=http://\n");
  TForm1& form = Form();
  form.ShowCentred();
  form.WMSystemCommand(SC_MINIMIZE);
  form.TrayIcon1Click(form.TrayIcon1);
  ASSERT_TRUE(form.isVisible());
  form.Timer1Timer(form.Timer1);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.TrayIcon1->Visible());
}

TEST_F(TrayBehaviour, WithoutANotificationAreaTheWindowMinimisesAndStaysReachable) {
  settings_.TrayAvailable = [] { return false; };
  WriteIni("[Config]\nEndereco=http://\n");
  TForm1& form = Form();
  form.ShowCentred();
  EXPECT_FALSE(form.WMSystemCommand(SC_MINIMIZE));
  form.Timer1Timer(form.Timer1);
  EXPECT_TRUE(form.isVisible()) << "a hidden window without a tray could not be reached or closed";
  EXPECT_TRUE(form.isMinimized());
}

}  // namespace
