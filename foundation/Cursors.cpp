/*
 * Draws the zoom and diagonal resize cursors in code. Each public function builds its cursor on
 * the first call and then returns the same object, so the first call needs the application object
 * to exist already, as QPixmap does.
 */
#include "foundation/Cursors.h"

#include <QPainter>
#include <QPixmap>

namespace NSCursor_Utils {
namespace {

// A magnifier whose glass is centred on the hot spot (6, 6), with a plus
// or a minus inside; white under black so that it shows on any page.
QCursor magnifier(bool plus)
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The order matters: the black stroke of 1.5 over the white one of 3.5 leaves a white rim of 1
    // on either side.
    for (const auto& [colour, width] : {std::pair{QColor(Qt::white), 3.5}, std::pair{QColor(Qt::black), 1.5}}) {
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(6.5, 6.5), 5.0, 5.0);
        p.drawLine(QPointF(10.5, 10.5), QPointF(16.0, 16.0));
        // The bar is common to both cursors; the upright below turns the minus into a plus.
        p.drawLine(QPointF(4.0, 6.5), QPointF(9.0, 6.5));
        if (plus)
            p.drawLine(QPointF(6.5, 4.0), QPointF(6.5, 9.0));
    }
    p.end();
    return QCursor(pixmap, 6, 6);
}

// A double arrow along one diagonal, hot spot in its middle (8, 8).
QCursor diagonal(bool rising)
{
    QPixmap pixmap(17, 17);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // y grows downwards, so the rising diagonal starts at the larger y.
    const QPointF a = rising ? QPointF(2.5, 14.5) : QPointF(2.5, 2.5);
    const QPointF b = rising ? QPointF(14.5, 2.5) : QPointF(14.5, 14.5);
    for (const auto& [colour, width] : {std::pair{QColor(Qt::white), 3.5}, std::pair{QColor(Qt::black), 1.5}}) {
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(a, b);
        for (const QPointF& end : {a, b}) {
            // The barbs run from each end back towards the middle: from 2.5, 14.5 they go to 6.5,
            // 14.5 and to 2.5, 10.5.
            const double dx = end.x() < 8 ? 4.0 : -4.0;
            const double dy = end.y() < 8 ? 4.0 : -4.0;
            p.drawLine(end, end + QPointF(dx, 0));
            p.drawLine(end, end + QPointF(0, dy));
        }
    }
    p.end();
    return QCursor(pixmap, 8, 8);
}

} // namespace

const QCursor& zoomInCursor()
{
    static const QCursor cursor = magnifier(true);
    return cursor;
}

const QCursor& zoomOutCursor()
{
    static const QCursor cursor = magnifier(false);
    return cursor;
}

const QCursor& resizeDiagonal45Cursor()
{
    static const QCursor cursor = diagonal(true);
    return cursor;
}

const QCursor& resizeDiagonal135Cursor()
{
    static const QCursor cursor = diagonal(false);
    return cursor;
}

} // namespace NSCursor_Utils
