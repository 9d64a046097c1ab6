// The comic view's native modes on the offscreen platform: which pages are
// drawn (told by the colours of the numbered fixture pages), keys, zoom,
// history, flips and the notices the window follows.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>

#include "formats/comic/CBZDocument.h"
#include "formats/comic/ComicArchive.h"
#include "platform/Notify.h"
#include "reader/ComicContentView.h"
#include "reader/ComicView.h"
#include "support/FakeBookDocument.h"
#include "support/TestSupport.h"
#include "../formats/comic_fixtures.h"

using namespace wf;
using comictest::pageNumberOfColour;

namespace {

class ComicViewDelegate : public QObject, public IRealViewDelegate {
public:
    QVariant getPreferenceWithKey(const QString& key) const override { return prefs.value(key); }
    void setPreference(const QVariant& value, const QString& key) override { prefs.insert(key, value); }
    QVariantMap prefs;
};

class ComicViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(420, 300);
        view.show();
        book = CBZDocument::openBook(&doc, QUrl::fromLocalFile(comictest::fixture("pages.cbz")), nullptr);
        ASSERT_TRUE(book);
        Notify::observe(&counter, kPDFViewPageChangedNotification, &view,
                        [this](const Notification&) { ++pageNotices; });
        Notify::observe(&counter, kPDFViewChangedHistoryNotification, &view,
                        [this](const Notification&) { ++historyNotices; });
    }
    void TearDown() override { Notify::removeObserver(&counter); }

    void show(qint64 mode)
    {
        view.setDisplayMode(mode);
        view.showDocument(book, nullptr, &delegate);
    }
    // The page number drawn at a point of the content view, 0 for the background.
    int pageAt(double x, double y)
    {
        QApplication::processEvents();
        ComicContentView* content = view.contentView();
        const QImage shot = content->grab().toImage();
        return pageNumberOfColour(shot.pixelColor(int(x * shot.width()), int(y * shot.height())));
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view, Qt::Key(key), modifiers);
    }

    wftest::FakeBookDocument doc;
    std::shared_ptr<CBZDocument> book;
    ComicViewDelegate delegate;
    ComicView view;
    QObject counter;
    int pageNotices = 0;
    int historyNotices = 0;
};

} // namespace

TEST_F(ComicViewTest, OnePageModeShowsThePageAndTurnsWithTheKeys)
{
    show(0);
    EXPECT_EQ(view.document(), book.get());
    EXPECT_EQ(view.frontView(), view.scrollView());
    EXPECT_EQ(pageNotices, 1);
    EXPECT_EQ(pageAt(0.5, 0.5), 1);
    // A portrait page in a landscape view: grey at the sides.
    EXPECT_EQ(pageAt(0.02, 0.5), 0);

    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int page;
    } steps[] = {
        {Qt::Key_Right, Qt::NoModifier, 2}, {Qt::Key_Down, Qt::NoModifier, 3},
        {Qt::Key_Space, Qt::NoModifier, 4}, {Qt::Key_Space, Qt::ShiftModifier, 3},
        {Qt::Key_Up, Qt::NoModifier, 2},    {Qt::Key_Left, Qt::NoModifier, 1},
        {Qt::Key_Left, Qt::NoModifier, 1},  // nothing before the first page
        {Qt::Key_Right, Qt::ControlModifier, 1},   // with a modifier: not ours
        {Qt::Key_Space, Qt::MetaModifier, 1},      // space with Control: not ours
        {Qt::Key_Space, Qt::ShiftModifier | Qt::MetaModifier, 1},
    };
    int notices = pageNotices;
    quint64 index = 0;
    for (const auto& s : steps) {
        press(s.key, s.modifiers);
        EXPECT_EQ(view.currentPageIndex(), quint64(s.page - 1)) << s.key;
        EXPECT_EQ(pageAt(0.5, 0.5), s.page) << s.key;
        notices += view.currentPageIndex() != index ? 1 : 0;
        index = view.currentPageIndex();
        EXPECT_EQ(pageNotices, notices);
    }
    view.goToLastPage();
    EXPECT_EQ(pageAt(0.5, 0.5), 5);
    EXPECT_FALSE(view.canGoToNextPage());
    press(Qt::Key_Right);
    EXPECT_EQ(view.currentPageIndex(), 4u);
}

