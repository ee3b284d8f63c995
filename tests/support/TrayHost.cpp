/*
 * Serves the StatusNotifierWatcher interface from this object on the connection it is given: Start
 * exports it and claims the watcher name, Stop gives up every name and the object and forgets the
 * items, and SetHostRegistered signals only real changes.
 */
#include "support/TrayHost.h"

#include "support/PrivateSessionBus.h"

namespace testsupport {

namespace {
const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");
}  // namespace

TrayHost::TrayHost(const QDBusConnection& bus) : bus_(bus) {}

// Stop runs first, so the names and the object are released before the connection is disconnected.
TrayHost::~TrayHost() {
  Stop();
  PrivateSessionBus::Disconnect(bus_);
}

bool TrayHost::Start() {
  bus_.registerObject(kPath, this,
                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                          QDBusConnection::ExportAllProperties);
  return bus_.registerService(kService);
}

bool TrayHost::AlsoOwn(const QString& name) {
  // Remembered even when registering fails, so Stop also tries to release it.
  alsoOwned_ << name;
  return bus_.registerService(name);
}

void TrayHost::Stop() {
  for (const QString& name : alsoOwned_) bus_.unregisterService(name);
  alsoOwned_.clear();
  bus_.unregisterService(kService);
  bus_.unregisterObject(kPath);
  items_.clear();
}

void TrayHost::RegisterStatusNotifierItem(const QString& service) {
  items_ << service;
  emit StatusNotifierItemRegistered(service);
}

void TrayHost::RegisterStatusNotifierHost(const QString&) { SetHostRegistered(true); }

void TrayHost::SetHostRegistered(bool registered) {
  if (registered == hostRegistered_) return;
  hostRegistered_ = registered;
  if (registered)
    emit StatusNotifierHostRegistered();
  else
    emit StatusNotifierHostUnregistered();
}

}  // namespace testsupport
