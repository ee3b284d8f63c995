// The start-up tick.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/ModalResponder.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"
#include "uMainDNS/uMainDNS_Strings.h"
#include "widgets/ShellOpen.h"

namespace {

using testsupport::WaitUntil;
using testsupport::WindowFixture;

struct TickCase {
  // Lets gtest print a failing row by its name instead of the struct's raw bytes.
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
  // Runs the tick handler directly and synchronously instead of waiting for the real timer. The
  // first check afterwards shows the tick stops Timer1, so it runs once.
  form.Timer1Timer(form.Timer1);

  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_EQ(Endereco_DNS, QString::fromUtf8(c.endereco));
  EXPECT_EQ(form.Time_DNS->Enabled(), c.watchOn);
  // The hint is "Ardelio - " with nothing after it, because no address has been adopted yet.
  EXPECT_EQ(form.TrayIcon1->Hint(), "Ardelio - ");
  EXPECT_TRUE(form.TrayIcon1->Visible());
  EXPECT_FALSE(form.isVisible());
  // On the first run the created file must hold the placeholder, and group and others must not be
  // able to read it. It must also have been handed once to the opener that recorder_ stands in
  // for. The contents recorder_ took when opening must equal the final file, so the file was
  // complete before it was opened.
  if (c.ini == nullptr) {
    EXPECT_TRUE(ReadIni().contains("[Config]"));
    EXPECT_TRUE(ReadIni().contains("Endereco=http://"));
    EXPECT_EQ(QFileInfo(IniPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0)
        << "the file may hold credentials";
    EXPECT_EQ(recorder_.opened, QStringList{IniPath()});
    EXPECT_EQ(recorder_.contents, QList<QByteArray>{ReadIni()}) << "written before it is opened";
  } else {
    // An existing file stays the same byte for byte and is never handed to the opener.
    EXPECT_EQ(ReadIni(), QByteArray(c.ini)) << "an existing file is only read";
    EXPECT_TRUE(recorder_.opened.isEmpty());
  }
  // The address lookup started by the tick fills the address bar afterwards.
  EXPECT_TRUE(WaitUntil([&] { return !form.PnlIP->Caption().isEmpty(); }));
  // The lookup ends in failure here; the caption shows the fixed text, while IPReal keeps the
  // "Erro: " text.
  EXPECT_EQ(form.PnlIP->Caption(), "Falha ao obter o IP.");
  EXPECT_TRUE(IPReal.startsWith("Erro: "));
  // The lookup's answer does not touch the hint; only the tick set it.
  EXPECT_EQ(form.TrayIcon1->Hint(), "Ardelio - ") << "the hint is set before the lookup answers";
}

// The last argument names each instantiated test after its row, e.g.
// Cases/StartupTick.LoadsTheAddress.../FirstRun.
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
  // A folder named dns.ini makes the write fail while the path still exists.
  ASSERT_TRUE(QDir(folder_.path()).mkdir("dns.ini"));  // a folder is no file
  TForm1& form = Form();
  form.ShowCentred();
  QString shown;
  // Answers the error box with OK as it appears, keeping its text for the check below.
  testsupport::ModalResponder responder([&](QWidget* box) {
    shown = testsupport::MessageBoxText(box);
    testsupport::PressOk(box);
  });
  // The real one-second timer runs the tick, as at a real start.
  ASSERT_TRUE(WaitUntil([&] { return responder.Answered(); }));
  EXPECT_EQ(shown, "Unable to write to " + IniPath() + ".");
  EXPECT_FALSE(form.Timer1->isActive()) << "nothing retries";
  EXPECT_FALSE(form.Time_DNS->Enabled());
  // On failure the window stays shown and the tray icon hidden, the reverse of a good start, and
  // Endereco_DNS stays empty.
  EXPECT_FALSE(form.TrayIcon1->Visible());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.TrayIcon1->Hint(), "Ardelio - ");
  EXPECT_TRUE(Endereco_DNS.isEmpty());
  EXPECT_TRUE(recorder_.opened.isEmpty());
  // The lookup was started before the file was looked at.
  EXPECT_TRUE(WaitUntil([&] { return !form.PnlIP->Caption().isEmpty(); }));
  EXPECT_TRUE(IPReal.startsWith("Erro: "));
}

