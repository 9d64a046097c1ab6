// The split view with a side pane: the two-pane layout rules, hiding and
// showing the side pane at once and sliding, and the divider's colour.
#include <gtest/gtest.h>

#include <QLabel>

#include "foundation/CSplitView.h"
#include "support/TestSupport.h"

TEST(SplitView, TwoPanesAreLaidOutKeepingOnePanesWidth)
{
    struct Case {
        int width, divider, kept;
        bool hidden;
        QList<int> first, second;
    };
    const Case cases[] = {
        {800, 1, 200, false, {200, 599}, {599, 200}},
        {800, 1, 900, false, {799, 0}, {0, 799}},  // never wider than the view leaves
        {800, 1, 200, true, {0, 800}, {800, 0}},   // a hidden kept pane gives the other all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSplitViewLayout::keepingFirstPane(c.width, c.divider, c.kept, c.hidden), c.first);
        EXPECT_EQ(CSplitViewLayout::keepingSecondPane(c.width, c.divider, c.kept, c.hidden), c.second);
    }
}

TEST(SplitView, SidePaneHidesAndComesBackAtOnceOrSliding)
{
    CSplitView split(Qt::Horizontal);
    split.setHandleWidth(1);
    auto* side = new QLabel("side");
    side->setMinimumWidth(150);
    split.addWidget(side);
    split.addWidget(new QLabel("main"));
    split.resize(800, 400);
    split.show();
    split.setSizes({200, 599});
    const QRect frame = split.geometry();

    split.hideSideviewWithAnimation(false);
    EXPECT_TRUE(side->isHidden());
    EXPECT_EQ(split.geometry(), frame);
    split.restoreSideviewWithAnimation(false, 200);
    EXPECT_FALSE(side->isHidden());
    EXPECT_EQ(split.sizes().first(), 200);

    // Sliding: the pane narrows away and only then is hidden; shown again it
    // slides back to the width asked for, its own minimum kept.
    split.hideSideviewWithAnimation(true);
    EXPECT_TRUE(split.isAnimating());
    EXPECT_FALSE(side->isHidden());
    ASSERT_TRUE(wftest::waitUntil([&] { return !split.isAnimating(); }, 5000));
    EXPECT_TRUE(side->isHidden());
    EXPECT_EQ(side->minimumWidth(), 150);
    split.restoreSideviewWithAnimation(true, 240);
    EXPECT_FALSE(side->isHidden());
    ASSERT_TRUE(wftest::waitUntil([&] { return !split.isAnimating(); }, 5000));
    EXPECT_EQ(split.sizes().first(), 240);
    EXPECT_EQ(side->minimumWidth(), 150);
    EXPECT_EQ(split.geometry(), frame);
}

TEST(SplitView, DividerIsDarkGreyInADarkTheme)
{
    EXPECT_EQ(CSplitView::dividerColor(true), QColor(Qt::darkGray));
    EXPECT_EQ(CSplitView::dividerColor(false), QColor::fromRgbF(0.7, 0.7, 0.7, 1.0));
}
