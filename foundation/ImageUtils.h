#pragma once
// Drawing an image into a rectangle by one of four fit rules, fitted copies
// of an image, and scaled copies with an optional soft drop shadow (the page
// thumbnails of the reading window). Any thread: images only, no widgets.
//
// Coordinates are y-down. "Top" below means the top of the picture as it is
// seen, whatever the origin of the system the rule was first written for.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSize>

namespace wf::NSImage_Utils {

enum FitRule : int {
    kFitCropCentred = 0,        // fill, cropping the overflow equally on both sides
    kFitCropTopLeft = 1,        // fill, keeping the top (vertical overflow) or the left part
    kFitCropBottomRight = 2,    // fill, keeping the bottom or the right part
    kFitWhole = 3,              // the whole image inside, centred (letterbox)
};

// Where an image of imageSize goes by the rule: the part of the image
// (source, in image pixels) and the rectangle it is drawn into (target).
struct FitPlacement {
    QRectF source;
    QRectF target;
};
FitPlacement fitPlacement(const QSizeF& imageSize, const QRectF& rect, int rule);

// Draws the image into the rectangle by the rule, with the composition
// mode and the opacity (fraction) given.
void drawInRect(QPainter& painter, const QImage& image, const QRectF& rect,
                QPainter::CompositionMode operation, float fraction, int rule);

// A new image of exactly that size holding the image drawn by the rule with
// smooth scaling; null for a null image or an empty size.
QImage imageToFitSize(const QImage& image, const QSize& size, int rule);
inline QImage imageCroppedToFitSize(const QImage& image, const QSize& size)
{
    return imageToFitSize(image, size, kFitCropCentred);
}
inline QImage imageScaledToFitSize(const QImage& image, const QSize& size)
{
    return imageToFitSize(image, size, kFitWhole);
}

// A new image of exactly that size, transparent around the picture: scaled
// to fill it, or (proportionally) to fit inside it centred. With a radius
// above 0 the picture shrinks by the radius on every side and casts a black
// shadow at half opacity, blurred by the radius and displaced by the offset
// (y-down: a positive y falls below the picture). Null for a null image.
QImage imageByScalingToSize(const QImage& image, const QSize& size, bool proportionally,
                            const QPointF& shadowOffset, double radius);
// With the shadow flag: radius min(width, height) / 32 rounded, and the
// shadow falling ceil(0.75 × radius) below the picture.
QImage imageByScalingToSize(const QImage& image, const QSize& size, bool proportionally, bool shadow);
inline QImage imageByScalingToSize(const QImage& image, const QSize& size, bool proportionally)
{
    return imageByScalingToSize(image, size, proportionally, false);
}
inline QImage imageByScalingProportionallyToSize(const QImage& image, const QSize& size)
{
    return imageByScalingToSize(image, size, true, false);
}
// The picture's shape (its alpha) drawn at `at` on a transparent canvas in
// the colour (its alpha the opacity), blurred by about the radius: the
// shadow under covers and scaled images. The shadows of the last few
// opaque pictures are kept by their place and size (whatever such a picture
// shows, its shadow is the same) and given again.
QImage blurredSilhouette(const QImage& picture, const QSize& canvas, const QRectF& at, const QColor& color,
                         double blur);
// The blur radius and shadow offset that the shadow flag uses for a size.
double shadowRadiusForSize(const QSize& size);
QPointF shadowOffsetForRadius(double radius);

} // namespace wf::NSImage_Utils
