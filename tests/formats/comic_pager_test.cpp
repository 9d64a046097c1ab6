// The comic view's page arithmetic, without a window: spreads, steps,
// flips, keys, zoom limits and history, as tables.
#include <gtest/gtest.h>

#include "formats/comic/ComicPager.h"
#include "foundation/EventUtils.h"

using namespace wf;

namespace {

ComicPager pager(qint64 mode, quint64 count, quint64 index)
{
    ComicPager p;
    p.setDisplayMode(mode);
    p.setPageCount(count);
    p.setCurrentIndex(index);
    return p;
}

} // namespace

TEST(ComicPager, SpreadsAndSteps)
{
    const struct {
        qint64 mode;
        quint64 count, index;
        qint64 first, second;
        bool canNext, canPrevious;
    } cases[] = {
        {0, 5, 3, 3, -1, true, true},
        {2, 5, 3, 2, 3, true, true},    // an odd index shows the spread it closes
        {2, 5, 4, 4, -1, false, true},  // the last page alone
        {2, 5, 0, 0, 1, true, false},
        {3, 4, 1, 0, 1, true, true},
        {1, 5, 2, 2, -1, true, true},
        {0, 1, 0, 0, -1, false, false},
        {0, 0, 0, -1, -1, false, false},  // no pages: nothing to show, no step
        {2, 0, 0, -1, -1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " count " << c.count << " index " << c.index);
        ComicPager p = pager(c.mode, c.count, c.index);
        EXPECT_EQ(p.spread(), (ComicPager::Spread{c.first, c.second}));
        EXPECT_EQ(p.canGoToRealNextPage(), c.canNext);
        EXPECT_EQ(p.canGoToRealPreviousPage(), c.canPrevious);
        const quint64 before = p.currentIndex();
        EXPECT_EQ(p.goToRealNextPage(), c.canNext);
        EXPECT_EQ(p.currentIndex(), c.canNext ? before + 1 : before);
    }

    // The index stays within the pages, also when the pages get fewer.
    ComicPager p = pager(0, 5, 9);
    EXPECT_EQ(p.currentIndex(), 4u);
    EXPECT_FALSE(p.setCurrentIndex(7));
    p.setPageCount(2);
    EXPECT_EQ(p.currentIndex(), 1u);
}

// A page turn shows other pages at every press: a page, or a whole spread.
TEST(ComicPager, PageTurnsMoveByWhatTheModeShows)
{
    constexpr qint64 none = -1;
    const struct {
        qint64 mode;
        quint64 count, index;
        qint64 next, previous;
    } cases[] = {
        {0, 5, 0, 1, none},
        {0, 5, 3, 4, 2},
        {0, 5, 4, none, 3},
        {1, 5, 2, 3, 1},
        {2, 6, 0, 2, none},  // spreads 0-1, 2-3, 4-5
        {2, 6, 1, 2, none},  // the right page of the first spread
        {2, 6, 2, 4, 0},
        {2, 6, 3, 4, 0},
        {2, 6, 4, none, 2},  // the last spread
        {2, 6, 5, none, 2},
        {2, 5, 3, 4, 0},     // on to the last page alone
        {2, 5, 4, none, 2},
        {3, 4, 1, 2, none},
        {2, 1, 0, none, none},
        {2, 0, 0, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " count " << c.count << " index " << c.index);
        const ComicPager p = pager(c.mode, c.count, c.index);
        const auto next = p.stepTarget(ComicPager::kFlipForward);
        const auto previous = p.stepTarget(ComicPager::kFlipBackward);
        EXPECT_EQ(next ? qint64(*next) : none, c.next);
        EXPECT_EQ(previous ? qint64(*previous) : none, c.previous);
        EXPECT_FALSE(p.stepTarget(ComicPager::kFlipNone));
        // Where a turn lands, the pages shown are others.
        if (next) {
            EXPECT_NE(p.spreadAt(*next), p.spread());
        }
        if (previous) {
            EXPECT_NE(p.spreadAt(*previous), p.spread());
        }
    }
}

