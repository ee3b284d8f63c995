// The window on the desktop: minimise to the tray, restore from it, the
// notification area as it comes and goes, placement and the size rules.
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include "support/Wait.h"
#include "support/WindowFixture.h"
#include "uMainDNS/uMainDNS_Constants.h"

namespace {

using testsupport::WaitUntil;
using testsupport::WindowFixture;

// The window manager reports a minimise (title-bar button, system menu, a
// taskbar click) as a change of the window's state.
void MinimiseAsTheWindowManagerDoes(TForm1& form) { form.setWindowState(Qt::WindowMinimized); }

// What the platform reports when the user clicks the tray icon.
void ClickTrayIcon(TForm1& form, QSystemTrayIcon::ActivationReason button) {
  QSystemTrayIcon* icon = form.TrayIcon1->PlatformIcon();
  ASSERT_NE(icon, nullptr) << "no icon in the notification area to click";
  emit icon->activated(button);
}

bool HiddenToTray(const TForm1& form) {
  return !form.isVisible() && form.TrayIcon1->Visible() && form.TrayIcon1->PlatformIcon();
}

class TrayBehaviour : public WindowFixture {};

TEST_F(TrayBehaviour, MinimiseHidesToTheTrayAndALeftClickBringsTheWindowBack) {
  TForm1& form = Form();
  form.ShowCentred();
  form.move(123, 77);
  const QPoint where = form.pos();
  MinimiseAsTheWindowManagerDoes(form);
  ASSERT_TRUE(WaitUntil([&] { return HiddenToTray(form); }));
  EXPECT_FALSE(form.isMinimized()) << "the window is never minimised, only hidden";
  EXPECT_EQ(form.TrayIcon1->Hint(), "Ardelio") << "minimised before the start-up tick";

  ClickTrayIcon(form, QSystemTrayIcon::Trigger);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_EQ(form.windowState(), Qt::WindowNoState);
  EXPECT_FALSE(form.TrayIcon1->Visible());
  EXPECT_EQ(form.pos(), where) << "back where it was";

  // And the next minimise works again.
  MinimiseAsTheWindowManagerDoes(form);
  EXPECT_TRUE(WaitUntil([&] { return HiddenToTray(form); }));
}

TEST_F(TrayBehaviour, OnlyALeftClickOnTheIconRestores) {
  TForm1& form = Form();
  form.ShowCentred();
  MinimiseAsTheWindowManagerDoes(form);
  ASSERT_TRUE(WaitUntil([&] { return HiddenToTray(form); }));
  for (auto button : {QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick,
                      QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Unknown}) {
    ClickTrayIcon(form, button);
    EXPECT_FALSE(form.isVisible()) << "activation reason " << button;
    EXPECT_TRUE(form.TrayIcon1->Visible()) << "activation reason " << button;
  }
  ClickTrayIcon(form, QSystemTrayIcon::Trigger);
  EXPECT_TRUE(form.isVisible());
}

TEST_F(TrayBehaviour, OnlyThePlainMinimiseCommandIsCaught) {
  TForm1& form = Form();
  form.ShowCentred();
  std::vector<unsigned> others;
  for (unsigned low = 1; low <= 0xF; ++low) others.push_back(SC_MINIMIZE + low);
  others.insert(others.end(), {0xF060u /* close */, 0xF120u /* restore */, 0xF030u /* max */});
  for (unsigned command : others) {
    EXPECT_FALSE(form.WMSystemCommand(command)) << std::hex << command;
    EXPECT_TRUE(form.isVisible()) << std::hex << command;
    EXPECT_FALSE(form.TrayIcon1->Visible()) << std::hex << command;
  }
  EXPECT_TRUE(form.WMSystemCommand(SC_MINIMIZE));
  EXPECT_TRUE(HiddenToTray(form));
  EXPECT_EQ(form.windowState(), Qt::WindowNoState);
}

TEST_F(TrayBehaviour, MaximisingIsNotAvailable) {
  TForm1& form = Form();
  form.ShowCentred();
  form.setWindowState(Qt::WindowMaximized);
  EXPECT_TRUE(WaitUntil([&] { return !form.isMaximized(); }));
  EXPECT_EQ(form.width(), LARGURA_CLIENTE);
  EXPECT_TRUE(form.isVisible());
}

TEST_F(TrayBehaviour, MinimisedInTheFirstSecondTheTickStillHidesTheWindow) {
  WriteIni("[Config]\nEndereco=http://\n");
  TForm1& form = Form();
  form.ShowCentred();
  MinimiseAsTheWindowManagerDoes(form);
  ASSERT_TRUE(WaitUntil([&] { return HiddenToTray(form); }));
  ASSERT_TRUE(form.Timer1->isActive()) << "this is still the first second";
  EXPECT_EQ(form.TrayIcon1->Hint(), "Ardelio");
  // The real one-second tick runs, changes the hint and keeps the window hidden.
  ASSERT_TRUE(WaitUntil([&] { return form.TrayIcon1->Hint() == "Ardelio - "; }));
  EXPECT_TRUE(HiddenToTray(form));
}

TEST_F(TrayBehaviour, BroughtBackInTheFirstSecondTheTickHidesItAgain) {
  WriteIni("[Config]\nEndereco=http://\n");
  TForm1& form = Form();
  form.ShowCentred();
  MinimiseAsTheWindowManagerDoes(form);
  ASSERT_TRUE(WaitUntil([&] { return HiddenToTray(form); }));
  ClickTrayIcon(form, QSystemTrayIcon::Trigger);
  ASSERT_TRUE(form.isVisible());
  ASSERT_TRUE(form.Timer1->isActive()) << "this is still the first second";
  ASSERT_TRUE(WaitUntil([&] { return !form.Timer1->isActive(); }));
  EXPECT_TRUE(HiddenToTray(form));
}

class NotificationAreaComesAndGoes : public WindowFixture {
 protected:
  void StopTray() {
    tray_->Host().Stop();
    ASSERT_TRUE(WaitUntil([&] { return !tray_->Area()->Available(); }));
  }
  void StartTray() { ASSERT_TRUE(tray_->Host().Start()); }
};

// Desktops without a taskbar (GNOME) would lose a minimised window.
TEST_F(NotificationAreaComesAndGoes, WithoutOneTheTickLeavesTheWindowShown) {
  StopTray();
  WriteIni("[Config]\nEndereco=http://\n");
  TForm1& form = Form();
  form.ShowCentred();
  form.Timer1Timer(form.Timer1);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_FALSE(form.TrayIcon1->Visible());
  EXPECT_EQ(form.TrayIcon1->PlatformIcon(), nullptr) << "no icon without an area to show it";
  EXPECT_EQ(form.TrayIcon1->Hint(), "Ardelio - ");

  // The user's minimise is an ordinary one.
  MinimiseAsTheWindowManagerDoes(form);
  ASSERT_TRUE(WaitUntil([&] { return form.isMinimized(); }));
  EXPECT_TRUE(form.isVisible()) << "a hidden window without a tray could not be reached or closed";
}

TEST_F(NotificationAreaComesAndGoes, MinimisedBeforeTheTickWithoutOneTheWindowStaysMinimised) {
  StopTray();
  WriteIni("[Config]\nEndereco=http://\n");
  TForm1& form = Form();
  form.ShowCentred();
  MinimiseAsTheWindowManagerDoes(form);
  form.Timer1Timer(form.Timer1);
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.isMinimized());
  EXPECT_EQ(form.TrayIcon1->PlatformIcon(), nullptr);
}

