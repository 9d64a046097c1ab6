// Page thumbnails and page flips on the offscreen platform: the store (the
// pages on screen first, memory bounded, kept in the cache folder for the
// next opening, a damaged stored picture made anew), comic thumbnails
// against the page the view draws, the sidebar and the page following each
// other, and the flips of the comic view (slots and swipes).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QPainter>
#include <QWheelEvent>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <poppler-qt6.h>

#include "app/PageThumbnailSource.h"
#include "formats/comic/CBZDocument.h"
#include "formats/comic/ComicPager.h"
#include "reader/CBookThumbView.h"
#include "reader/ComicContentView.h"
#include "reader/ComicView.h"
#include "reader/PageFlipController.h"
#include "reader/PageThumbnailStore.h"
#include "support/FakeBookDocument.h"
#include "support/TestSupport.h"
#include "../formats/comic_fixtures.h"

using namespace wf;
using comictest::pageNumberOfColour;

namespace {

// Pictures of one colour per page, made on the worker; what was asked is kept.
class CountingSource : public IPageThumbnailSource {
public:
    CountingSource(QString key, qint64 count) : m_key(std::move(key)), m_count(count) {}
    QString cacheKey() const override { return m_key; }
    void setKey(const QString& key) { m_key = key; }
    qint64 pageCount() const override { return m_count; }
    bool rendersOnWorker() const override { return true; }
    QImage renderPage(qint64 page, int size) override
    {
        std::lock_guard lock(m_mutex);
        m_rendered.append(page);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(comictest::pageColour(int(page % 20) + 1));
        return image;
    }
    QList<qint64> rendered() const
    {
        std::lock_guard lock(m_mutex);
        return m_rendered;
    }

private:
    QString m_key;
    qint64 m_count;
    mutable std::mutex m_mutex;
    QList<qint64> m_rendered;
};

// The colour at the centre of a picture.
QColor centre(const QImage& image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

class ThumbnailsDelegate : public QObject, public IRealViewDelegate {
public:
    QVariant getPreferenceWithKey(const QString& key) const override { return prefs.value(key); }
    void setPreference(const QVariant& value, const QString& key) override { prefs.insert(key, value); }
    QVariantMap prefs;
};

class ComicThumbsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(640, 480);
        view = new ComicView(&host);
        view->setGeometry(0, 0, 420, 300);
        host.show();
        book = CBZDocument::openBook(&doc, QUrl::fromLocalFile(comictest::fixture("pages.cbz")), nullptr);
        ASSERT_TRUE(book);
        view->setDisplayMode(0);
        view->showDocument(book, nullptr, &delegate);
    }
    // The page number drawn at the view's centre.
    int pageShown()
    {
        QApplication::processEvents();
        const QImage shot = view->contentView()->grab().toImage();
        return pageNumberOfColour(centre(shot));
    }
    void wheel(QWidget* target, QPoint pixels, Qt::ScrollPhase phase)
    {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent e(at, target->mapToGlobal(at), pixels, pixels * 4, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(target, &e);
    }

    wftest::ScopedXdg xdg;
    wftest::FakeBookDocument doc;
    std::shared_ptr<CBZDocument> book;
    ThumbnailsDelegate delegate;
    QWidget host;
    ComicView* view = nullptr;
};

} // namespace

