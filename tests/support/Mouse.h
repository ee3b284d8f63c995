#pragma once

#include <QPoint>
#include <Qt>

class QWidget;

namespace testsupport {

// Mouse input as a user gives it: aimed at a widget on the screen and taken
// by whatever widget of that window lies under that point (a hidden widget is
// not there, a widget on top hides the one below).

// Where a user aims at `target`, in its window's coordinates: its centre, or,
// where its own children cover the centre, the nearest point at which it shows
// itself (a panel under its picture is clicked beside the picture).
QPoint AimPoint(QWidget* target);

// The widget under `point` of `window`.
QWidget* WidgetAt(QWidget* window, const QPoint& point);

// A press and a release of `button` aimed at `target`.
void Click(QWidget* target, Qt::MouseButton button = Qt::LeftButton);

// A press aimed at `pressed` and a release over the centre of `releasedOver`,
// a widget of the same window; the widget that took the press gets the
// release, as the pointer grab gives it.
void PressThenReleaseOver(QWidget* pressed, QWidget* releasedOver,
                          Qt::MouseButton button = Qt::LeftButton);

}  // namespace testsupport