// Shown by the tick for want of an area, or minimised by the user after it.
class AreaArrivesLate : public NotificationAreaComesAndGoes,
                        public ::testing::WithParamInterface<bool> {};

TEST_P(AreaArrivesLate, TheWindowGoesToTheTrayAsTheTickWouldHaveSentIt) {
  const bool minimisedByTheUser = GetParam();
  StopTray();
  WriteIni("[Config]\nEndereco=http://\n");
  TForm1& form = Form();
  form.ShowCentred();
  form.Timer1Timer(form.Timer1);
  if (minimisedByTheUser) {
    MinimiseAsTheWindowManagerDoes(form);
    ASSERT_TRUE(WaitUntil([&] { return form.isMinimized(); }));
  }
  ASSERT_TRUE(form.isVisible());

  StartTray();
  ASSERT_TRUE(WaitUntil([&] { return HiddenToTray(form); }))
      << "in the taskbar and in the tray at once";
  EXPECT_EQ(form.windowState(), Qt::WindowNoState);
  EXPECT_TRUE(form.TrayIcon1->PlatformIcon()->isVisible());
  ClickTrayIcon(form, QSystemTrayIcon::Trigger);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());

  // Brought back, the window stays when the panel restarts.
  StopTray();
  StartTray();
  ASSERT_TRUE(WaitUntil([&] { return tray_->Area()->Available(); }));
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.TrayIcon1->Visible());
}

