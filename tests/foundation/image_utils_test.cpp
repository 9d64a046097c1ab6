// Fit rules, fitted copies and scaled copies with and without a shadow.
// Pictures are y-down here: "top" is the top of the picture as seen.
#include <gtest/gtest.h>

#include <QPainter>

#include "foundation/ImageUtils.h"

using namespace wf::NSImage_Utils;

namespace {

// Left half red, right half blue; top half light, bottom half dark, so that
// a pixel tells which quarter of the picture landed there.
QImage quarters(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, QColor(255, 128, 128));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(128, 0, 0));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(128, 128, 255));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(0, 0, 128));
    return image;
}

} // namespace

TEST(ImageUtils, FitPlacementByRule)
{
    const struct {
        QSizeF image;
        QRectF rect;
        int rule;
        QRectF source, target;
    } cases[] = {
        // A wide picture into a square.
        {{200, 100}, {0, 0, 100, 100}, kFitWhole, {0, 0, 200, 100}, {0, 25, 100, 50}},
        {{200, 100}, {0, 0, 100, 100}, kFitCropCentred, {50, 0, 100, 100}, {0, 0, 100, 100}},
        {{200, 100}, {0, 0, 100, 100}, kFitCropTopLeft, {0, 0, 100, 100}, {0, 0, 100, 100}},
        {{200, 100}, {0, 0, 100, 100}, kFitCropBottomRight, {100, 0, 100, 100}, {0, 0, 100, 100}},
        // A tall picture into a square: rule 1 keeps the top, rule 2 the bottom.
        {{100, 200}, {0, 0, 100, 100}, kFitCropTopLeft, {0, 0, 100, 100}, {0, 0, 100, 100}},
        {{100, 200}, {0, 0, 100, 100}, kFitCropBottomRight, {0, 100, 100, 100}, {0, 0, 100, 100}},
        {{100, 200}, {0, 0, 100, 100}, kFitCropCentred, {0, 50, 100, 100}, {0, 0, 100, 100}},
        {{100, 200}, {10, 20, 100, 100}, kFitWhole, {0, 0, 100, 200}, {35, 20, 50, 100}},
        // The same aspect: nothing cropped, whatever the rule.
        {{50, 50}, {0, 0, 100, 100}, kFitCropTopLeft, {0, 0, 50, 50}, {0, 0, 100, 100}},
        // Nothing to place.
        {{0, 50}, {0, 0, 100, 100}, kFitWhole, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rule " << c.rule << " image " << c.image.width() << "x"
                                        << c.image.height());
        const FitPlacement p = fitPlacement(c.image, c.rect, c.rule);
        EXPECT_EQ(p.source, c.source);
        EXPECT_EQ(p.target, c.target);
    }
}

TEST(ImageUtils, FittedCopiesShowThePartTheRuleKeeps)
{
    const QImage wide = quarters(200, 100);
    const QImage left = imageToFitSize(wide, QSize(100, 100), kFitCropTopLeft);
    ASSERT_EQ(left.size(), QSize(100, 100));
    EXPECT_EQ(left.pixelColor(50, 10), QColor(255, 128, 128));
    const QImage right = imageToFitSize(wide, QSize(100, 100), kFitCropBottomRight);
    EXPECT_EQ(right.pixelColor(50, 90), QColor(0, 0, 128));

    const QImage tall = quarters(100, 200);
    EXPECT_EQ(imageToFitSize(tall, QSize(100, 100), kFitCropTopLeft).pixelColor(10, 50), QColor(255, 128, 128));
    EXPECT_EQ(imageToFitSize(tall, QSize(100, 100), kFitCropBottomRight).pixelColor(10, 50), QColor(128, 0, 0));

    const QImage letterbox = imageScaledToFitSize(wide, QSize(100, 100));
    EXPECT_EQ(letterbox.pixelColor(50, 10).alpha(), 0);  // above the picture
    EXPECT_EQ(letterbox.pixelColor(10, 30), QColor(255, 128, 128));
    EXPECT_TRUE(imageCroppedToFitSize(QImage(), QSize(10, 10)).isNull());
    EXPECT_TRUE(imageToFitSize(wide, QSize(0, 10), kFitWhole).isNull());
}