TEST(PageThumbnailStore, MakesThePagesOnScreenFirstAndFindsThemAgainInTheCacheFolder)
{
    wftest::ScopedXdg xdg;
    auto source = std::make_shared<CountingSource>(QStringLiteral("book-a"), 40);
    {
        PageThumbnailStore store(source);
        QSignalSpy ready(&store, &PageThumbnailStore::thumbnailReady);
        store.setWanted({12, 13, 14, 11, 15}, 64);
        ASSERT_TRUE(wftest::waitUntil([&] { return ready.count() == 5; }));
        EXPECT_EQ(source->rendered(), (QList<qint64>{12, 13, 14, 11, 15}));
        EXPECT_EQ(pageNumberOfColour(centre(store.thumbnail(13, 64))), 14);
        EXPECT_TRUE(store.thumbnail(13, 96).isNull()) << "another size is another picture";
        // Pages already made are not made again; pages off the list are dropped.
        store.setWanted({13, 14, 16}, 64);
        ASSERT_TRUE(wftest::waitUntil([&] { return ready.count() == 6; }));
        EXPECT_EQ(source->rendered().size(), 6);
        // Stored on the side, each whole.
        EXPECT_TRUE(wftest::waitUntil([] {
            for (qint64 p : {11, 12, 13, 14, 15, 16})
                if (!QFile::exists(PageThumbnailStore::storedPath(QStringLiteral("book-a"), p, 64)))
                    return false;
            return true;
        }));
    }
    // The next opening reads them back; a damaged stored picture is made anew.
    ASSERT_TRUE(QFile::resize(PageThumbnailStore::storedPath(QStringLiteral("book-a"), 12, 64), 20));
    auto again = std::make_shared<CountingSource>(QStringLiteral("book-a"), 40);
    PageThumbnailStore store(again);
    QSignalSpy ready(&store, &PageThumbnailStore::thumbnailReady);
    store.setWanted({11, 12, 13}, 64);
    ASSERT_TRUE(wftest::waitUntil([&] { return ready.count() == 3; }));
    EXPECT_EQ(again->rendered(), QList<qint64>{12});
    EXPECT_EQ(pageNumberOfColour(centre(store.thumbnail(11, 64))), 12);
    PageThumbnailStore::waitForStoring();
    EXPECT_FALSE(QDir(PageThumbnailStore::storeFolder(QStringLiteral("book-a")))
                     .entryList({QStringLiteral(".wftmp-*")}, QDir::Hidden | QDir::Files)
                     .size());
}

TEST(PageThumbnailStore, SeveralListsOfOneBookEachGetTheirPages)
{
    wftest::ScopedXdg xdg;
    // Held shut until both lists have asked: neither list's asking may drop
    // the other's pages.
    class GatedSource : public CountingSource {
    public:
        using CountingSource::CountingSource;
        QImage renderPage(qint64 page, int size) override
        {
            drawing = true;
            while (!open)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return CountingSource::renderPage(page, size);
        }
        std::atomic<bool> drawing = false;
        std::atomic<bool> open = false;
    };
    auto source = std::make_shared<GatedSource>(QStringLiteral("book-shared"), 40);
    PageThumbnailStore store(source);
    QSignalSpy ready(&store, &PageThumbnailStore::thumbnailReady);
    int pages = 0, hits = 0;
    store.setWantedFor(&pages, {1, 2, 3}, 64);
    // The other list asks while the first page is being drawn: that page is
    // not drawn twice.
    ASSERT_TRUE(wftest::waitUntil([&] { return source->drawing.load(); }));
    store.setWantedFor(&hits, {20, 21}, 96);
    source->open = true;
    ASSERT_TRUE(wftest::waitUntil([&] { return ready.count() == 5; }));
    for (const auto& [page, size] : QList<std::pair<qint64, int>>{{1, 64}, {2, 64}, {3, 64}, {20, 96}, {21, 96}})
        EXPECT_EQ(pageNumberOfColour(centre(store.thumbnail(page, size))), page % 20 + 1) << page;
    // A list withdrawn asks for nothing more; the other's new pages come.
    store.setWantedFor(&pages, {}, 64);
    store.setWantedFor(&hits, {22}, 96);
    ASSERT_TRUE(wftest::waitUntil([&] { return ready.count() == 6; }));
    EXPECT_FALSE(store.thumbnail(22, 96).isNull());
    EXPECT_EQ(source->rendered().size(), 6);
}