// The first start hands dns.ini to the desktop's real opener, xdg-open,
// here a script on PATH that notes its argument and its process and exits
// as the case says.
struct OpenerCase {
  friend void PrintTo(const OpenerCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  // exitCode is spliced as text into the script's "exit" line.
  const char* exitCode;  // nullptr: there is no xdg-open at all
  bool ownEditor;
};

class FirstStartOpener : public WindowFixture, public ::testing::WithParamInterface<OpenerCase> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    widgets::SetDesktopOpener({});
    ASSERT_TRUE(bin_.isValid());
    // PATH holds only bin_, so xdg-open resolves to the script below, or to nothing when no script
    // is written.
    env_.Set("PATH", bin_.path().toLocal8Bit());  // the system's xdg-open is not on it
  }
  // The script writes to "$0.tmp" and then renames it to this path. When the marker exists, it is
  // complete.
  QString Marker() const { return bin_.filePath(QStringLiteral("opened")); }

  QTemporaryDir bin_;
  testsupport::ScopedEnv env_;
};

TEST_P(FirstStartOpener, WhenTheDesktopCannotOpenDnsIniTheProgramsOwnEditorOpens) {
  const OpenerCase& c = GetParam();
  if (c.exitCode) {
    QFile script(bin_.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script records its own pid ($$) and its first argument, "pid path", then exits with the
    // case's code.
    script.write(
        "#!/bin/sh\nprintf '%s %s\\n' \"$$\" \"$1\" > \"$0.tmp\" && /bin/mv \"$0.tmp\" \"" +
        Marker().toLocal8Bit() + "\"\nexit " + c.exitCode + "\n");
    script.close();
    // Without the owner execute bit the script could not be run as xdg-open.
    ASSERT_TRUE(script.setPermissions(script.permissions() | QFile::ExeOwner));
  }
  QString title;
  QString text;
  // Stands in for the user: it keeps the editor dialog's title and its line-edit text, then closes
  // the dialog.
  testsupport::ModalResponder editor([&](QWidget* dialog) {
    title = dialog->windowTitle();
    if (auto* edit = dialog->findChild<QLineEdit*>()) text = edit->text();
    dialog->close();
  });
  TForm1& form = Form();
  form.ShowCentred();
  form.Timer1Timer(form.Timer1);
  EXPECT_FALSE(form.isVisible()) << "the tick does not wait for the opener";

  if (c.exitCode) {
    // The opener was given the file; the program reaps it as it takes its
    // outcome, so once it is gone the outcome has been acted on.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QFileInfo::exists(Marker()); }));
    QFile marker(Marker());
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    const QList<QByteArray> seen = marker.readAll().trimmed().split(' ');
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(QString::fromLocal8Bit(seen[1]), IniPath());
    // A process keeps its /proc entry until it is reaped. The entry vanishing therefore shows the
    // program has collected the opener's exit status.
    const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(seen[0]);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !QFileInfo::exists(proc); }))
        << "the opener was never reaped";
  }
  // Exit codes 3 and 4, and a missing opener, all fall back to the program's own editor, filled
  // with the placeholder; exit code 0 does not.
  if (c.ownEditor) {
    ASSERT_TRUE(testsupport::WaitUntil([&] { return editor.Answered(); }));
    EXPECT_EQ(title, "Editar Endereço DNS");
    EXPECT_EQ(text, "http://");
  } else {
    // The outcome was taken as the opener was reaped.
    EXPECT_FALSE(editor.Answered());
    // No modal dialog is left open either.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstStartOpener,
                         ::testing::Values(OpenerCase{"OpenerSucceeds", "0", false},
                                           OpenerCase{"NoProgramForTheType", "3", true},
                                           OpenerCase{"ItsProgramFailed", "4", true},
                                           OpenerCase{"NoOpenerAtAll", nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
