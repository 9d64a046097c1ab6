/*
 * Compares rectangle clamping, clipping, union, centring, hit tests, key event reading and the
 * parsing of points and rects from text with results worked out by hand. Each test builds its own
 * input and shares no state, so they run in any order. The values sit on limits on purpose: half
 * pixels, exact tolerances, empty rects and malformed numbers.
 */
#include "foundation/EventUtils.h"
#include "foundation/Geometry.h"
#include "foundation/GeometryStrings.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace wf;

TEST(Geometry, ConstrainAndClip)
{
    // Max edges are inside for clamping, unlike the half-open hit test.
    EXPECT_EQ(constrainPointInRect({10, 5}, {0, 0, 10, 10}), QPointF(10, 5));
    // Each axis is clamped alone: -3 rises to 0 and 12 drops to 10.
    EXPECT_EQ(constrainPointInRect({-3, 12}, {0, 0, 10, 10}), QPointF(0, 10));
    // Too wide to fit, so the width is cut from 30 to 20; y and height already fit and stay.
    EXPECT_EQ(constrainRectInRect({-5, 2, 30, 4}, {0, 0, 20, 10}), QRectF(0, 2, 20, 4));
    // Small enough to fit, so it is moved and not cut: 15 becomes 20 - 10 and 8 becomes 10 - 5.
    EXPECT_EQ(constrainRectInRect({15, 8, 10, 5}, {0, 0, 20, 10}), QRectF(10, 5, 10, 5));
    // Wholly to the right: collapses onto the bounds' right edge.
    const QRectF clipped = clipRectToRect({30, 2, 5, 5}, {0, 0, 20, 10});
    EXPECT_EQ(clipped.x(), 20);
    EXPECT_EQ(clipped.width(), 0);
    EXPECT_EQ(clipped.height(), 5);
    // The empty rect still counts as the point (0, 0), where QRectF::united would ignore it.
    EXPECT_EQ(unionRectIncludingEmpty({0, 0, 0, 0}, {10, 10, 5, 5}), QRectF(0, 0, 15, 15));
}

TEST(Geometry, Centering)
{
    // The spare space is 7, half of it 3.5. The flag settles only which way y is rounded, to 3 or
    // to 4; x keeps its half.
    const QRectF down = centerRectWithSize({0, 0, 10, 10}, {3, 3}, false);
    const QRectF up = centerRectWithSize({0, 0, 10, 10}, {3, 3}, true);
    EXPECT_DOUBLE_EQ(down.x(), 3.5);
    EXPECT_DOUBLE_EQ(down.y(), 3);
    EXPECT_DOUBLE_EQ(up.y(), 4);
    EXPECT_EQ(centerRectVertically({1, 0, 7, 10}, 3, true), QRectF(1, 4, 7, 3));
    // Here x is rounded down: 1 + 3.5 gives 4.
    EXPECT_EQ(centerRectHorizontally({1, 2, 10, 3}, 3), QRectF(4, 2, 3, 3));
}

TEST(Geometry, NearLineSegment)
{
    EXPECT_TRUE(pointNearLineSegment({5, 1}, {0, 0}, {10, 0}, 2));
    EXPECT_FALSE(pointNearLineSegment({5, 2}, {0, 0}, {10, 0}, 2));   // exactly at the tolerance
    EXPECT_FALSE(pointNearLineSegment({13, 0}, {0, 0}, {10, 0}, 2));  // beyond the end
    EXPECT_FALSE(pointNearLineSegment({3, 3}, {3, 3}, {3, 3}, 5));    // a segment of one point
}

TEST(Geometry, RoundedRectsAndHandles)
{
    // Nearby fractions count as equal, but 0.5 and -0.5 must not both collapse to 0.
    EXPECT_TRUE(equalRoundedRects({2.5, 0, 1, 1}, {2.6, 0, 1, 1}));
    EXPECT_FALSE(equalRoundedRects({0.5, 0, 1, 1}, {-0.5, 0, 1, 1}));

    const QRectF r(0, 0, 100, 50);
    struct Case {
        QPointF p;
        // A sum of edges: 1 left, 2 top, 4 right, 8 bottom. The top right corner is 4 + 2 = 6; 0
        // is no handle.
        unsigned handle;
    } cases[] = {
        {{100, 0}, 6}, {{100, 50}, 12}, {{0, 0}, 3},  {{0, 50}, 9}, {{100, 25}, 4},
        {{50, 0}, 2},  {{50, 50}, 8},   {{0, 25}, 1}, {{50, 25}, 0}, {{200, 200}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resizeHandleForPointInRect(c.p, r, 4), c.handle) << c.p.x() << "," << c.p.y();
    // A rect no larger than the handles gives corners only; a point rect always 6.
    EXPECT_EQ(resizeHandleForPointInRect({0, 0}, {0, 0, 0, 0}, 4), 6u);
    EXPECT_EQ(resizeHandleForPointInRect({3, 3}, {0, 0, 0, 0}, 4), 6u);
}

TEST(EventUtils, ModifiersAndCharacters)
{
    // Qt's Control maps to the command mask, and Meta below to the control mask.
    QKeyEvent arrow(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(standardModifierFlags(&arrow), unsigned(kShiftKeyMask | kCommandKeyMask));
    EXPECT_EQ(firstCharacter(&arrow), kLeftArrowKey);
    // Ctrl+F carries control character 6 as its text, yet the letter must come back.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier, QString(QChar(6)));
    EXPECT_EQ(firstCharacter(&letter), 'f');
    QKeyEvent meta(QEvent::KeyPress, Qt::Key_PageDown, Qt::MetaModifier | Qt::AltModifier);
    EXPECT_EQ(standardModifierFlags(&meta), unsigned(kControlKeyMask | kAlternateKeyMask));
    EXPECT_EQ(firstCharacter(&meta), kPageDownKey);
    QKeyEvent dead(QEvent::KeyPress, Qt::Key_Dead_Acute, Qt::NoModifier);
    EXPECT_EQ(firstCharacter(&dead), 0);
    QKeyEvent lone(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(firstCharacter(&lone), 0);
}

TEST(GeometryStrings, NumbersReadAsTheCLocaleReadsThem)
{
    // Each number of a point's text reads as QStringView::toDouble reads
    // it alone (0 where that fails or gives no finite number), on the fast
    // path for ASCII and the slow one for anything else.
    const QStringList numbers{"1", "-2.5", ".5", "5.", "+3", "1e5", "2.5E-3", "1.2.3", "1e400", "1e-400", "0.1",
                              "123456789.123456789", "-.5", "..5", "0.30000000000000004", "4.9406564584124654e-324",
                              QString(70, u'7'), QString::fromUtf8("\xD9\xA3"), QString::fromUtf8("1\xD9\xA3")};
    for (const QString& n : numbers) {
        bool ok = false;
        const double alone = QStringView(n).toDouble(&ok);
        const double expected = ok && std::isfinite(alone) ? alone : 0;
        // The number stands in both places, so it is read once up to a comma and once up to the
        // brace.
        const QPointF p = wf::NSPointFromString("{" + n + ", " + n + "}");
        EXPECT_EQ(p.x(), expected) << n.toStdString();
        EXPECT_EQ(p.y(), expected) << n.toStdString();
    }
    EXPECT_EQ(wf::NSRectFromString("{{1.5, -2}, {3e1, 4.25}}"), QRectF(1.5, -2, 30, 4.25));
}
