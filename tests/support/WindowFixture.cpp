/*
 * Prepares each window test: a temporary config folder, lookups aimed at a closed loopback port, a
 * private tray that must be ready, and a desktop opener that records instead of opening; TearDown
 * undoes them. The window is made only when Form is first called, from settings_ as the test left
 * them.
 */
#include "support/WindowFixture.h"

#include <QFile>

#include "platform/Synchronize.h"
#include "platform/WorkerThread.h"
#include "support/UiProbe.h"
#include "support/Wait.h"
#include "uMainDNS/uMainDNS_Strings.h"
#include "widgets/ShellOpen.h"

namespace testsupport {

void WindowFixture::SetUp() {
  ASSERT_TRUE(folder_.isValid());
  platform::ResumeAfterShutdownForTesting();
  ClearProgramStrings();
  settings_.ConfigFolder = folder_.path() + QStringLiteral("/");
  settings_.IpEcho.Url = closed_.Url();
  settings_.IpInfoUrl = closed_.Url(QStringLiteral("/json"));
  tray_ = std::make_unique<PrivateTray>();
  ASSERT_TRUE(tray_->Ready());
  settings_.NotificationArea = tray_->Area();
  // Records the path and the file's bytes at that moment, empty when it cannot be read.
  widgets::SetDesktopOpener([this](const QString& path) {
    recorder_.opened << path;
    QFile file(path);
    recorder_.contents << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
  });
}

void WindowFixture::TearDown() {
  widgets::SetDesktopOpener({});
  // The window goes before the tray whose area it uses, and both before the wait for lookups.
  form_.reset();
  tray_.reset();
  // Let lookups still running deliver into the strings before they are reset.
  WaitUntil([] { return platform::WorkerThread::LiveCount() == 0; }, 30000);
  ClearProgramStrings();
}

TForm1& WindowFixture::Form() {
  if (!form_) form_ = std::make_unique<TForm1>(settings_);
  return *form_;
}

void WindowFixture::WriteIni(const QByteArray& content) const {
  QFile file(IniPath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

QByteArray WindowFixture::ReadIni() const {
  QFile file(IniPath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Needs the window already made: form_ is read here, never created.
WindowState WindowFixture::StateNow() const {
  WindowState state;
  state.Log = form_->MmLog->Lines();
  state.Hint = form_->TrayIcon1->Hint();
  state.Caption = form_->PnlIP->Caption();
  state.Adopted = IPReal;
  state.Outcome = IP;
  state.WatchOn = form_->Time_DNS->Enabled();
  state.Seen = true;
  return state;
}

// The script captures the state on the UI thread before sending the answer; `seen` is taken by
// reference and must outlive the server's use of the script.
Script WindowFixture::SeenThenAnswer(WindowState& seen, const std::string& answer) const {
  return Script()
      .Run([this, &seen] { EXPECT_TRUE(OnUiThread([this, &seen] { seen = StateNow(); })); })
      .Send(answer);
}

}  // namespace testsupport