TEST(PageThumbnailStore, ANewLayoutMakesThePicturesAnewAndDropsTheOldOnes)
{
    wftest::ScopedXdg xdg;
    auto source = std::make_shared<CountingSource>(QStringLiteral("book-b-1"), 4);
    PageThumbnailStore store(source);
    QSignalSpy ready(&store, &PageThumbnailStore::thumbnailReady);
    QSignalSpy reset(&store, &PageThumbnailStore::thumbnailsReset);
    store.setWanted({0, 1}, 64);
    ASSERT_TRUE(wftest::waitUntil([&] { return ready.count() == 2; }));
    const QString oldFolder = PageThumbnailStore::storeFolder(QStringLiteral("book-b-1"));
    ASSERT_TRUE(wftest::waitUntil([&] { return QFile::exists(oldFolder + QStringLiteral("/64-1.png")); }));

    source->setKey(QStringLiteral("book-b-2"));
    store.sourceChanged();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_TRUE(store.thumbnail(0, 64).isNull() || ready.count() > 2) << "the old picture is not shown";
    ASSERT_TRUE(wftest::waitUntil([&] { return ready.count() == 4; }));
    EXPECT_EQ(source->rendered(), (QList<qint64>{0, 1, 0, 1}));
    EXPECT_TRUE(wftest::waitUntil([&] { return !QDir(oldFolder).exists(); }));
    store.sourceChanged();
    EXPECT_EQ(reset.count(), 1) << "the same key keeps its pictures";
    PageThumbnailStore::waitForStoring();
}

TEST(PageThumbnailStore, TwoWorkersMakePagesSideBySideAndStoreThemOnceNoneWaits)
{
    wftest::ScopedXdg xdg;
    // Two workers at once; pages 2 and 3 of the first key held shut until
    // opened, so that both workers wait there with page 4 still to make.
    class TwoAtOnceSource : public CountingSource {
    public:
        using CountingSource::CountingSource;
        int workersAtOnce() const override { return 2; }
        QImage renderPage(qint64 page, int size) override
        {
            const int now = ++inside;
            for (int most = mostInside; now > most && !mostInside.compare_exchange_weak(most, now);) {
            }
            while (!open && (page == 2 || page == 3))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --inside;
            return CountingSource::renderPage(page, size);
        }
        std::atomic<int> inside = 0;
        std::atomic<int> mostInside = 0;
        std::atomic<bool> open = false;
    };
    const QString firstKey = QStringLiteral("book-two-1"), secondKey = QStringLiteral("book-two-2");
    auto source = std::make_shared<TwoAtOnceSource>(firstKey, 5);
    PageThumbnailStore store(source);
    QSignalSpy ready(&store, &PageThumbnailStore::thumbnailReady);
    store.setWanted({0, 1, 2, 3, 4}, 64);
    ASSERT_TRUE(wftest::waitUntil([&] { return source->inside == 2 && ready.count() == 2; }));
    // Pages 0 and 1 are shown but not stored while page 4 waits.
    QTest::qWait(50);
    EXPECT_TRUE(QDir(PageThumbnailStore::storeFolder(firstKey)).entryList({QStringLiteral("*.png")}).isEmpty());

    // The key changes while they are held: they never make its folder again.
    source->setKey(secondKey);
    store.sourceChanged();
    source->open = true;
    ASSERT_TRUE(wftest::waitUntil([&] { return ready.count() == 7; }));
    PageThumbnailStore::waitForStoring();
    for (qint64 page = 0; page < 5; ++page)
        EXPECT_TRUE(QFile::exists(PageThumbnailStore::storedPath(secondKey, page, 64))) << page;
    EXPECT_FALSE(QDir(PageThumbnailStore::storeFolder(firstKey)).exists());
    EXPECT_EQ(source->mostInside, 2) << "never more workers than the source allows";
    EXPECT_EQ(pageNumberOfColour(centre(store.thumbnail(3, 64))), 4);
}

