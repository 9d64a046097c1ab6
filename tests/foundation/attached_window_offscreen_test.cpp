// The bubble window: which side it takes beside its point, where it goes,
// and the limits of its drawing settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>

#include "foundation/MAAttachedWindow.h"
#include "support/TestSupport.h"

namespace {

MAAttachedWindow::Metrics metrics(double arrow = 16.0)
{
    MAAttachedWindow::Metrics m;
    m.viewSize = QSizeF(100, 60);  // bubble 104 x 64 with the 2-point margin
    m.arrowHeight = arrow;
    m.distance = 4.0;
    return m;
}

const QRectF kScreen(0, 0, 1000, 800);

} // namespace

TEST(AttachedWindow, AutomaticSideByRoomOnTheScreenAndTheParentsEdges)
{
    const QRectF parent(100, 100, 600, 500);  // bottom 600, right 700
    struct Case {
        QPointF point;
        QRectF parent;
        int side;
        const char* why;
    };
    const Case cases[] = {
        {{400, 300}, parent, 1, "room below"},
        {{400, 750}, kScreen, 2, "no room below: right"},
        {{980, 750}, kScreen, 0, "no room below nor right: left"},
        {{400, 780}, kScreen, 6, "right, raised on an arrow near its bottom end past the screen's bottom"},
        {{400, 780}, parent, 6, "right, raised on an arrow near its bottom end past the parent's bottom"},
        {{980, 780}, parent, 4, "left, the same"},
        {{400, 750}, QRectF(0, 760, 1000, 40), 7, "right, lowered on an arrow near its top end past the parent's top"},
        {{110, 300}, parent, 11, "below, arrow near its left end past the parent's left edge"},
        {{690, 300}, parent, 10, "below, arrow near its right end past the parent's right edge"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MAAttachedWindow::bestSide(c.point, metrics(), c.parent, kScreen), c.side) << c.why;

    // A screen too small for any side: below.
    EXPECT_EQ(MAAttachedWindow::bestSide({10, 10}, metrics(), QRectF(0, 0, 20, 20), QRectF(0, 0, 20, 20)), 1);
}

TEST(AttachedWindow, PlacementPutsTheArrowsTipOnThePoint)
{
    const QPointF p(500, 400);
    const auto m = metrics();
    const double i = m.arrowInset();  // 10 + 8
    struct Case {
        int side;
        QRectF rect;
    };
    // Bubble 104 x 64 grown by the 16-point arrow on the facing side; distance 4.
    const Case cases[] = {
        {0, QRectF(500 - 120 - 4, 400 - 32, 120, 64)},
        {2, QRectF(504, 400 - 32, 120, 64)},
        {1, QRectF(500 - 52, 404, 104, 80)},
        {3, QRectF(500 - 52, 400 - 80 - 4, 104, 80)},
        {4, QRectF(376, 400 + i - 64, 120, 64)},
        {5, QRectF(376, 400 - i, 120, 64)},
        {6, QRectF(504, 400 + i - 64, 120, 64)},
        {7, QRectF(504, 400 - i, 120, 64)},
        {8, QRectF(500 - (104 - i), 316, 104, 80)},
        {9, QRectF(500 - i, 316, 104, 80)},
        {10, QRectF(500 - (104 - i), 404, 104, 80)},
        {11, QRectF(500 - i, 404, 104, 80)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MAAttachedWindow::bubbleRect(p, m, c.side), c.rect) << "side " << c.side;
    // Without an arrow no room is given to it, whatever the side.
    EXPECT_EQ(MAAttachedWindow::bubbleSize(metrics(0), 2), QSizeF(104, 64));
    EXPECT_EQ(MAAttachedWindow::bubbleSize(metrics(0), 10), QSizeF(104, 64));
}

TEST(AttachedWindow, WindowClampsItsSettingsAndFollowsItsPoint)
{
    QWidget parent;
    parent.setGeometry(100, 100, 600, 500);
    auto* label = new QLabel(QStringLiteral("options"));
    label->setFixedSize(100, 60);
    MAAttachedWindow w(label, QPoint(300, 200), &parent, 1, 0.0);
    EXPECT_FALSE(w.hasArrow());
    EXPECT_EQ(w.arrowHeight(), 0.0);
    const QPoint global = parent.mapToGlobal(QPoint(300, 200));
    EXPECT_EQ(w.geometry(), QRect(global.x() - 52, global.y(), 104, 64));
    EXPECT_EQ(w.viewFrame(), QRect(2, 2, 100, 60));

    w.setHasArrow(true);
    EXPECT_EQ(w.arrowHeight(), 16.0);
    EXPECT_EQ(w.geometry().height(), 80);
    EXPECT_EQ(w.viewFrame().topLeft(), QPoint(2, 18));  // below the arrow on the top edge

    w.setViewMargin(-5);
    EXPECT_EQ(w.viewMargin(), 0.0);
    EXPECT_EQ(w.borderWidth(), 2.0);  // shrinks only when next set
    w.setBorderWidth(3);
    EXPECT_EQ(w.borderWidth(), 0.0);
    w.setCornerRadius(500);
    EXPECT_EQ(w.cornerRadius(), (60 - 20) / 2.0);

    int calls = 0;
    w.setPointProvider([&calls] {
        ++calls;
        return QPoint(400, 100);
    });
    EXPECT_GE(calls, 1);
    EXPECT_EQ(w.point(), QPoint(400, 100));
}

TEST(AttachedWindow, FadesAfterThePointerLeftUnlessItComesBack)
{
    QWidget parent;
    parent.setGeometry(100, 100, 600, 500);
    auto* label = new QLabel(QStringLiteral("turn"));
    label->setFixedSize(40, 80);
    MAAttachedWindow w(label, QPoint(300, 200), &parent, 3, 0.0);
    int faded = 0;
    QObject::connect(&w, &MAAttachedWindow::fadedOut, [&] { ++faded; });
    w.fadeIn();
    EXPECT_TRUE(w.isVisible());

    // Coming back in during the fade keeps it open, at full opacity.
    w.startFade();
    EXPECT_TRUE(w.isFading());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&w, &enter);
    EXPECT_FALSE(w.isFading());
    EXPECT_EQ(w.windowOpacity(), 1.0);
    // (The pointer of this test is nowhere: no new checks.) The stopped fade never ends.
    w.stopMouseExitChecks();
    QTest::qWait(300);
    EXPECT_EQ(faded, 0);

    // Left alone, the fade ends and says so once.
    w.stopMouseExitChecks();
    w.startFade();
    EXPECT_TRUE(wftest::waitUntil([&] { return faded == 1; }, 5000));
    // Hidden, not left faint: without a compositor the fade is not seen at all.
    EXPECT_FALSE(w.isVisible());
}