TEST(ComicPager, FlipsShowThePageTheyLandOn)
{
    const int back = ComicPager::kFlipBackward;
    const int fwd = ComicPager::kFlipForward;
    const struct {
        qint64 mode;
        quint64 count, index;
        int direction;
        quint64 target;
        qint64 image;  // -1: no flip image
    } cases[] = {
        {2, 8, 3, fwd, 4, 4},   // not page 6: the move lands on 4
        {2, 8, 2, fwd, 4, 4},
        {2, 8, 3, back, 0, 0},
        {2, 8, 1, back, 0, -1},  // already on the first spread
        {2, 5, 0, back, 0, -1},
        {2, 5, 4, fwd, 4, -1},   // the last page alone stays
        {2, 5, 3, fwd, 4, 4},
        {2, 4, 3, fwd, 2, -1},   // the last spread
        {0, 5, 2, fwd, 3, 3},
        {0, 5, 2, back, 1, 1},
        {0, 5, 4, fwd, 4, -1},
        {0, 5, 0, back, 0, -1},
        {2, 8, 3, ComicPager::kFlipNone, 3, -1},
        {2, 0, 0, fwd, 0, -1},  // no pages
        {0, 0, 0, back, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " count " << c.count << " index " << c.index
                                        << " direction " << c.direction);
        const ComicPager p = pager(c.mode, c.count, c.index);
        EXPECT_EQ(p.flipTarget(c.direction), c.target);
        EXPECT_EQ(p.flipImagePage(c.direction), c.image);
    }
}

TEST(ComicPager, Keys)
{
    using A = ComicPager::KeyAction;
    const unsigned shift = kShiftKeyMask, control = kControlKeyMask, command = kCommandKeyMask;
    const struct {
        unsigned short key;
        unsigned flags;
        A action;
    } cases[] = {
        {kRightArrowKey, 0, A::NextPage},
        {kDownArrowKey, 0, A::NextPage},
        {u' ', 0, A::NextPage},
        {kLeftArrowKey, 0, A::PreviousPage},
        {kUpArrowKey, 0, A::PreviousPage},
        {u' ', shift, A::PreviousPage},
        {u' ', shift | control, A::PreviousPage},
        {u' ', control, A::PassOn},
        {u' ', command, A::PassOn},
        {kRightArrowKey, command, A::PassOn},
        {kLeftArrowKey, shift, A::PassOn},
        {kPageDownKey, 0, A::NextPage},
        {kPageUpKey, 0, A::PreviousPage},
        {kHomeKey, 0, A::FirstPage},
        {kEndKey, 0, A::LastPage},
        {kEndKey, command, A::PassOn},
        {u'a', 0, A::PassOn},
        {0, 0, A::PassOn},
        // Caps lock and the function key are no modifiers of ours.
        {kRightArrowKey, 0x10000 | 0x800000, A::NextPage},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComicPager::actionForKey(c.key, c.flags), c.action) << std::hex << c.key << " " << c.flags;
}

TEST(ComicPager, ZoomStaysWithinItsLimitsAndWebModesDoNotZoom)
{
    const ComicPager single = pager(0, 5, 0);
    EXPECT_FALSE(single.canZoomOut(1.0));  // the fitted page is the smallest
    EXPECT_TRUE(single.canZoomOut(1.2));
    EXPECT_TRUE(single.canZoomIn(9.9));
    EXPECT_FALSE(single.canZoomIn(10.0));
    EXPECT_DOUBLE_EQ(ComicPager::zoomedOut(1.0), 1.0);
    EXPECT_DOUBLE_EQ(ComicPager::zoomedIn(1.0), 1.15);
    EXPECT_DOUBLE_EQ(ComicPager::zoomedIn(9.9), 10.0);
    EXPECT_DOUBLE_EQ(ComicPager::magnified(2.0, 0.5), 3.0);
    EXPECT_DOUBLE_EQ(ComicPager::magnified(2.0, -0.9), 1.0);
    EXPECT_DOUBLE_EQ(ComicPager::clampScale(std::nan("")), 1.0);
    for (qint64 mode : {1, 3}) {
        const ComicPager web = pager(mode, 5, 0);
        EXPECT_FALSE(web.canZoomIn(1.0));
        EXPECT_FALSE(web.canZoomOut(2.0));
    }
}

TEST(ComicPager, HistoryRecordsPagesGoneToAndDropsWhatLayAhead)
{
    ComicPager p = pager(0, 10, 0);
    EXPECT_FALSE(p.goBack());
    p.recordHistory(0);
    p.recordHistory(0);  // the current entry again adds nothing
    p.recordHistory(5);
    p.recordHistory(8);
    EXPECT_EQ(p.goBack(), 5u);
    EXPECT_EQ(p.goBack(), 0u);
    EXPECT_FALSE(p.canGoBack());
    EXPECT_EQ(p.goForward(), 5u);
    p.recordHistory(2);  // 8 lay ahead and goes
    EXPECT_FALSE(p.canGoForward());
    EXPECT_EQ(p.goBack(), 5u);
    EXPECT_EQ(p.goForward(), 2u);

    // An entry past the pages (after fewer pages) is the last page.
    p.recordHistory(9);
    p.setPageCount(4);
    EXPECT_EQ(p.currentHistoryPage(), 3u);
    p.clearHistory();
    EXPECT_FALSE(p.currentHistoryPage());
}
