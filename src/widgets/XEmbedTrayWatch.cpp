/*
 * Keeps owner_ equal to the current owner of the first screen's tray selection, checking it again
 * at construction, on each MANAGER message for that selection and when the owning window is
 * destroyed. Both events arrive through a native event filter, installed only under X11, after
 * structure events were selected on the root and on the owner. Refresh emits Changed only when the
 * owner differs from the last one seen.
 */
#include "widgets/XEmbedTrayWatch.h"

#include <QCoreApplication>

#if ARDELIO_X11
#include <xcb/xcb.h>
#endif

namespace widgets {

namespace {
// The tray of the first screen, the one X11Session's root belongs to.
constexpr const char* kTraySelection = "_NET_SYSTEM_TRAY_S0";
}  // namespace

XEmbedTrayWatch::XEmbedTrayWatch(QObject* parent) : QObject(parent) {
  if (!x11::Active()) return;
  // MANAGER messages go to the root with StructureNotify, so selecting it there is what lets this
  // client receive them.
  x11::SelectEvents(x11::Root(), x11::kStructureNotify);  // MANAGER messages
  QCoreApplication::instance()->installNativeEventFilter(this);
  Refresh();
}

XEmbedTrayWatch::~XEmbedTrayWatch() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

void XEmbedTrayWatch::Refresh() {
  const x11::Id owner = x11::SelectionOwner(kTraySelection);
  if (owner == owner_) return;
  owner_ = owner;
  // Hear of the owner's end (DestroyNotify).
  if (owner_) x11::SelectEvents(owner_, x11::kStructureNotify);
  emit Changed();
}

bool XEmbedTrayWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#if ARDELIO_X11
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
      const auto* msg = reinterpret_cast<const xcb_client_message_event_t*>(event);
      // data32[1] names the selection; announcements for other selections are ignored.
      if (msg->type == x11::Atom("MANAGER") && msg->data.data32[1] == x11::Atom(kTraySelection))
        Refresh();
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
      // Destruction of any other window is ignored; Refresh then finds the selection free or
      // already taken by a new tray.
      if (owner_ != 0 && gone->window == owner_) Refresh();
      break;
    }
    default:
      break;
  }
#else
  Q_UNUSED(eventType);
  Q_UNUSED(message);
#endif
  // Every event is passed on to Qt.
  return false;
}

}  // namespace widgets