TEST(PageThumbnailStore, APageIsPicturedAnewWhenItsMarksChangeAndOnlyThatPage)
{
    wftest::ScopedXdg xdg;
    // Marks per page (set on the interface thread, as the views keep
    // them), drawn as a black square in the picture's corner.
    class MarkedSource : public CountingSource {
    public:
        using CountingSource::CountingSource;
        QString pageStamp(qint64 page) const override { return marks.value(page); }
        void drawPageMarks(qint64 page, QImage& picture) const override
        {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            if (!marks.value(page).isEmpty())
                QPainter(&picture).fillRect(0, 0, 24, 24, Qt::black);
        }
        QHash<qint64, QString> marks;
    };
    const auto cornerIsMarked = [](const QImage& image) { return image.pixelColor(14, 14).value() < 40; };
    const QString key = QStringLiteral("book-marked");
    auto source = std::make_shared<MarkedSource>(key, 6);
    {
        PageThumbnailStore store(source);
        QSignalSpy ready(&store, &PageThumbnailStore::thumbnailReady);
        store.setWanted({0, 1}, 64);
        ASSERT_TRUE(wftest::waitUntil([&] { return ready.count() == 2; }));
        const QImage before = store.thumbnail(1, 64);
        EXPECT_FALSE(cornerIsMarked(before));
        PageThumbnailStore::waitForStoring();

        // A change the store has not heard of yet changes nothing.
        source->marks.insert(1, QStringLiteral("highlight #ffff00"));
        store.setWanted({0, 1}, 64);
        QTest::qWait(50);
        EXPECT_EQ(ready.count(), 2);
        // Told: the marked page is made again, its old picture shown meanwhile.
        store.notesChanged();
        EXPECT_EQ(store.thumbnail(1, 64), before);
        ASSERT_TRUE(wftest::waitUntil([&] { return ready.count() == 3; }));
        EXPECT_TRUE(cornerIsMarked(store.thumbnail(1, 64)));
        EXPECT_EQ(source->rendered(), (QList<qint64>{0, 1, 1})) << "only the marked page";
        // In the cache folder under its marks, in place of the old picture.
        const QString stamp = store.stampOf(1);
        ASSERT_FALSE(stamp.isEmpty());
        PageThumbnailStore::waitForStoring();
        EXPECT_TRUE(QFile::exists(PageThumbnailStore::storedPath(key, 1, 64, stamp)));
        EXPECT_FALSE(QFile::exists(PageThumbnailStore::storedPath(key, 1, 64)));
        EXPECT_TRUE(QFile::exists(PageThumbnailStore::storedPath(key, 0, 64)));
    }
    // The next opening finds the marked picture made...
    auto again = std::make_shared<MarkedSource>(key, 6);
    again->marks.insert(1, QStringLiteral("highlight #ffff00"));
    PageThumbnailStore store(again);
    QSignalSpy ready(&store, &PageThumbnailStore::thumbnailReady);
    store.setWanted({0, 1}, 64);
    ASSERT_TRUE(wftest::waitUntil([&] { return ready.count() == 2; }));
    EXPECT_TRUE(again->rendered().isEmpty());
    EXPECT_TRUE(cornerIsMarked(store.thumbnail(1, 64)));
    // ...and marks changed while the book was shut are not taken for the
    // old ones: the mark taken off, the page is plain again.
    again->marks.remove(1);
    store.notesChanged();
    ASSERT_TRUE(wftest::waitUntil([&] { return ready.count() == 3; }));
    EXPECT_FALSE(cornerIsMarked(store.thumbnail(1, 64)));
    EXPECT_EQ(again->rendered(), QList<qint64>{1});
    PageThumbnailStore::waitForStoring();
    EXPECT_TRUE(QFile::exists(PageThumbnailStore::storedPath(key, 1, 64)));
    EXPECT_EQ(QDir(PageThumbnailStore::storeFolder(key)).entryList({QStringLiteral("64-1-*")}).size(), 0);
}

