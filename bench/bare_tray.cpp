// The floor for any Qt tray program: an application, one shown window and one
// shown tray icon, nothing more. The benchmark sets Ardelio's idle memory and
// CPU time against this program's, run beside it on the same display.
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("BareTray"));

  // Ardelio's window size, so both draw the same area.
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare tray"));
  window.resize(364, 316);
  window.show();

  // A drawn icon: no image files or resources to load.
  QPixmap picture(22, 22);
  picture.fill(QColor(0x33, 0x3C, 0xAA));
  QSystemTrayIcon tray{QIcon(picture)};
  tray.setToolTip(QStringLiteral("Bare tray"));
  tray.show();

  return QApplication::exec();
}