TEST_F(ComicViewTest, TwoPageModeShowsSpreads)
{
    show(2);
    view.goToPageByIndex(3);
    // Index 3 closes the spread of pages 3 and 4 (numbers).
    EXPECT_EQ(pageAt(0.4, 0.5), 3);
    EXPECT_EQ(pageAt(0.6, 0.5), 4);
    EXPECT_EQ(pageAt(0.5, 0.5), 0);  // the gutter

    // A page turn moves by the spread: every press shows other pages.
    press(Qt::Key_Right);
    EXPECT_EQ(view.currentPageIndex(), 4u);
    EXPECT_EQ(pageAt(0.5, 0.5), 5);  // the last page alone, centred
    EXPECT_FALSE(view.canGoToNextPage());
    press(Qt::Key_Left);
    EXPECT_EQ(view.currentPageIndex(), 2u);
    EXPECT_EQ(pageAt(0.4, 0.5), 3);
    press(Qt::Key_Left);
    EXPECT_EQ(view.currentPageIndex(), 0u);
    EXPECT_EQ(pageAt(0.6, 0.5), 2);
    press(Qt::Key_Right);
    EXPECT_EQ(view.currentPageIndex(), 2u);
    // The real-page steps still go one page at a time.
    view.goToRealNextPage();
    EXPECT_EQ(view.currentPageIndex(), 3u);

    // Flips land on the next spread and show the page they land on.
    view.goToPageByIndex(3);
    QRectF rect;
    const QImage flip = view.getFlipImage(ComicPager::kFlipForward, &rect);
    ASSERT_FALSE(flip.isNull());
    EXPECT_EQ(pageNumberOfColour(flip.pixelColor(flip.width() / 2, flip.height() / 2)), 5);
    EXPECT_FALSE(rect.isEmpty());
    view._finishFlipPage(ComicPager::kFlipForward);
    EXPECT_EQ(view.currentPageIndex(), 4u);
    EXPECT_TRUE(view.getFlipImage(ComicPager::kFlipForward, &rect).isNull());
    view._finishFlipPage(ComicPager::kFlipBackward);
    EXPECT_EQ(view.currentPageIndex(), 2u);
    EXPECT_EQ(pageAt(0.6, 0.5), 4);
}

TEST_F(ComicViewTest, ZoomIsKeptPerBookAndOnlyEnlarges)
{
    show(0);
    EXPECT_EQ(view.scaleFactor(), 1.0);
    EXPECT_TRUE(view.canZoomIn());
    EXPECT_FALSE(view.canZoomOut());
    const QSize fitted = view.contentView()->size();
    EXPECT_EQ(fitted, view.scrollView()->viewport()->size());

    view.zoomIn();
    EXPECT_DOUBLE_EQ(view.scaleFactor(), 1.15);
    EXPECT_NEAR(delegate.prefs.value(ComicView::kZoomFactorKey).toDouble(), 1.15, 1e-6);
    QApplication::processEvents();
    EXPECT_GT(view.contentView()->width(), view.scrollView()->viewport()->width());
    EXPECT_TRUE(view.canZoomOut());
    view.zoomOut();
    view.zoomOut();
    EXPECT_DOUBLE_EQ(view.scaleFactor(), 1.0);
    EXPECT_FALSE(view.canZoomOut());

    view.setScaleFactor(40.0);
    EXPECT_DOUBLE_EQ(view.scaleFactor(), 10.0);
    EXPECT_FALSE(view.canZoomIn());
    view.setAutoScales(true);
    EXPECT_DOUBLE_EQ(view.scaleFactor(), 1.0);
    EXPECT_FALSE(view.autoScales());

    // A pinch magnifies by its amount.
    view.setScaleFactor(2.0);
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(),
                              QPointF(), QPointF(), 0.5, QPointF());
    QApplication::sendEvent(&view, &pinch);
    EXPECT_DOUBLE_EQ(view.scaleFactor(), 3.0);
}

