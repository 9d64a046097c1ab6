#pragma once
// Covers and icons of the library drawn with a drop shadow that tells their
// state: a blue glow on a selected cover, a wide dark shadow on large
// covers, a small soft shadow on covers the library made, none on plain
// icons. Covers stand on a line 16 points above the bottom of their frame,
// so a row of books of different heights stands on one shelf.
//
// Pure drawing: any thread may call these on its own painter (the cover
// jobs draw shadowed covers off the interface thread). Coordinates are
// y-down: a shadow "below" the picture is displaced by a positive y.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace wf {

struct ShelfShadow {
    bool enabled = false;
    QColor color;
    double blur = 0.0;
    QPointF offset;
};

// The soft shadow of a shelf image drawn with a radius r: black at half
// opacity, blurred by r, falling ceil(0.75 r) below the picture.
ShelfShadow shelfImageShadow(double radius);

// The shadow of a cover cell, the first case that holds: a highlighted view
// (blue, 8, 4 below); a wide shadow (black at 0.7, 8, 4 below); an image the
// library made (black at 0.5, 2, 2 below); else none.
ShelfShadow shelfImageCellShadow(bool highlighted, bool wideShadow, bool isShelfImage);

// Where an image of that size is drawn in the cell rectangle: fitted, its
// aspect kept, into the rectangle less 16 points each way, centred across
// on a whole point and standing 16 points above the rectangle's bottom.
// Empty for an empty image.
QRectF shelfImageCellRect(const QSizeF& imageSize, const QRectF& cellRect);

// Draws the image into the target with the shadow (none when disabled).
void drawShelfImage(QPainter& painter, const QImage& image, const QRectF& target, const ShelfShadow& shadow);

// A cover cell drawn into an image of the cell's size (transparent around
// the cover), for views that draw the same cover many times.
QImage renderShelfImageCell(const QImage& image, const QSizeF& cellSize, const ShelfShadow& shadow,
                            double devicePixelRatio = 1.0);

} // namespace wf
