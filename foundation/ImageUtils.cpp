/*
 * Places, scales and shadows images with QPainter on premultiplied canvases. drawInRect asks
 * fitPlacement which part of the image goes where, and imageToFitSize runs it on a fresh canvas.
 * The shadow path is separate: imageByScalingToSize shrinks the picture, has blurredSilhouette
 * draw and blur its alpha, and paints the picture over the result. Shadows of opaque pictures are
 * shared between threads in a small list guarded by a mutex.
 */
#include "foundation/ImageUtils.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

namespace wf::NSImage_Utils {

namespace {

// Rounds to the nearest integer, halves away from zero, in single precision
// as the fit rules are computed.
float roundf2(float v)
{
    return std::round(v);
}

// One pass of a box blur over a row or column of alpha values.
void boxBlur(std::vector<float>& values, int count, int stride, int offset, int radius, std::vector<float>& scratch)
{
    if (radius <= 0 || count <= 0)
        return;
    // Results go to scratch first because the window still reads old values behind the position
    // being computed.
    scratch.assign(size_t(count), 0.0f);
    const float norm = 1.0f / float(2 * radius + 1);
    float sum = 0.0f;
    auto at = [&](int i) { return (i < 0 || i >= count) ? 0.0f : values[size_t(offset + i * stride)]; };
    for (int i = -radius; i <= radius; ++i)
        sum += at(i);
    // The sum slides: it gains the value entering the window and loses the one leaving, so this
    // loop's cost does not grow with the radius. With radius 1, the values 0, 90, 0 become 30, 30,
    // 30.
    for (int i = 0; i < count; ++i) {
        scratch[size_t(i)] = sum * norm;
        sum += at(i + radius + 1) - at(i - radius);
    }
    for (int i = 0; i < count; ++i)
        values[size_t(offset + i * stride)] = scratch[size_t(i)];
}

// The blur proper: the alpha of what was drawn on the canvas, in the colour.
void blurInPlace(QImage& shadow, const QColor& color, double blur)
{
    const int w = shadow.width();
    const int h = shadow.height();
    std::vector<float> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(shadow.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * size_t(w) + size_t(x)] = float(qAlpha(line[x]));
    }
    // Three box passes come close to a Gaussian of the blur radius.
    const int box = std::max(1, int(std::lround(blur / 2.0)));
    std::vector<float> scratch;
    // The box radius is at least 1, so even a blur of 0 softens the edge; a blur of 5 gives
    // lround(2.5) = 3.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            boxBlur(alpha, w, 1, y * w, box, scratch);
        for (int x = 0; x < w; ++x)
            boxBlur(alpha, h, w, x, box, scratch);
    }
    const int r = color.red(), g = color.green(), b = color.blue();
    const float opacity = float(color.alphaF());
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Premultiplied pixels need colour channels no larger than alpha, hence the scaling
            // below: red 255 at alpha 200 is stored as 200.
            const int a = std::clamp(int(alpha[size_t(y) * size_t(w) + size_t(x)] * opacity + 0.5f), 0, 255);
            line[x] = qRgba(r * a / 255, g * a / 255, b * a / 255, a);
        }
    }
}

// Without a pixel that lets the canvas through, a picture's silhouette is
// its rectangle, whatever it shows.
bool isOpaque(const QImage& picture)
{
    if (!picture.hasAlphaChannel())
        return true;
    // The scan reads pixels as QRgb, which fits these two 32-bit formats. Another format with
    // alpha counts as not opaque, which merely forgoes the kept shadows.
    if (picture.format() != QImage::Format_ARGB32_Premultiplied && picture.format() != QImage::Format_ARGB32)
        return false;
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

// The shadows of opaque pictures, by where they lie: a list of page
// thumbnails casts the same shadow page after page, and blurring it again
// took a fifth of the time of making each.
struct OpaqueShadow {
    // The fields before the shadow are its key. An input added to blurredSilhouette that changes
    // the result must be added here and in isFor too. Positions are compared exactly, so the
    // slightest shift is a miss.
    QSize picture;
    QSize canvas;
    double x, y, width, height;
    QRgba64 color;
    double blur;
    QImage shadow;

    bool isFor(const QSize& p, const QSize& c, const QRectF& at, const QColor& col, double b) const
    {
        return picture == p && canvas == c && x == at.x() && y == at.y() && width == at.width()
               && height == at.height() && color == col.rgba64() && blur == b;
    }
};

constexpr size_t kOpaqueShadowsKept = 8;

std::mutex& opaqueShadowsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Most recently used first.
std::deque<OpaqueShadow>& opaqueShadows()
{
    // Hold opaqueShadowsMutex for lookups as well as inserts: a hit reorders the list.
    static std::deque<OpaqueShadow> shadows;
    return shadows;
}

} // namespace