TEST_F(ComicViewTest, HistoryOfPagesGoneTo)
{
    show(0);
    EXPECT_FALSE(view.canGoBack());
    view.goToPageByIndex(3);
    view.goToPageByIndex(1);
    EXPECT_EQ(historyNotices, 2);
    // Going to the page shown: no notice, no new entry.
    const int notices = pageNotices;
    view.goToPageByIndex(1);
    EXPECT_EQ(pageNotices, notices);

    view.goBack();
    EXPECT_EQ(view.currentPageIndex(), 3u);
    EXPECT_EQ(pageAt(0.5, 0.5), 4);
    view.goBack();
    EXPECT_EQ(view.currentPageIndex(), 0u);
    EXPECT_FALSE(view.canGoBack());
    EXPECT_TRUE(view.canGoForward());
    view.goForward();
    EXPECT_EQ(view.currentPageIndex(), 3u);
    // Steps by key are not history.
    press(Qt::Key_Right);
    view.goForward();
    EXPECT_EQ(view.currentPageIndex(), 1u);
}

TEST_F(ComicViewTest, WithoutAComicNothingMoves)
{
    show(0);
    view.goToPageByIndex(2);
    view.clearContent();
    EXPECT_EQ(view.document(), nullptr);
    EXPECT_FALSE(view.canGoToNextPage());
    EXPECT_FALSE(view.canGoToPreviousPage());
    EXPECT_FALSE(view.canGoBack());
    const int notices = pageNotices;
    press(Qt::Key_Right);
    view.goToPageByIndex(1);
    view._finishFlipPage(ComicPager::kFlipForward);
    EXPECT_TRUE(view.getFlipImage(ComicPager::kFlipForward, nullptr).isNull());
    EXPECT_EQ(pageNotices, notices);
    EXPECT_EQ(pageAt(0.5, 0.5), 0);
}

// The wheel turns pages over a page that fits the view; a zoomed page
// opens across its middle, scrolls before it turns, and keeps its middle
// when zoomed further.
TEST_F(ComicViewTest, TheWheelTurnsPagesAndAZoomedPageScrollsFirst)
{
    show(0);
    QWidget* viewport = view.scrollView()->viewport();
    const auto wheel = [&](int dy) {
        const QPointF at(100, 100);
        QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &e);
    };
    wheel(-120);
    EXPECT_EQ(view.currentPageIndex(), 1u);
    wheel(-60);  // half a notch: not yet
    EXPECT_EQ(view.currentPageIndex(), 1u);
    wheel(-60);
    EXPECT_EQ(view.currentPageIndex(), 2u);
    wheel(120);
    EXPECT_EQ(view.currentPageIndex(), 1u);

    // Zoomed: the page opens at its top, across its middle.
    view.setScaleFactor(2.0);
    view.goToPageByIndex(2);
    QApplication::processEvents();
    QScrollBar* down = view.scrollView()->verticalScrollBar();
    QScrollBar* across = view.scrollView()->horizontalScrollBar();
    ASSERT_GT(down->maximum(), 0);
    EXPECT_EQ(down->value(), 0);
    EXPECT_NEAR(across->value(), across->maximum() / 2, 16);  // (within a scroll bar's width)
    // Down scrolls the page; at its end the page turns.
    press(Qt::Key_Down);
    EXPECT_EQ(view.currentPageIndex(), 2u);
    EXPECT_GT(down->value(), 0);
    for (int i = 0; i < 40 && view.currentPageIndex() == 2u; ++i)
        press(Qt::Key_Down);
    EXPECT_EQ(view.currentPageIndex(), 3u);
    EXPECT_EQ(down->value(), 0);
    // The wheel scrolls a zoomed page.
    wheel(-120);
    EXPECT_EQ(view.currentPageIndex(), 3u);
    // Zooming further keeps the middle of what shows in the middle.
    const double middle = (across->value() + viewport->width() / 2.0) / view.contentView()->width();
    view.setScaleFactor(3.0);
    QApplication::processEvents();
    EXPECT_NEAR((across->value() + viewport->width() / 2.0) / view.contentView()->width(), middle, 0.02);
}

