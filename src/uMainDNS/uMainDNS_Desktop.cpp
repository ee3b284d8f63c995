// The window on the desktop: first placement, the notification area as it
// comes and goes, minimise to the tray, restore from it, and the size rules.
#include "uMainDNS/uMainDNS.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <memory>

#include "uMainDNS/uMainDNS_Constants.h"
#include "widgets/X11Session.h"

namespace {
// How long the first show waits for the window manager to tell the frame it
// will draw; it answers within milliseconds when it answers at all.
constexpr int kFrameAnswerMs = 500;
}  // namespace

void TForm1::BindDesktop() {
  hints_ = new widgets::WindowHints(this);
  hints_->MarkFloatingUtility();
  connect(settings_.NotificationArea, &widgets::NotificationArea::AvailabilityChanged, this,
          [this](bool available) {
            RunHandler([this, available] { NotificationAreaChanged(available); });
          });
  // Queued: Qt reads the new state from the same notification first.
  connect(hints_, &widgets::WindowHints::StateChanged, this, &TForm1::UndoMaximise,
          Qt::QueuedConnection);
}

// Centres the frame the window manager draws, not only the client area: the
// frame's extents are asked for before the window is first mapped.
void TForm1::ShowCentred() {
  if (!shownOnce_) {
    shownOnce_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      winId();  // the platform's window, whose frame the platform may know already
      const QMargins told = hints_->FrameExtents(kFrameAnswerMs);
      PlaceFrameCentred(screen->availableGeometry(), told);
      // KWin tells the frame only once the window is mapped: centre it then,
      // unseen until it is in place (a compositor draws nothing of a fully
      // transparent window).
      if (told.isNull() && widgets::x11::Active()) CentreOnceTheFrameIsTold(screen);
    }
  }
  show();
}

void TForm1::PlaceFrameCentred(const QRect& area, QMargins frame) {
  if (frame.isNull()) {  // what the platform itself knows of the frame
    const QRect outside = frameGeometry();
    const QRect inside = geometry();
    frame = QMargins(inside.left() - outside.left(), inside.top() - outside.top(),
                     outside.right() - inside.right(), outside.bottom() - inside.bottom());
  }
  const QSize outer = size().grownBy(frame);
  const QPoint frameAt(area.x() + (area.width() - outer.width()) / 2,
                       area.y() + (area.height() - outer.height()) / 2);
  // Placed by its inside: what Qt counts as the frame is not known yet.
  setGeometry(QRect(frameAt + QPoint(frame.left(), frame.top()), size()));
}

void TForm1::CentreOnceTheFrameIsTold(QScreen* screen) {
  setWindowOpacity(0.0);
  auto shown = std::make_shared<bool>(false);
  const auto reveal = [this, shown] {
    if (*shown) return;
    *shown = true;
    setWindowOpacity(1.0);
  };
  connect(
      hints_, &widgets::WindowHints::FrameExtentsChanged, this,
      [this, screen, reveal] {
        const QMargins frame = hints_->FrameExtents(0);
        if (!frame.isNull()) PlaceFrameCentred(screen->availableGeometry(), frame);
        reveal();
      },
      Qt::SingleShotConnection);
  // A window manager that never tells: shown where it is.
  QTimer::singleShot(kFrameAnswerMs, this, reveal);
}

bool TForm1::TrayAvailable() const { return settings_.NotificationArea->Available(); }

// Shows the tray icon and takes the window off the screen. Without a
// notification area the window stays as it is (desktops without a taskbar
// would lose a minimised window): it goes to the tray once an area appears.
void TForm1::HideToTray() {
  if (!isVisible()) {
    TrayIcon1->SetVisible(true);
    return;
  }
  if (TrayAvailable()) {
    WMSystemCommand(SC_MINIMIZE);
  } else {
    trayOwed_ = true;
  }
}

void TForm1::MinimiseForWantOfTray() {
  minimisedForWantOfTray_ = true;
  showMinimized();
}

// X11 reports whether the window is still minimised, also after the user
// restored it from the taskbar. Wayland tells a client nothing of it, and Qt
// soon reports the normal state again: there the program's own request counts.
bool TForm1::MinimisedForWantOfTray() const {
  return isVisible() &&
         (widgets::x11::Active() ? isMinimized() : isMinimized() || minimisedForWantOfTray_);
}

bool TForm1::WMSystemCommand(unsigned WParam) {
  if (WParam != SC_MINIMIZE || !TrayAvailable()) return false;
  lastPos_ = pos();
  // Hiding a minimised window withdraws it as ICCCM asks (unmap, then a
  // synthetic UnmapNotify to the root). Asking for the normal state first
  // would be a new map request, which the window manager may serve after
  // the hide and so put the window back on the screen.
  hide();
  minimisedForWantOfTray_ = false;
  trayOwed_ = false;
  // On X11 the window manager reports the withdrawn window as normal by
  // itself; elsewhere the state is only ours to reset.
  if (isMinimized() && !widgets::x11::Active())
    setWindowState(windowState() & ~Qt::WindowMinimized);
  TrayIcon1->SetVisible(true);
  return true;
}

void TForm1::TrayIcon1Click(QObject*) {
  minimisedForWantOfTray_ = false;
  if (lastPos_) move(*lastPos_);
  if (!isVisible()) hints_->ForgetMinimisedState();
  // A window still flagged minimised would be mapped minimised: clear that
  // first, so that it is mapped in the normal state.
  if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
  show();
  raise();
  activateWindow();
  TrayIcon1->SetVisible(false);
}

void TForm1::FormCanResize(QObject*, int& NewWidth, int&, bool& Resize) {
  NewWidth = LARGURA_FIXA;
  Resize = true;
}

void TForm1::NotificationAreaChanged(bool available) {
  if (available) {
    // A window minimised for want of a notification area, or left shown by
    // the start-up tick for that want, goes there now.
    if (MinimisedForWantOfTray() || (trayOwed_ && isVisible())) WMSystemCommand(SC_MINIMIZE);
  } else if (!isVisible() && shownOnce_) {
    // Hidden with no icon to bring it back by: minimise it instead.
    TrayIcon1->SetVisible(false);
    MinimiseForWantOfTray();
  }
}

// Maximising is not available, in either direction: the width is fixed.
void TForm1::UndoMaximise() {
  if (isMaximized()) setWindowState(windowState() & ~Qt::WindowMaximized);
  if (hints_->Maximised()) hints_->Unmaximise();
}

// A minimise request is the system command SC_MINIMIZE: the window goes to
// the tray. Window managers minimise before we hear of it.
void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  if (isMaximized()) {
    QTimer::singleShot(0, this, &TForm1::UndoMaximise);
    return;
  }
  if (!isMinimized() || !isVisible() || !TrayAvailable()) return;
  QTimer::singleShot(0, this, [this] {
    RunHandler([this] {
      if (isMinimized() && isVisible()) WMSystemCommand(SC_MINIMIZE);
    });
  });
}