TEST(PageThumbnailStore, APictureThatMayNotBeDrawnYetIsShownButNeverKept)
{
    wftest::ScopedXdg xdg;
    // A source drawing on the interface thread, as a web book's does: its
    // first pictures are of one colour, taken for want of a drawn page.
    class LateSource : public IPageThumbnailSource {
    public:
        QString cacheKey() const override { return QStringLiteral("book-late"); }
        qint64 pageCount() const override { return 3; }
        bool rendersOnWorker() const override { return false; }
        void renderPageLater(qint64 page, int size, PictureDone done) override
        {
            ++asked;
            QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
            image.fill(drawn ? Qt::blue : Qt::white);
            QTimer::singleShot(0, qApp, [done, image, settled = drawn] { done(image, settled); });
        }
        int asked = 0;
        bool drawn = false;
    };
    auto source = std::make_shared<LateSource>();
    PageThumbnailStore store(source);
    QSignalSpy ready(&store, &PageThumbnailStore::thumbnailReady);
    const QString stored = PageThumbnailStore::storedPath(source->cacheKey(), 2, 48);
    store.setWanted({2}, 48);
    ASSERT_TRUE(wftest::waitUntil([&] { return ready.count() == 1; }));
    EXPECT_FALSE(store.thumbnail(2, 48).isNull()) << "shown meanwhile";
    PageThumbnailStore::waitForStoring();
    EXPECT_FALSE(QFile::exists(stored));
    // Asked again, it is made again, a few times at most.
    for (int i = 0; i < 4; ++i) {
        store.setWanted({2}, 48);
        ASSERT_TRUE(wftest::waitUntil([&] { return store.isIdle(); }));
        QApplication::processEvents();
    }
    EXPECT_EQ(source->asked, 3);
    PageThumbnailStore::waitForStoring();
    EXPECT_FALSE(QFile::exists(stored));

    // A page drawn is kept.
    auto drawn = std::make_shared<LateSource>();
    drawn->drawn = true;
    PageThumbnailStore next(drawn);
    QSignalSpy made(&next, &PageThumbnailStore::thumbnailReady);
    next.setWanted({2}, 48);
    ASSERT_TRUE(wftest::waitUntil([&] { return made.count() == 1; }));
    PageThumbnailStore::waitForStoring();
    EXPECT_TRUE(QFile::exists(stored));
}

TEST(PageThumbnailStore, KeepsItsMemoryBoundedWhileScrollingThroughEveryPage)
{
    wftest::ScopedXdg xdg;
    // Pictures of 1 MB each: 120 of them are more than twice the bound.
    auto source = std::make_shared<CountingSource>(QStringLiteral("big"), 120);
    PageThumbnailStore store(source);
    QSignalSpy ready(&store, &PageThumbnailStore::thumbnailReady);
    qint64 most = 0;
    for (qint64 first = 0; first < 120; first += 10) {
        QList<qint64> screen;
        for (qint64 p = first; p < first + 10; ++p)
            screen.append(p);
        store.setWanted(screen, 512);
        ASSERT_TRUE(wftest::waitUntil([&] { return store.isIdle(); }, 20000));
        QApplication::processEvents();
        most = std::max(most, store.memoryBytes());
    }
    EXPECT_EQ(ready.count(), 120);
    EXPECT_GT(most, 0);
    EXPECT_LE(most, PageThumbnailStore::kMemoryBytes);
    EXPECT_FALSE(store.thumbnail(119, 512).isNull()) << "the last pages stay";
    PageThumbnailStore::waitForStoring();
}

TEST_F(ComicThumbsTest, ThumbnailsPictureThePageTheViewDraws)
{
    std::shared_ptr<IPageThumbnailSource> source = view->pageThumbnailSource();
    ASSERT_TRUE(source);
    ASSERT_EQ(source->pageCount(), 5);
    for (qint64 page = 0; page < 5; ++page) {
        SCOPED_TRACE(page);
        view->goToPageByIndex(page);
        const int drawn = pageShown();
        ASSERT_NE(drawn, 0);
        const QImage thumb = source->renderPage(page, 96);
        ASSERT_FALSE(thumb.isNull());
        EXPECT_EQ(std::max(thumb.width(), thumb.height()), 96);
        EXPECT_EQ(pageNumberOfColour(centre(thumb)), drawn);
    }
    EXPECT_TRUE(source->renderPage(5, 96).isNull());
}

