// The floor for a Qt tray program that draws what Ardelio's window draws: an
// address bar, four tiles with their pictures and bold captions, a log with a
// dozen lines and its scroll bar, and a tray icon; after one second the
// window hides and the icon shows, as Ardelio's does. Plain Qt widgets, the
// same fonts (Ardelio's own font choice, compiled in), sizes and pictures,
// and no network stack: what any Qt program pays to look like Ardelio. The
// benchmark sets Ardelio's idle memory against it beside the bare program's.
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "widgets/Fonts.h"

namespace {

QLabel* Block(QWidget* parent, const QRect& box, const QColor& colour) {
  auto* block = new QLabel(parent);
  QPalette pal = block->palette();
  pal.setColor(QPalette::Window, colour);
  pal.setColor(QPalette::WindowText, Qt::white);
  block->setPalette(pal);
  block->setAutoFillBackground(true);
  block->setAlignment(Qt::AlignCenter);
  block->setGeometry(box);
  return block;
}

void Tile(QWidget* bar, int left, const char* picture, const char* caption) {
  QLabel* tile = Block(bar, QRect(left, 32, 73, 70), QColor(0xCF, 0xCD, 0xF3));
  auto* image = new QLabel(tile);
  image->setPixmap(QPixmap(QString::fromLatin1(picture)));
  image->setGeometry(20, 9, 32, 32);
  auto* text = new QLabel(QString::fromLatin1(caption), tile);
  text->setFont(widgets::UiFont(11, true));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  text->setGeometry(2, 40, 69, 28);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("TextTray"));

  QWidget window;
  window.setWindowTitle(QStringLiteral("Text tray"));
  window.setFont(widgets::UiFont(11, false));
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, QColor(0xBE, 0xC2, 0xE4));
  window.setPalette(pal);
  window.setAutoFillBackground(true);
  window.resize(364, 316);

  const QColor barColour(0x13, 0x15, 0x62);
  QLabel* top = Block(&window, QRect(0, 0, 364, 121), barColour);
  QLabel* address = Block(top, QRect(0, 0, 364, 26), QColor(0x33, 0x3C, 0xAA));
  address->setFont(widgets::UiFont(16, false));
  address->setText(QStringLiteral("198.51.100.11"));
  Tile(top, 17, ":/images/meu_provedor.png", "Meu Provedor");
  Tile(top, 96, ":/images/editar_dns.png", "Editar DNS");
  Tile(top, 175, ":/images/enviar_ip.png", "Enviar IP");
  Tile(top, 254, ":/images/tracert.png", "Tracert 8.8.8.8");
  Block(&window, QRect(0, 275, 364, 41), barColour);

  auto* log = new QPlainTextEdit(&window);
  log->setReadOnly(true);
  log->setFrameShape(QFrame::NoFrame);
  log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log->setGeometry(3, 124, 358, 148);
  for (int hop = 1; hop <= 12; ++hop)
    log->appendPlainText(
        QStringLiteral("%1  192.0.2.%1 (192.0.2.%1)  %2.412 ms  0.388 ms").arg(hop).arg(hop * 3));

  QSystemTrayIcon tray{QIcon(QStringLiteral(":/images/tray.png"))};
  tray.setToolTip(QStringLiteral("Text tray - 198.51.100.11"));

  window.show();
  QTimer::singleShot(1000, &window, [&] {
    tray.show();
    window.hide();
  });
  return QApplication::exec();
}