INSTANTIATE_TEST_SUITE_P(Cases, AreaArrivesLate, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "MinimisedByTheUser" : "LeftShown");
                         });

TEST_F(NotificationAreaComesAndGoes, OnWaylandTheProgramsOwnMinimiseCounts) {
  StopTray();
  WriteIni("[Config]\nEndereco=http://\n");
  TForm1& form = Form();
  form.ShowCentred();
  form.Timer1Timer(form.Timer1);
  // A Wayland compositor tells nothing of a minimise, and Qt soon reports the
  // normal state again.
  form.setWindowState(Qt::WindowNoState);
  StartTray();
  EXPECT_TRUE(WaitUntil([&] { return HiddenToTray(form); }));
}

TEST_F(NotificationAreaComesAndGoes, AHiddenWindowComesBackMinimisedWhenTheAreaEnds) {
  WriteIni("[Config]\nEndereco=http://\n");
  TForm1& form = Form();
  form.ShowCentred();
  form.Timer1Timer(form.Timer1);
  ASSERT_TRUE(HiddenToTray(form));

  StopTray();
  EXPECT_TRUE(form.isVisible()) << "hidden with nothing to click it back from";
  EXPECT_TRUE(form.isMinimized());
  EXPECT_FALSE(form.TrayIcon1->Visible());

  // The panel restarts: back to the tray.
  StartTray();
  EXPECT_TRUE(WaitUntil([&] { return HiddenToTray(form); }));
}

TEST_F(NotificationAreaComesAndGoes, AShownWindowStaysAsItIs) {
  TForm1& form = Form();
  form.ShowCentred();
  StopTray();
  StartTray();
  ASSERT_TRUE(WaitUntil([&] { return tray_->Area()->Available(); }));
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_FALSE(form.TrayIcon1->Visible());
}

class WindowSize : public WindowFixture {};

TEST_F(WindowSize, TheWidthHoldsWhateverTheUserDragsAndTheHeightFollows) {
  TForm1& form = Form();
  form.ShowCentred();
  const QSize table[] = {{600, 416}, {200, 316}, {364, 500}, {1276, 700}};
  for (const QSize& asked : table) {
    form.resize(asked);
    EXPECT_EQ(form.width(), LARGURA_CLIENTE) << asked.width();
    EXPECT_EQ(form.height(), asked.height()) << asked.height();
  }
  // What tiling window managers read: one width only, and a height of its own.
  EXPECT_EQ(form.minimumWidth(), form.maximumWidth());
  EXPECT_GT(form.minimumHeight(), 0);
  EXPECT_EQ(form.maximumHeight(), QWIDGETSIZE_MAX);
}

TEST_F(WindowSize, FirstShownCentredAndLaterWhereItWas) {
  TForm1& form = Form();
  form.ShowCentred();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect frame = form.frameGeometry();
  EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
  form.move(40, 30);
  form.hide();
  form.ShowCentred();
  EXPECT_EQ(form.pos(), QPoint(40, 30));
}

}  // namespace
