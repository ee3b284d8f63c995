/*
 * Wraps the xcb connection of Qt's X11 platform to intern atoms, read and write 32-bit window
 * properties, ask for selection owners and send EWMH client messages. Each function fetches the
 * connection afresh and answers zero or an empty list when there is none, so callers need not
 * check Active first. Requests with a reply wait for it synchronously; requests that change
 * something are flushed at once. Without ARDELIO_X11 each function is a stub with those same empty
 * answers.
 */
#include "widgets/X11Session.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QHash>

#if ARDELIO_X11
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#endif

namespace widgets::x11 {

#if ARDELIO_X11
namespace {

xcb_connection_t* Connection() {
  // qGuiApp is null before the application object exists, and the X11 interface is null on other
  // platforms.
  auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return app ? app->connection() : nullptr;
}

// xcb replies are allocated with malloc and must be released with free.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace

bool Active() { return Connection() != nullptr; }

Id Root() {
  xcb_connection_t* c = Connection();
  if (!c) return 0;
  // Only the first screen's root is used.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  return screen ? screen->root : 0;
}

Id Atom(const char* name) {
  // Caches atoms by name for the whole run; a failed lookup gives 0, which is not cached and is
  // asked again next time.
  static QHash<QByteArray, Id> known;
  xcb_connection_t* c = Connection();
  if (!c) return 0;
  const QByteArray key(name);
  if (const auto found = known.constFind(key); found != known.cend()) return *found;
  // only_if_exists is 0, so the server creates the atom when it does not exist.
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(key.size()), key.constData()), nullptr));
  const Id atom = reply ? reply->atom : 0;
  if (atom) known.insert(key, atom);
  return atom;
}

QList<Id> ListProperty(Id window, const char* property) {
  xcb_connection_t* c = Connection();
  QList<Id> values;
  if (!c || !window) return values;
  // Reads up to 1024 32-bit units from offset 0, of any type, without deleting the property.
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, Atom(property), XCB_ATOM_ANY, 0, 1024), nullptr));
  // An absent property, or one of 8- or 16-bit units, gives an empty list.
  if (!reply || reply->format != 32) return values;
  const auto* data = static_cast<const Id*>(xcb_get_property_value(reply.get()));
  // The value length is in bytes: 16 bytes give 4 values.
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  values.reserve(count);
  for (int i = 0; i < count; ++i) values.append(data[i]);
  return values;
}

void SetListProperty(Id window, const char* property, const char* type, const QList<Id>& values) {
  xcb_connection_t* c = Connection();
  if (!c || !window) return;
  // Format 32 with values.size() items replaces whatever the property held.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Atom(property), Atom(type), 32,
                      static_cast<std::uint32_t>(values.size()), values.constData());
  xcb_flush(c);
}

Id SelectionOwner(const char* selection) {
  xcb_connection_t* c = Connection();
  if (!c) return 0;
  Reply<xcb_get_selection_owner_reply_t> reply(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, Atom(selection)), nullptr));
  return reply ? reply->owner : 0;
}

bool WindowManagerSupports(const char* atom) {
  const Id wanted = Atom(atom);
  // An atom that could not be interned answers false instead of searching for 0.
  return wanted != 0 && ListProperty(Root(), "_NET_SUPPORTED").contains(wanted);
}

void SendToWindowManager(Id window, const char* type, const QList<Id>& data) {
  xcb_connection_t* c = Connection();
  if (!c) return;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom(type);
  // A client message carries five 32-bit values; extra ones are dropped and missing ones stay
  // zero.
  for (int i = 0; i < data.size() && i < 5; ++i) event.data.data32[i] = data[i];
  // Sent to the root with these masks so the window manager, which selects them there, receives
  // it.
  xcb_send_event(c, 0, Root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c);
}

void SelectEvents(Id window, std::uint32_t mask) {
  xcb_connection_t* c = Connection();
  if (!c || !window) return;
  // Keep what Qt already listens to on that window: the mask is per client.
  Reply<xcb_get_window_attributes_reply_t> now(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  if (!now) return;  // the window is gone
  // Adding to this client's current mask keeps the events Qt already selected on the window.
  const std::uint32_t wanted = now->your_event_mask | mask;
  // An unchanged mask sends no request.
  if (wanted != now->your_event_mask)
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &wanted);
  xcb_flush(c);
}

void Flush() {
  if (xcb_connection_t* c = Connection()) xcb_flush(c);
}

#else

bool Active() { return false; }
Id Root() { return 0; }
Id Atom(const char*) { return 0; }
bool WindowManagerSupports(const char*) { return false; }
QList<Id> ListProperty(Id, const char*) { return {}; }
void SetListProperty(Id, const char*, const char*, const QList<Id>&) {}
Id SelectionOwner(const char*) { return 0; }
void SendToWindowManager(Id, const char*, const QList<Id>&) {}
void SelectEvents(Id, std::uint32_t) {}
void Flush() {}

#endif

}  // namespace widgets::x11
