#pragma once

#include <QList>

#include <cstdint>

// The X11 connection the application runs on, for the few window-manager
// conversations Qt does not hold itself. Every function is harmless where the
// application does not run on X11: it answers null, zero or nothing.
namespace widgets::x11 {

using Id = std::uint32_t;

// Event masks, as the X protocol numbers them.
inline constexpr std::uint32_t kStructureNotify = 1u << 17;
inline constexpr std::uint32_t kPropertyChange = 1u << 22;

// Whether the application draws its windows through an X server.
bool Active();
Id Root();
Id Atom(const char* name);
// Whether the window manager lists `atom` in the root's _NET_SUPPORTED.
bool WindowManagerSupports(const char* atom);
// The atoms or cardinals of a 32-bit list property; empty when absent.
QList<Id> ListProperty(Id window, const char* property);
// Replaces a 32-bit list property of one of our windows; its type is named
// (ATOM, CARDINAL, WM_HINTS, ...).
void SetListProperty(Id window, const char* property, const char* type, const QList<Id>& values);
// The window owning a selection, or 0.
Id SelectionOwner(const char* selection);
// A client message about `window` to the window manager, as EWMH asks.
void SendToWindowManager(Id window, const char* type, const QList<Id>& data);
// Adds `mask` to the events this client receives from `window`.
void SelectEvents(Id window, std::uint32_t mask);
void Flush();

}  // namespace widgets::x11
