#pragma once
// Rectangles and points as text, in the form the notes files keep them:
// "{{x, y}, {w, h}}" and "{x, y}". Reading is lenient in the old way: the
// numbers are taken in order wherever they stand, and a missing one is 0;
// text without numbers is the zero rect or point. Pure: any thread.
#include <QPointF>
#include <QRectF>
#include <QString>

namespace wf {

QString NSStringFromRect(const QRectF& rect);
QRectF NSRectFromString(const QString& string);
QString NSStringFromPoint(QPointF point);
QPointF NSPointFromString(const QString& string);

} // namespace wf