namespace {

// A solid 7z (one LZMA2 stream) of count PNG pages in the fixture colours.
bool writeSolidComic(const QString& path, int count)
{
    QList<QPair<QByteArray, QByteArray>> entries;
    for (int n = 1; n <= count; ++n) {
        QImage image(60, 90, QImage::Format_RGB32);
        image.fill(comictest::pageColour(n));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        entries.append({QByteArray("p") + QByteArray::number(n).rightJustified(2, '0') + ".png", png});
    }
    return comictest::writeArchive(path, true, entries);
}

} // namespace

// A page deep in a solid archive, never unpacked before, is read on a worker:
// the view shows at once that it is being unpacked, then the page itself; a
// reader who goes elsewhere meanwhile gets the page gone to.
TEST_F(ComicViewTest, ADeepPageOfASolidArchiveIsUnpackedWithoutHoldingTheWindow)
{
    QTemporaryDir dir;
    ComicArchive::setPageCacheFolder(dir.filePath(QStringLiteral("cache")));
    struct Restore {
        ~Restore() { ComicArchive::setPageCacheFolder(QString()); }
    } restore;
    const QString path = dir.filePath(QStringLiteral("solid.cb7"));
    ASSERT_TRUE(writeSolidComic(path, 30));
    book = CBZDocument::openBook(&doc, QUrl::fromLocalFile(path), nullptr);
    ASSERT_TRUE(book);
    ASSERT_EQ(book->pageCount(), 30u);
    show(0);
    EXPECT_EQ(pageAt(0.5, 0.5), 1);

    // The colour at the middle of the view, across, at height y; with no
    // event handled first.
    const auto shownNow = [this](double y) {
        const QImage shot = view.contentView()->grab().toImage();
        return shot.pixelColor(shot.width() / 2, int(y * shot.height()));
    };
    const auto showsPage = [&](int number) {
        QApplication::processEvents();
        const QColor c = shownNow(0.5), p = comictest::pageColour(number);
        return std::abs(c.red() - p.red()) <= 6 && std::abs(c.green() - p.green()) <= 6
            && std::abs(c.blue() - p.blue()) <= 6;
    };
    view.goToPageByIndex(12);
    EXPECT_EQ(view.currentPageIndex(), 12u);
    EXPECT_EQ(shownNow(0.1), QColor(236, 236, 236));
    EXPECT_TRUE(wftest::waitUntil([&] { return showsPage(13); }, 30000));

    // Pages passed on the way come at once now. One further on is read on a
    // worker again; going back before it is done shows the page gone to,
    // and going there again ends on it.
    view.goToPageByIndex(4);
    EXPECT_EQ(pageNumberOfColour(shownNow(0.5)), 5);
    view.goToPageByIndex(28);
    EXPECT_EQ(shownNow(0.1), QColor(236, 236, 236));
    view.goToPageByIndex(2);
    EXPECT_TRUE(wftest::waitUntil([&] { return showsPage(3); }, 30000));
    EXPECT_EQ(view.currentPageIndex(), 2u);
    view.goToPageByIndex(28);
    EXPECT_TRUE(wftest::waitUntil([&] { return showsPage(29); }, 30000));
    // The book closed before its folder goes.
    view.clearContent();
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    book.reset();
}
