#pragma once
// GoogleTest printers of Qt's geometry values, so that a failed comparison
// of rects and points says which numbers differ.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QPointF& p, std::ostream* os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}
inline void PrintTo(const QSizeF& s, std::ostream* os)
{
    *os << s.width() << " x " << s.height();
}
inline void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << "{" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << "}";
}
QT_END_NAMESPACE
