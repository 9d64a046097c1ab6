/*
 * Fits a cover into its cell, picks the shadow for its state and paints both.
 * renderShelfImageCell() joins the steps: it makes a transparent image, takes the place from
 * shelfImageCellRect() and lets drawShelfImage() paint there with the shadow the caller chose.
 * Sizes stay in points until the blur needs device pixels.
 */
#include "shelf/ShelfImage.h"

#include "foundation/ImageUtils.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace wf {

namespace {

constexpr double kCellInset = 16.0;

} // namespace

ShelfShadow shelfImageShadow(double radius)
{
    return {true, QColor::fromRgbF(0, 0, 0, 0.5), radius, NSImage_Utils::shadowOffsetForRadius(radius)};
}

ShelfShadow shelfImageCellShadow(bool highlighted, bool wideShadow, bool isShelfImage)
{
    if (highlighted)
        return {true, QColor(Qt::blue), 8.0, QPointF(0, 4.0)};
    if (wideShadow)
        return {true, QColor::fromRgbF(0, 0, 0, 0.7), 8.0, QPointF(0, 4.0)};
    if (isShelfImage)
        return {true, QColor::fromRgbF(0, 0, 0, 0.5), 2.0, QPointF(0, 2.0)};
    return {};
}

// The 16 points are taken once from each dimension, and in height they all lie below the cover. An
// image of 100 by 200 in a cell of 116 by 136 has room for 100 by 120. Its aspect 0.5 is below
// 0.83, so the height decides: 60 by 120 at x 28, y 0.
QRectF shelfImageCellRect(const QSizeF& imageSize, const QRectF& cellRect)
{
    if (imageSize.isEmpty())
        return {};
    const double roomW = std::max(0.0, cellRect.width() - kCellInset);
    const double roomH = std::max(0.0, cellRect.height() - kCellInset);
    const double imageAspect = imageSize.width() / imageSize.height();
    double w, h;
    // A room without height is caught first, because it would be the divisor.
    if (roomH <= 0 || imageAspect > roomW / roomH) {
        w = roomW;
        h = w / imageAspect;
    } else {
        h = roomH;
        w = h * imageAspect;
    }
    const double x = cellRect.x() + std::floor((cellRect.width() - w) / 2.0);
    const double y = cellRect.bottom() - kCellInset - h;
    return QRectF(x, y, w, h);
}

void drawShelfImage(QPainter& painter, const QImage& image, const QRectF& target, const ShelfShadow& shadow)
{
    if (image.isNull() || target.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    // At a ratio of 2, a target of 100 by 150 with a blur of 8 gives a silhouette of 200 by 300 on
    // a canvas of 232 by 332. It is drawn as 116 by 166 points, 8 points up and left of the target
    // before the offset.
    if (shadow.enabled && shadow.color.alpha() > 0) {
        const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QSize pixels = (target.size() * scale).toSize().expandedTo(QSize(1, 1));
        const double blur = shadow.blur * scale;
        // The silhouette on a canvas grown by the blur on every side.
        const int grow = int(std::ceil(blur));
        const QImage s = NSImage_Utils::blurredSilhouette(image, pixels + QSize(2 * grow, 2 * grow),
                                                          QRectF(QPointF(grow, grow), QSizeF(pixels)), shadow.color, blur);
        const double margin = grow / scale;
        const QRectF at(target.topLeft() + shadow.offset - QPointF(margin, margin),
                        QSizeF(s.width() / scale, s.height() / scale));
        painter.drawImage(at, s);
    }
    painter.drawImage(target, image);
    painter.restore();
}

QImage renderShelfImageCell(const QImage& image, const QSizeF& cellSize, const ShelfShadow& shadow,
                            double devicePixelRatio)
{
    const QSize pixels = (cellSize * devicePixelRatio).toSize();
    if (image.isNull() || pixels.isEmpty())
        return {};
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(devicePixelRatio);
    // A new QImage has undefined pixels, so it is cleared before painting.
    out.fill(Qt::transparent);
    QPainter p(&out);
    drawShelfImage(p, image, shelfImageCellRect(image.size(), QRectF(QPointF(0, 0), cellSize)), shadow);
    return out;
}

} // namespace wf
