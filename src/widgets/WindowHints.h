#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>

class QWidget;

namespace widgets {

// What a top-level window tells the window manager beyond Qt's own hints,
// and what it learns from it. Only X11 has these conversations; elsewhere
// every call does nothing and every answer is empty.
class WindowHints : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  explicit WindowHints(QWidget* window);
  ~WindowHints() override;

  // Tiling window managers float a fixed-width utility window. The window
  // type lists normal first: stacking window managers take the first type
  // they know and keep the title-bar buttons and the taskbar entry, while
  // sway and i3 float a window that lists utility anywhere.
  void MarkFloatingUtility();
  // The frame the window manager will draw around the window. Asked before
  // the first map, so the window can be placed by its frame; zero margins
  // when the window manager does not answer within `waitMs`.
  QMargins FrameExtents(int waitMs);
  // Maximised in either direction alone, or in both.
  bool Maximised() const;
  void Unmaximise();
  // Makes a withdrawn window map in the normal state. A minimise leaves
  // _NET_WM_STATE_HIDDEN and an iconic initial state (WM_HINTS) on it, which
  // window managers read at the next map, and Qt rewrites WM_HINTS only after
  // its map request. Only for a window that is not mapped.
  void ForgetMinimisedState();

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 signals:
  // The window manager changed the window's state (_NET_WM_STATE).
  void StateChanged();
  void FrameExtentsChanged();

 private:
  unsigned NativeId() const;

  QWidget* window_;
};

}  // namespace widgets
