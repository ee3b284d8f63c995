// The start-up tick.
#include <QFileInfo>
#include <gtest/gtest.h>

#include "support/ModalResponder.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"
#include "uMainDNS/uMainDNS_Strings.h"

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
        TickCase{"PlainHttpUrl", "[Config]\nEndereco=http://dyn.example.invalid/u\n", true,
                 "http://dyn.example.invalid/u"},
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
  // The lookup was started before the file was looked at.
  EXPECT_TRUE(WaitUntil([&] { return !form.PnlIP->Caption().isEmpty(); }));
  EXPECT_TRUE(IPReal.startsWith("Erro: "));
}

}  // namespace
