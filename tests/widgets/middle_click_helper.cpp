// A one-line box on a real X display (run with QT_QPA_PLATFORM=xcb and a
// DISPLAY), where the middle button and Shift+Ctrl+Insert paste the X
// selection: the box holds "https://old.example.net/u", the selection TEXT;
// a middle click at the box's end, Ctrl+Z, Shift+Ctrl+Insert, Ctrl+Z. Prints
// what the box holds after each, one line each.
//   middle_click_helper TEXT
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QWindow>

#include <cstdio>

#include "widgets/OneLineEdit.h"

namespace {
void Say(const QString& text) {
  std::printf("%s\n", text.toUtf8().constData());
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2 || !QGuiApplication::clipboard()->supportsSelection()) return 2;
  widgets::OneLineEdit edit(QStringLiteral("https://old.example.net/u"));
  edit.resize(300, edit.sizeHint().height());
  edit.show();
  if (!QTest::qWaitForWindowExposed(&edit)) return 3;
  QGuiApplication::clipboard()->setText(QString::fromUtf8(argv[1]), QClipboard::Selection);
  QTest::mouseClick(edit.windowHandle(), Qt::MiddleButton, {},
                    QPoint(edit.width() - 2, edit.height() / 2));
  Say(edit.text());
  QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
  Say(edit.text());
  QTest::keyClick(&edit, Qt::Key_Insert, Qt::ControlModifier | Qt::ShiftModifier);
  Say(edit.text());
  QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
  Say(edit.text());
  return 0;
}