QImage blurredSilhouette(const QImage& picture, const QSize& canvas, const QRectF& at, const QColor& color,
                         double blur)
{
    const bool opaque = !picture.isNull() && isOpaque(picture);
    if (opaque) {
        std::lock_guard lock(opaqueShadowsMutex());
        auto& kept = opaqueShadows();
        const auto found = std::find_if(kept.begin(), kept.end(), [&](const OpaqueShadow& s) {
            return s.isFor(picture.size(), canvas, at, color, blur);
        });
        if (found != kept.end()) {
            // Moved out before erase, which invalidates the iterator; going back to the front
            // makes this entry the last to be dropped.
            OpaqueShadow hit = std::move(*found);
            kept.erase(found);
            kept.push_front(std::move(hit));
            return kept.front().shadow;
        }
    }
    // The lock is not held while drawing and blurring, so other threads need not wait. Two that
    // miss the same key both blur and both store an entry.
    QImage shadow(canvas, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        // The block ends the painter before blurInPlace works on the pixels directly.
        QPainter p(&shadow);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(at, picture);
    }
    blurInPlace(shadow, color, blur);
    if (opaque) {
        std::lock_guard lock(opaqueShadowsMutex());
        auto& kept = opaqueShadows();
        kept.push_front(OpaqueShadow{picture.size(), canvas, at.x(), at.y(), at.width(), at.height(), color.rgba64(),
                                     blur, shadow});
        if (kept.size() > kOpaqueShadowsKept)
            kept.pop_back();
    }
    return shadow;
}

FitPlacement fitPlacement(const QSizeF& imageSize, const QRectF& rect, int rule)
{
    const float iw = float(imageSize.width());
    const float ih = float(imageSize.height());
    const float w = float(rect.width());
    const float h = float(rect.height());
    // The empty target makes drawInRect draw nothing, and the divisions below are spared a zero.
    if (iw <= 0 || ih <= 0 || w <= 0 || h <= 0)
        return FitPlacement{QRectF(), QRectF()};
    const float A = iw / ih;
    const float T = w / h;

    // For a 200 × 100 image in a 100 × 100 rect, T = 1 is below A = 2, so dh = 50 and the target
    // starts 25 down.
    if (rule == kFitWhole) {
        float dw = w;
        float dh = h;
        if (T >= A)
            dw = roundf2(A * h);
        else
            dh = roundf2(w / A);
        const QRectF target(rect.x() + double((w - dw) * 0.5f), rect.y() + double((h - dh) * 0.5f), dw, dh);
        return FitPlacement{QRectF(0, 0, iw, ih), target};
    }

    // Cropping reverses the choice, so one side matches the rect and the other overflows. The same
    // 200 × 100 image stays that size here, and the centred rule takes its source x from 50 to
    // 150.
    float dw = w;
    float dh = h;
    if (T >= A)
        dh = roundf2(w / A);
    else
        dw = roundf2(A * h);
    // One scale, taken from the height, serves both axes, so the source part has the rect's
    // proportions even after rounding.
    const float k = dh / ih;
    // Offsets of the kept part, measured as the rules were first written:
    // from the left and from the bottom of the drawn picture.
    float ox = 0;
    float oyFromBottom = 0;
    switch (rule) {
    case kFitCropTopLeft:
        if (T >= A) {
            ox = roundf2((dw - w) * 0.5f);
            oyFromBottom = roundf2(dh - h);
        } else {
            oyFromBottom = roundf2((dh - h) * 0.5f);
        }
        break;
    // With vertical overflow both offsets stay 0, which keeps the bottom because y is measured
    // from there.
    case kFitCropBottomRight:
        if (T < A) {
            ox = roundf2(dw - w);
            oyFromBottom = roundf2((dh - h) * 0.5f);
        }
        break;
    default:
        ox = roundf2((dw - w) * 0.5f);
        oyFromBottom = roundf2((dh - h) * 0.5f);
        break;
    }
    const float sw = w / k;
    const float sh = h / k;
    const float sx = ox / k;
    const float syFromBottom = oyFromBottom / k;
    // Flips back to y-down. A 100 × 200 image in a 100 × 100 rect by kFitCropTopLeft has
    // syFromBottom = 100 and sh = 100, so the source y is 200 - 200 = 0, the top.
    const QRectF source(sx, ih - (syFromBottom + sh), sw, sh);
    return FitPlacement{source, rect};
}