TEST_F(ComicThumbsTest, TheSidebarAndThePageFollowEachOther)
{
    CBookThumbView thumbs;
    thumbs.resize(230, 600);
    thumbs.show();
    QList<qint64> menuPages;
    thumbs.setPageMenuMaker([&](const QList<qint64>& pages) {
        menuPages = pages;
        return static_cast<QMenu*>(nullptr);
    });
    thumbs.setBookView(view);
    CThumbTableView* list = thumbs.tableView();
    ASSERT_EQ(list->model()->rowCount(), 5);
    EXPECT_EQ(list->model()->index(2, 0).data().toString(), QStringLiteral("3"));
    EXPECT_EQ(thumbs.selectedPages(), QList<qint64>{0});

    // The pictures on screen come, each of its own page.
    ASSERT_TRUE(wftest::waitUntil([&] {
        QApplication::processEvents();
        return !list->model()->index(1, 0).data(Qt::DecorationRole).value<QImage>().isNull();
    }));
    const QImage second = list->model()->index(1, 0).data(Qt::DecorationRole).value<QImage>();
    EXPECT_EQ(pageNumberOfColour(centre(second)), 2);

    // A click turns the book; turning the book moves the selection.
    const auto click = [&](int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        list->scrollTo(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualRect(list->model()->index(row, 0)).center());
    };
    click(3);
    EXPECT_EQ(view->currentPageIndex(), 3u);
    EXPECT_EQ(pageShown(), 4);
    view->goToPageByIndex(1);
    EXPECT_EQ(thumbs.selectedPages(), QList<qint64>{1});
    // Extending the selection leaves the page where it is; the menu gets the pages.
    click(1);
    click(3, Qt::ShiftModifier);
    EXPECT_EQ(thumbs.selectedPages(), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(view->currentPageIndex(), 1u);
    view->goToPageByIndex(4);
    EXPECT_EQ(thumbs.selectedPages(), (QList<qint64>{1, 2, 3})) << "a selection of several pages is kept";
    emit list->customContextMenuRequested(list->visualRect(list->model()->index(2, 0)).center());
    EXPECT_EQ(menuPages, (QList<qint64>{1, 2, 3}));

    // A wider sidebar makes larger thumbnails, unless frozen while it animates.
    const int side = thumbs.thumbnailSide();
    thumbs.setFreeze(true);
    thumbs.resize(340, 600);
    QApplication::processEvents();
    EXPECT_EQ(thumbs.thumbnailSide(), side);
    thumbs.setFreeze(false);
    EXPECT_GT(thumbs.thumbnailSide(), side);
    EXPECT_LT(thumbs.thumbnailSide(), 340);
}

TEST_F(ComicThumbsTest, SelectedPagesPrintAsTheirPictures)
{
    ASSERT_TRUE(view->canRenderPagesToPDF());
    QByteArray pdf;
    bool done = false;
    view->renderPagesToPDF(
        {3, 1},
        [&](const QByteArray& data) {
            pdf = data;
            done = true;
        },
        {});
    ASSERT_TRUE(wftest::waitUntil([&] { return done; }));
    std::unique_ptr<Poppler::Document> printed = Poppler::Document::loadFromData(pdf);
    ASSERT_TRUE(printed);
    ASSERT_EQ(printed->numPages(), 2);
    // In page order, each page the picture's size, a pixel a point.
    const int expected[] = {2, 4};
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<Poppler::Page> page = printed->page(i);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->pageSize(), book->_pageImage(quint64(expected[i] - 1)).size());
        EXPECT_EQ(pageNumberOfColour(centre(page->renderToImage(36, 36))), expected[i]);
    }
}

