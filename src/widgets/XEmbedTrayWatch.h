#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include "widgets/X11Session.h"

namespace widgets {

// Follows the X11 notification area (the XEmbed system tray): present while a
// client owns the tray selection of the screen. Trays announce themselves
// with a MANAGER message on the root window; a tray that ends destroys the
// window that owned the selection.
class XEmbedTrayWatch : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  explicit XEmbedTrayWatch(QObject* parent = nullptr);
  ~XEmbedTrayWatch() override;

  bool Present() const { return owner_ != 0; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 signals:
  void Changed();

 private:
  void Refresh();

  x11::Id owner_ = 0;
};

}  // namespace widgets