void drawInRect(QPainter& painter, const QImage& image, const QRectF& rect, QPainter::CompositionMode operation,
                float fraction, int rule)
{
    if (image.isNull())
        return;
    const FitPlacement place = fitPlacement(image.size(), rect, rule);
    if (place.target.isEmpty())
        return;
    painter.save();
    painter.setCompositionMode(operation);
    painter.setOpacity(fraction);
    painter.drawImage(place.target, image, place.source);
    painter.restore();
}

QImage imageToFitSize(const QImage& image, const QSize& size, int rule)
{
    if (image.isNull() || size.isEmpty())
        return QImage();
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels; the margins that kFitWhole leaves show this fill.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    drawInRect(p, image, QRectF(QPointF(0, 0), QSizeF(size)), QPainter::CompositionMode_SourceOver, 1.0f, rule);
    return out;
}

double shadowRadiusForSize(const QSize& size)
{
    // A size of 160 × 200 gives 5, and from it an offset of ceil(3.75) = 4. When the shorter side
    // is under 16 the radius rounds to 0, and scaling takes the path without a shadow.
    return std::round(float(std::min(size.width(), size.height())) / 32.0f);
}

QPointF shadowOffsetForRadius(double radius)
{
    return QPointF(0, std::ceil(0.75 * radius));
}

QImage imageByScalingToSize(const QImage& image, const QSize& size, bool proportionally, bool shadow)
{
    if (!shadow)
        return imageByScalingToSize(image, size, proportionally, QPointF(), 0.0);
    const double radius = shadowRadiusForSize(size);
    return imageByScalingToSize(image, size, proportionally, shadowOffsetForRadius(radius), radius);
}

QImage imageByScalingToSize(const QImage& image, const QSize& size, bool proportionally,
                            const QPointF& shadowOffset, double radius)
{
    if (image.isNull() || size.isEmpty())
        return QImage();
    const double w = size.width();
    const double h = size.height();
    QRectF draw(0, 0, w, h);
    if (proportionally && image.size() != size) {
        const float fx = float(w) / float(image.width());
        const float fy = float(h) / float(image.height());
        const float s = std::min(fx, fy);
        draw.setSize(QSizeF(s * image.width(), s * image.height()));
        // The larger factor marks the side with room to spare: fy > fx leaves bands above and
        // below.
        if (fy > fx)
            draw.moveTop((h - draw.height()) * 0.5);
        else if (fx > fy)
            draw.moveLeft((w - draw.width()) * 0.5);
    }
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (radius > 0) {
        // The picture makes room for its shadow and is lifted against it.
        const QRectF picture = draw.adjusted(radius, radius, -radius, -radius).translated(-shadowOffset);
        // Filling 160 × 200 with radius 5 and offset 4 puts a 150 × 190 picture at (5, 1) and its
        // shadow at (5, 5), which leaves 5 pixels around the shadow for the blur. A radius that
        // uses up the whole rect leaves the canvas transparent.
        if (!picture.isEmpty()) {
            p.drawImage(0, 0, blurredSilhouette(image, size, picture.translated(shadowOffset), QColor::fromRgbF(0, 0, 0, 0.5), radius));
            p.drawImage(picture, image);
        }
    } else {
        p.drawImage(draw, image);
    }
    return out;
}

} // namespace wf::NSImage_Utils
