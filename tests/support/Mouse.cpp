#include "support/Mouse.h"

#include <QTest>
#include <QWidget>

namespace testsupport {

QWidget* WidgetAt(QWidget* window, const QPoint& point) {
  QWidget* hit = window->childAt(point);
  return hit != nullptr ? hit : window;
}

QPoint AimPoint(QWidget* target) {
  QWidget* window = target->window();
  const QPoint centre = target->mapTo(window, target->rect().center());
  if (WidgetAt(window, centre) == target || !target->isAncestorOf(WidgetAt(window, centre)))
    return centre;
  QPoint best = centre;
  int bestDistance = -1;
  for (int y = 0; y < target->height(); ++y) {
    for (int x = 0; x < target->width(); ++x) {
      const QPoint point = target->mapTo(window, QPoint(x, y));
      if (WidgetAt(window, point) != target) continue;
      const int distance = (point - centre).manhattanLength();
      if (bestDistance < 0 || distance < bestDistance) {
        best = point;
        bestDistance = distance;
      }
    }
  }
  return best;
}

void Click(QWidget* target, Qt::MouseButton button) {
  PressThenReleaseOver(target, target, button);
}

void PressThenReleaseOver(QWidget* pressed, QWidget* releasedOver, Qt::MouseButton button) {
  QWidget* window = pressed->window();
  const QPoint down = AimPoint(pressed);
  const QPoint up = releasedOver->mapTo(window, releasedOver->rect().center());
  QWidget* receiver = WidgetAt(window, down);
  // Delivered straight to the receiver, so that nothing else queued for the
  // UI thread runs between the click and what the test looks at next.
  QTest::mousePress(receiver, button, {}, receiver->mapFrom(window, down));
  QTest::mouseRelease(receiver, button, {}, receiver->mapFrom(window, up));
}

}  // namespace testsupport
