#include "widgets/DesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>
#include <QVariantMap>

namespace widgets {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Once installed, the icon theme has the program's icon under this name; the
// picture itself goes along for servers that cannot find it there.
const QString kIconName = QStringLiteral("ardelio");

// The "image-data" hint: width, height, row stride, alpha, bits per sample,
// channels and the RGBA bytes, as the notification protocol lays them out.
struct ImageData {
  QImage Image;
};

QDBusArgument& operator<<(QDBusArgument& out, const ImageData& data) {
  const QImage& image = data.Image;
  out.beginStructure();
  out << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << true << 8 << 4
      << QByteArray(reinterpret_cast<const char*>(image.constBits()),
                    static_cast<qsizetype>(image.sizeInBytes()));
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ImageData&) { return in; }

}  // namespace
}  // namespace widgets

Q_DECLARE_METATYPE(widgets::ImageData)

namespace widgets {
namespace {

// Loaded only when a notice goes out: most runs never send one.
QVariant IconPicture() {
  static const QMetaType registered = qDBusRegisterMetaType<ImageData>();
  (void)registered;
  const QImage image =
      QImage(QStringLiteral(":/images/ardelio-48.png")).convertToFormat(QImage::Format_RGBA8888);
  return QVariant::fromValue(ImageData{image});
}

// Servers may read the body as markup: what a provider answered is text.
QString AsMarkup(const QString& text) {
  QString markup = text;
  markup.replace(u'&', QLatin1String("&amp;"));
  markup.replace(u'<', QLatin1String("&lt;"));
  markup.replace(u'>', QLatin1String("&gt;"));
  return markup;
}

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {}

void DesktopNotifier::Notify(const QString& text) {
  if (!bus_.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("image-data"), IconPicture());
  hints.insert(QStringLiteral("desktop-entry"), kIconName);
  call << QStringLiteral("Ardelio") << shown_ << kIconName << QStringLiteral("Ardelio")
       << AsMarkup(text) << QStringList() << hints << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<uint> reply = *w;
    if (reply.isValid()) shown_ = reply.value();
    w->deleteLater();
  });
}

}  // namespace widgets
