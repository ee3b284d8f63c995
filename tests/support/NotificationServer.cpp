#include "support/NotificationServer.h"

#include <QDBusArgument>

#include "support/PrivateSessionBus.h"

namespace testsupport {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Width and height of an "image-data" hint (iiibiiay).
QSize PictureSize(const QVariant& hint) {
  if (!hint.canConvert<QDBusArgument>()) return {};
  const QDBusArgument argument = hint.value<QDBusArgument>();
  int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
  bool alpha = false;
  QByteArray pixels;
  argument.beginStructure();
  argument >> width >> height >> stride >> alpha >> bits >> channels >> pixels;
  argument.endStructure();
  if (pixels.size() != static_cast<qsizetype>(stride) * height || channels != 4 || bits != 8)
    return {};
  return {width, height};
}
}  // namespace

NotificationServer::NotificationServer(const QDBusConnection& bus) : bus_(bus) {}

NotificationServer::~NotificationServer() {
  bus_.unregisterService(kService);
  bus_.unregisterObject(kPath);
  PrivateSessionBus::Disconnect(bus_);
}

bool NotificationServer::Start() {
  return bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
         bus_.registerService(kService);
}

QStringList NotificationServer::Bodies() const {
  QStringList bodies;
  for (const Notice& notice : notices_) bodies << notice.Body;
  return bodies;
}

uint NotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                const QString& summary, const QString& body, const QStringList&,
                                const QVariantMap& hints, int) {
  notices_.append({appName, replacesId, appIcon, summary, body, hints.keys(),
                   PictureSize(hints.value(QStringLiteral("image-data")))});
  return replacesId != 0 ? replacesId : static_cast<uint>(notices_.size());
}

QStringList NotificationServer::GetCapabilities() const {
  return {QStringLiteral("body"), QStringLiteral("body-markup")};
}

void NotificationServer::CloseNotification(uint) {}

}  // namespace testsupport