TEST_F(ComicThumbsTest, FlipSlotsShowAndLandOnTheRightPages)
{
    PageFlipController flips(view, view);
    flips.setEnabled(true);
    struct Case {
        int mode;        // 0 one page, 2 two pages
        qint64 start;    // page index shown first
        int slot;        // 0 back, 2 forward
        int pictured;    // page number (from 1) in the turning slot; 0: no flip
        qint64 landsOn;  // page index after the flip
    } cases[] = {
        {0, 0, 2, 2, 1},  {0, 2, 2, 4, 3}, {0, 2, 0, 2, 1},
        {0, 0, 0, 0, 0},  // before the first page: nothing
        {0, 4, 2, 0, 4},  // after the last page: nothing
        {2, 0, 2, 3, 2},  {2, 2, 0, 1, 0}, {2, 2, 2, 5, 4},
        {2, 4, 2, 0, 4},  // the last spread, alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " from " << c.start << " slot " << c.slot);
        view->setDisplayMode(c.mode);
        view->goToPageByIndex(c.start);
        ASSERT_EQ(view->currentPageIndex(), quint64(c.start));
        const bool began = flips.beginFlip(c.slot);
        ASSERT_EQ(began, c.pictured != 0);
        if (!began) {
            EXPECT_EQ(view->currentPageIndex(), quint64(c.start));
            continue;
        }
        const QImage turning = flips.flipSlots().image(c.slot);
        ASSERT_FALSE(turning.isNull());
        EXPECT_EQ(pageNumberOfColour(centre(turning)), c.pictured);
        EXPECT_FALSE(flips.flipSlots().image(PageFlipSlots::kCurrent).isNull());
        EXPECT_EQ(view->currentPageIndex(), quint64(c.start)) << "the view turns only at the end";
        bool ended = false;
        flips.endFlip(true, [&] { ended = true; });
        ASSERT_TRUE(wftest::waitUntil([&] { return ended; }));
        EXPECT_EQ(view->currentPageIndex(), quint64(c.landsOn));
        EXPECT_FALSE(flips.isFlipping());
    }
}

TEST_F(ComicThumbsTest, ATouchpadSwipeTurnsThePageAndAShortOneDoesNot)
{
    QWidget* target = view->scrollView()->viewport();
    ASSERT_TRUE(target);
    // With phases, as Wayland gives a two-finger scroll; without them, as
    // X11 does (plain wheel events, and no end but a pause).
    for (const bool phased : {true, false}) {
        SCOPED_TRACE(phased ? "with phases" : "without phases");
        view->goToPageByIndex(0);
        PageFlipController flips(view, view);
        flips.setEnabled(true);
        const auto swipe = [&](int dx, int steps) {
            if (phased)
                wheel(target, QPoint(0, 0), Qt::ScrollBegin);
            for (int i = 0; i < steps; ++i)
                wheel(target, QPoint(dx, 0), phased ? Qt::ScrollUpdate : Qt::NoScrollPhase);
            const bool began = flips.isFlipping();
            if (phased)
                wheel(target, QPoint(0, 0), Qt::ScrollEnd);
            return began && wftest::waitUntil([&] { return !flips.isFlipping(); });
        };
        ASSERT_TRUE(swipe(-40, 5));  // 200 of 420 pixels to the left
        EXPECT_EQ(view->currentPageIndex(), 1u);
        EXPECT_EQ(pageShown(), 2);
        ASSERT_TRUE(swipe(-15, 2));  // not far enough: back to where it was
        EXPECT_EQ(view->currentPageIndex(), 1u);
        ASSERT_TRUE(swipe(40, 5));   // to the right: back a page
        EXPECT_EQ(view->currentPageIndex(), 0u);
        // Nothing turns in a scrolling layout.
        flips.setEnabled(false);
        EXPECT_FALSE(swipe(-40, 5));
        EXPECT_EQ(view->currentPageIndex(), 0u);
    }

    // A mouse wheel's steps (whole notches, no pixels) are vertical: no
    // swipe, however many come; nor is a touchpad scroll mostly down with
    // a little sideways drift.
    PageFlipController flips(view, view);
    flips.setEnabled(true);
    for (int i = 0; i < 12; ++i) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent notch(at, target->mapToGlobal(at), QPoint(), QPoint(0, i < 6 ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &notch);
        EXPECT_FALSE(flips.isFlipping()) << i;
    }
    for (int i = 0; i < 8; ++i) {
        wheel(target, QPoint(-6, 30), Qt::NoScrollPhase);
        EXPECT_FALSE(flips.isFlipping()) << i;
    }
}