TEST(ImageUtils, ScaledCopies)
{
    const QImage image = quarters(100, 50);
    // Proportionally into a square: centred, transparent above and below.
    const QImage fitted = imageByScalingProportionallyToSize(image, QSize(80, 80));
    ASSERT_EQ(fitted.size(), QSize(80, 80));
    EXPECT_EQ(fitted.pixelColor(40, 10).alpha(), 0);
    EXPECT_EQ(fitted.pixelColor(10, 25), QColor(255, 128, 128));
    EXPECT_EQ(fitted.pixelColor(70, 55), QColor(0, 0, 128));
    EXPECT_EQ(fitted.pixelColor(40, 70).alpha(), 0);
    // Not proportionally: the whole canvas.
    const QImage stretched = imageByScalingToSize(image, QSize(80, 80), false);
    EXPECT_EQ(stretched.pixelColor(10, 5), QColor(255, 128, 128));
    EXPECT_EQ(stretched.pixelColor(70, 75), QColor(0, 0, 128));
    EXPECT_TRUE(imageByScalingToSize(QImage(), QSize(80, 80), true, true).isNull());

    const struct {
        QSize size;
        double radius, offset;
    } shadows[] = {{{128, 96}, 3, 3}, {{64, 64}, 2, 2}, {{16, 16}, 1, 1}, {{8, 8}, 0, 0}};
    for (const auto& s : shadows) {
        EXPECT_EQ(shadowRadiusForSize(s.size), s.radius);
        EXPECT_EQ(shadowOffsetForRadius(s.radius), QPointF(0, s.offset));
    }
    // With a shadow the picture makes room at the sides and is lifted by
    // the offset; a soft shadow lies below it.
    const QImage shadowed = imageByScalingToSize(quarters(128, 96), QSize(128, 96), true, true);
    ASSERT_EQ(shadowed.size(), QSize(128, 96));
    EXPECT_EQ(shadowed.pixelColor(64, 0), QColor(128, 128, 255));
    EXPECT_LT(shadowed.pixelColor(0, 48).alpha(), 128);
    const QColor below = shadowed.pixelColor(64, 94);
    EXPECT_GT(below.alpha(), 0);
    EXPECT_LT(below.alpha(), 128);
    EXPECT_EQ(below.red(), 0);
    EXPECT_EQ(shadowed.pixelColor(20, 20), QColor(255, 128, 128));
}

// The shadow of an opaque picture is given again for the next one of that
// place and size: it must be the shadow that picture casts itself (checked
// against the same place blurred anew for another picture, and against a
// picture one step short of opaque), and a picture with a hole must never
// be given it.
TEST(ImageUtils, ShadowsOfOpaquePicturesAreTheirOwn)
{
    const auto noise = [](QSize size, quint32 seed) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                image.setPixel(x, y, qRgba(seed >> 24, (seed >> 16) & 0xff, (seed >> 8) & 0xff, 255));
            }
        return image;
    };
    const auto maxDifference = [](const QImage& a, const QImage& b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                most = std::max({most, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q))});
            }
        return most;
    };
    const struct {
        QSize picture, canvas;
        QRectF at;
        double blur;
    } cases[] = {
        {{128, 165}, {128, 165}, {4, 1, 120, 157}, 4},            // a page thumbnail's card
        {{128, 165}, {128, 165}, {4, 4, 120, 157}, 4},            // the same lying lower
        {{128, 165}, {128, 165}, {4, 4, 120, 157}, 2},            // blurred less
        {{99, 128}, {99, 128}, {3.25, 0.5, 92.5, 121.75}, 3},     // not on whole pixels
        {{300, 200}, {60, 44}, {6, 6, 48, 32}, 6},                // shrunk, a cover's shadow
        {{40, 40}, {50, 50}, {5, 5, 40, 40}, 1},
    };
    const QColor shade = QColor::fromRgbF(0, 0, 0, 0.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture.width());
        const QImage first = blurredSilhouette(noise(c.picture, 1), c.canvas, c.at, shade, c.blur);
        ASSERT_EQ(first.size(), c.canvas);
        // Another opaque picture of that place: what comes back again.
        const QImage again = blurredSilhouette(noise(c.picture, 2), c.canvas, c.at, shade, c.blur);
        EXPECT_EQ(again, first);
        // Blurred anew once the kept ones were all pushed out by others:
        // the very pixels that were given again.
        for (int other = 1; other <= 16; ++other)
            blurredSilhouette(noise({8, 8}, 9), {12 + other, 12}, {2, 2, 8, 8}, shade, 1);
        EXPECT_EQ(blurredSilhouette(noise(c.picture, 5), c.canvas, c.at, shade, c.blur), first);
        QImage almost = noise(c.picture, 3);
        almost.setPixel(c.picture.width() / 2, c.picture.height() / 2, qRgba(0, 0, 0, 254));
        const QImage blurredAnew = blurredSilhouette(almost, c.canvas, c.at, shade, c.blur);
        EXPECT_LE(maxDifference(blurredAnew, first), 1);
        EXPECT_GT(first.pixelColor(c.canvas.width() / 2, c.canvas.height() / 2).alpha(), 100);

        QImage holed = noise(c.picture, 4);
        {
            QPainter p(&holed);
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(QRect(QPoint(0, 0), c.picture / 2), Qt::transparent);
        }
        const QImage holedShadow = blurredSilhouette(holed, c.canvas, c.at, shade, c.blur);
        EXPECT_GT(maxDifference(holedShadow, first), 30);
    }
}
