/*
 * Talks to the X11 window manager about one top-level widget through the x11 helpers, and listens
 * for PropertyNotify on that widget's window through a native event filter installed only under
 * X11. The filter turns changes of _NET_WM_STATE and _NET_FRAME_EXTENTS into StateChanged and
 * FrameExtentsChanged, and FrameExtents waits on the latter in a local event loop. Off X11 every
 * method finds no native id and does nothing or answers empty.
 */
#include "widgets/WindowHints.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <optional>

#include "widgets/X11Session.h"

#if ARDELIO_X11
#include <xcb/xcb.h>
#endif

namespace widgets {

// Parented to the window, so it is destroyed with it; the filter sees events for every window and
// keeps its own.
WindowHints::WindowHints(QWidget* window) : QObject(window), window_(window) {
  if (x11::Active()) QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowHints::~WindowHints() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

unsigned WindowHints::NativeId() const {
  // winId() makes Qt create the native window if it does not exist yet.
  return x11::Active() ? static_cast<unsigned>(window_->winId()) : 0;
}

void WindowHints::MarkFloatingUtility() {
  if (!x11::Active()) return;
  // Replaces any type list already on the window.
  x11::SetListProperty(
      NativeId(), "_NET_WM_WINDOW_TYPE", "ATOM",
      {x11::Atom("_NET_WM_WINDOW_TYPE_NORMAL"), x11::Atom("_NET_WM_WINDOW_TYPE_UTILITY")});
}

QMargins WindowHints::FrameExtents(int waitMs) {
  const x11::Id id = NativeId();
  if (!id) return {};
  auto read = [id]() -> std::optional<QMargins> {
    const QList<x11::Id> v = x11::ListProperty(id, "_NET_FRAME_EXTENTS");
    if (v.size() != 4) return std::nullopt;
    // The property runs left, right, top, bottom while QMargins takes left, top, right, bottom:
    // extents 2, 2, 30, 4 become QMargins(2, 30, 2, 4).
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));  // left, right, top, bottom
  };
  if (const auto known = read()) return *known;
  // A window manager that does not list the request would never answer, so asking would only spend
  // the whole wait.
  if (!x11::WindowManagerSupports("_NET_REQUEST_FRAME_EXTENTS")) return {};
  // Without PropertyNotify selected on this window the filter would never see the answer.
  x11::SelectEvents(id, x11::kPropertyChange);
  x11::SendToWindowManager(id, "_NET_REQUEST_FRAME_EXTENTS", {});
  // The window manager answers by setting the property; wait for that
  // PropertyNotify, or give up at the deadline.
  QEventLoop loop;
  connect(this, &WindowHints::FrameExtentsChanged, &loop, &QEventLoop::quit);
  // Whichever comes first, the signal or the deadline, ends the loop.
  QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
  // Reading again catches an answer already set before the loop started, which would otherwise be
  // waited out until the deadline.
  if (!read()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return read().value_or(QMargins());
}

bool WindowHints::Maximised() const {
  const x11::Id id = NativeId();
  if (!id) return false;
  const QList<x11::Id> states = x11::ListProperty(id, "_NET_WM_STATE");
  return states.contains(x11::Atom("_NET_WM_STATE_MAXIMIZED_VERT")) ||
         states.contains(x11::Atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

void WindowHints::Unmaximise() {
  const x11::Id id = NativeId();
  if (!id) return;
  // EWMH _NET_WM_STATE message: action 0 removes the states, and source 1 marks the request as
  // coming from a normal application.
  constexpr x11::Id kRemove = 0;
  constexpr x11::Id kFromApplication = 1;
  x11::SendToWindowManager(id, "_NET_WM_STATE",
                           {kRemove, x11::Atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                            x11::Atom("_NET_WM_STATE_MAXIMIZED_HORZ"), kFromApplication});
}

void WindowHints::ForgetMinimisedState() {
  const x11::Id id = NativeId();
  if (!id) return;
  QList<x11::Id> states = x11::ListProperty(id, "_NET_WM_STATE");
  // The property is rewritten only when it held the hidden state.
  if (states.removeAll(x11::Atom("_NET_WM_STATE_HIDDEN")) > 0)
    x11::SetListProperty(id, "_NET_WM_STATE", "ATOM", states);
  // WM_HINTS: flags, input, initial_state, ...; StateHint is flag 2.
  constexpr x11::Id kStateHint = 2;
  constexpr x11::Id kNormalState = 1;
  QList<x11::Id> hints = x11::ListProperty(id, "WM_HINTS");
  // An absent or short WM_HINTS, or one whose initial state is already normal, is left unchanged.
  if (hints.size() >= 3 && (hints[0] & kStateHint) && hints[2] != kNormalState) {
    hints[2] = kNormalState;
    x11::SetListProperty(id, "WM_HINTS", "WM_HINTS", hints);
  }
}

bool WindowHints::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#if ARDELIO_X11
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks events sent by another client; masking it accepts those too.
  if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
  const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
  // Calling winId() on a window not yet created would create it, so the attribute is checked
  // first.
  if (!window_->testAttribute(Qt::WA_WState_Created) || change->window != window_->winId())
    return false;
  if (change->atom == x11::Atom("_NET_WM_STATE")) emit StateChanged();
  if (change->atom == x11::Atom("_NET_FRAME_EXTENTS")) emit FrameExtentsChanged();
#else
  Q_UNUSED(eventType);
  Q_UNUSED(message);
#endif
  // Every event is passed on to Qt.
  return false;
}

}  // namespace widgets
