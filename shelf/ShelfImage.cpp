#include "shelf/ShelfImage.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace wf {

namespace {

constexpr double kCellInset = 16.0;

// One pass of a box blur over the alpha of a premultiplied image, along
// rows (horizontal) or columns.
void boxBlurAlpha(std::vector<int>& alpha, int width, int height, int radius, bool horizontal)
{
    if (radius < 1)
        return;
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    std::vector<int> line(static_cast<size_t>(length));
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> int& {
            return horizontal ? alpha[size_t(l) * size_t(width) + size_t(i)]
                              : alpha[size_t(i) * size_t(width) + size_t(l)];
        };
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? at(i) : 0;
        for (int i = 0; i < length; ++i) {
            line[size_t(i)] = sum / window;
            const int out = i - radius;
            const int in = i + radius + 1;
            if (out >= 0)
                sum -= at(out);
            if (in < length)
                sum += at(in);
        }
        for (int i = 0; i < length; ++i)
            at(i) = line[size_t(i)];
    }
}

// The picture's silhouette in the shadow's colour, blurred, on a canvas
// grown by the blur on every side.
QImage shadowImage(const QImage& image, const QSize& size, const QColor& color, double blur)
{
    const int margin = int(std::ceil(blur));
    QImage silhouette(size + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    silhouette.fill(Qt::transparent);
    {
        QPainter p(&silhouette);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(QPoint(margin, margin), size), image);
    }
    const int w = silhouette.width();
    const int h = silhouette.height();
    std::vector<int> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(silhouette.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * size_t(w) + size_t(x)] = qAlpha(row[x]);
    }
    // Three box passes come close to a Gaussian of the blur radius.
    const int box = std::max(1, int(std::lround(blur / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurAlpha(alpha, w, h, box, true);
        boxBlurAlpha(alpha, w, h, box, false);
    }
    const int r = color.red(), g = color.green(), b = color.blue();
    const double opacity = color.alphaF();
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(silhouette.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = int(alpha[size_t(y) * size_t(w) + size_t(x)] * opacity);
            row[x] = qRgba(r * a / 255, g * a / 255, b * a / 255, a);
        }
    }
    return silhouette;
}

} // namespace

ShelfShadow shelfImageShadow(double radius)
{
    return {true, QColor::fromRgbF(0, 0, 0, 0.5), radius, QPointF(0, std::ceil(0.75 * radius))};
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

QRectF shelfImageCellRect(const QSizeF& imageSize, const QRectF& cellRect)
{
    if (imageSize.isEmpty())
        return {};
    const double roomW = std::max(0.0, cellRect.width() - kCellInset);
    const double roomH = std::max(0.0, cellRect.height() - kCellInset);
    const double imageAspect = imageSize.width() / imageSize.height();
    double w, h;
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
    if (shadow.enabled && shadow.color.alpha() > 0) {
        const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QSize pixels = (target.size() * scale).toSize().expandedTo(QSize(1, 1));
        const double blur = shadow.blur * scale;
        const QImage s = shadowImage(image, pixels, shadow.color, blur);
        const double margin = std::ceil(blur) / scale;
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
    out.fill(Qt::transparent);
    QPainter p(&out);
    drawShelfImage(p, image, shelfImageCellRect(image.size(), QRectF(QPointF(0, 0), cellSize)), shadow);
    return out;
}

} // namespace wf
