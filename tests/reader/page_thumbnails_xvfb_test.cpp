// A web book's page thumbnails and swipes in a real web view: the hidden
// loader view pictures the page the reading view draws (pixels compared,
// the cover, a chapter's opening and a page of text; a book without a cover,
// whose first page is text), a new layout gives the pictures a new key, a
// highlighted page is pictured again with its highlight, and
// a touchpad swipe turns the page (a short one
// turns it back).
#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "app/PageThumbnailSource.h"
#include "formats/DocOutline.h"
#include "reader/CBookThumbView.h"
#include "reader/CBookThumbsLoader.h"
#include "reader/DocContentsViewController.h"
#include "reader/PageFlipController.h"
#include "reader/PageThumbnailStore.h"
#include "support/WebBookFixture.h"
#include "support/WebMarks.h"

using namespace wf;

namespace {

class ThumbBook : public wftest::TestWebBook {
public:
    ThumbBook() : TestWebBook(43, QStringLiteral("Thumbnail Test")) {}
};
using ThumbReading = wftest::WebReading<ThumbBook>;
using wftest::app;

// Mean difference of two pictures in grey, both scaled down to 12 x 16:
// where the headings, paragraphs and pictures lie, not the letters. Each
// cell is the mean of the pixels it covers, so that a picture drawn small
// with crisp letters and one scaled down from a large drawing, blurred,
// come out alike.
double difference(const QImage& a, const QImage& b)
{
    const auto grey = [](const QImage& i) {
        QImage out(i.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter p(&out);
        p.drawImage(0, 0, i);
        p.end();
        return out.scaled(12, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_Grayscale8);
    };
    const QImage x = grey(a), y = grey(b);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c)
            sum += std::abs(int(x.constScanLine(r)[c]) - int(y.constScanLine(r)[c]));
    return sum / (x.width() * x.height());
}

class WebThumbs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir();
        s_epub = s_dir->filePath(QStringLiteral("reading.epub"));
        QProcess p;
        p.start(QStringLiteral("python3"),
                {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_reading_epub.py"), s_epub});
        s_made = p.waitForFinished(60000) && p.exitCode() == 0 && QFile::exists(s_epub);
        s_coverless = s_dir->filePath(QStringLiteral("coverless.epub"));
        p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_reading_epub.py"),
                                            QStringLiteral("--no-cover"), s_coverless});
        s_made = s_made && p.waitForFinished(60000) && p.exitCode() == 0 && QFile::exists(s_coverless);
    }
    static void TearDownTestSuite() { delete s_dir; }

    std::unique_ptr<ThumbReading> open(qint64 mode, const QString& path = s_epub)
    {
        auto r = std::make_unique<ThumbReading>();
        r->doc = std::make_unique<ThumbBook>();
        if (!r->doc->open(path))
            return nullptr;
        r->show(QSize(900, 700));
        if (!wftest::waitUntil([&] { return r->session->count(QStringLiteral("processover")) > 0; }, 60000))
            return nullptr;
        r->view->setDisplayMode(mode);
        if (!wftest::waitUntil([&] { return app(r->view, QStringLiteral("WF.settings.mode")).toLongLong() == mode; }))
            return nullptr;
        return r;
    }
    static bool showsPage(ThumbReading& r, qint64 p)
    {
        return wftest::waitUntil([&] {
            return qint64(r.view->currentPageIndex()) == p
                   && app(r.view, QStringLiteral("WF.book.current")).toLongLong() == p;
        });
    }
    // The page as the reading view draws it: the page element's box, a page high.
    static QImage drawnPage(ThumbReading& r, qint64 p)
    {
        r.view->goToPageByIndex(p);
        EXPECT_TRUE(showsPage(r, p));
        QTest::qWait(300);
        const QVariantMap box =
            app(r.view, QStringLiteral("(function(n){var el=WF.book.pages[n], b=el.getBoundingClientRect();"
                                       "var h=parseFloat(getComputedStyle(document.documentElement)"
                                       ".getPropertyValue('--wf-colh'));"
                                       "return {x:b.left,y:b.top,w:b.width,h:h};})(%1)")
                             .arg(p))
                .toMap();
        const QRect at(int(box.value(QStringLiteral("x")).toDouble()), int(box.value(QStringLiteral("y")).toDouble()),
                       int(box.value(QStringLiteral("w")).toDouble()), int(box.value(QStringLiteral("h")).toDouble()));
        return r.view->grab().toImage().copy(at);
    }
    static QImage thumbnail(IPageThumbnailSource& source, qint64 p)
    {
        QImage made;
        bool done = false;
        source.renderPageLater(p, 240, [&](const QImage& image, bool) {
            made = image;
            done = true;
        });
        EXPECT_TRUE(wftest::waitUntil([&] { return done; }, 20000));
        return made;
    }

    wftest::ScopedXdg xdg;
    static QTemporaryDir* s_dir;
    static QString s_epub;
    static QString s_coverless;
    static bool s_made;
};

QTemporaryDir* WebThumbs::s_dir = nullptr;
QString WebThumbs::s_epub;
QString WebThumbs::s_coverless;
bool WebThumbs::s_made = false;

} // namespace

TEST_F(WebThumbs, TheLoaderPicturesThePageTheViewDrawsAndANewLayoutGetsANewKey)
{
    ASSERT_TRUE(s_made);
    auto r = open(0);
    ASSERT_TRUE(r);
    std::shared_ptr<IPageThumbnailSource> source = r->view->pageThumbnailSource();
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->rendersOnWorker());
    // The loader reads the layout as the view has it (the change of mode lays the pages out again).
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return source->pageCount() > 3 && source->pageCount() == qint64(r->doc->book->pageCount()); }, 20000))
        << source->pageCount() << " " << r->doc->book->pageCount() << " "
        << app(r->view, QStringLiteral("[WF.book.ready, WF.book.paginating, WF.book.pages.length].join()")).toString().toStdString();
    const QString key = source->cacheKey();
    EXPECT_TRUE(key.startsWith(r->doc->fingerprint));

    // The cover, the opening of chapter 1 and a page of plain text: the
    // last two drawn along with the first, in one copy of a few pages.
    const qint64 pages[] = {0, 1, 3};
    QImage thumbs[3], drawn[3];
    for (int i = 0; i < 3; ++i) {
        thumbs[i] = thumbnail(*source, pages[i]);
        ASSERT_FALSE(thumbs[i].isNull()) << pages[i];
        EXPECT_EQ(std::max(thumbs[i].width(), thumbs[i].height()), 240);
    }
    const double colW = app(r->view, QStringLiteral("parseFloat(getComputedStyle(document.documentElement)"
                                                    ".getPropertyValue('--wf-colw'))"))
                            .toDouble();
    ASSERT_GT(colW, 0);
    for (int i = 0; i < 3; ++i) {
        // The picture without its margin: the page alone.
        const double scale = thumbs[i].width() / (colW + 32.0);
        const int m = int(std::round(16.0 * scale));
        thumbs[i] = thumbs[i].copy(thumbs[i].rect().adjusted(m, m, -m, -m));
        drawn[i] = drawnPage(*r, pages[i]);

        ASSERT_FALSE(drawn[i].isNull());
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(pages[i]);
        const double own = difference(thumbs[i], drawn[i]);
        for (int j = 0; j < 3; ++j) {
            if (j != i) {
                EXPECT_LT(own, difference(thumbs[j], drawn[i])) << "against page " << pages[j];
            }
        }
    }

    // Larger text lays the pages out anew: their pictures are kept apart.
    // In the window, the pages made anew tell the loader (the sidebar's
    // controller passes the session's pagesReady on); this harness has no
    // controller, so the test passes it on when the pages are done.
    const int laidOut = r->session->count(QStringLiteral("processover"));
    r->view->zoomIn();
    ASSERT_TRUE(wftest::waitUntil([&] { return r->session->count(QStringLiteral("processover")) > laidOut; }, 30000));
    ASSERT_TRUE(r->view->thumbsLoader());
    r->view->thumbsLoader()->layoutMayHaveChanged();
    EXPECT_TRUE(wftest::waitUntil([&] { return source->cacheKey() != key && source->pageCount() > 0; }, 30000));
}

TEST_F(WebThumbs, ABookWithoutACoverHasItsFirstPageOfTextPictured)
{
    // No stock cover page: page 0 is the first page of text, and its
    // picture shows that text.
    ASSERT_TRUE(s_made);
    auto r = open(0, s_coverless);
    ASSERT_TRUE(r);
    std::shared_ptr<IPageThumbnailSource> source = r->view->pageThumbnailSource();
    ASSERT_TRUE(source);
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return source->pageCount() > 3 && source->pageCount() == qint64(r->doc->book->pageCount()); }, 20000));
    ASSERT_EQ(app(r->view, QStringLiteral("WF.book.pages[0].id")).toString(), "wf_bp_0");

    const double colW = app(r->view, QStringLiteral("parseFloat(getComputedStyle(document.documentElement)"
                                                    ".getPropertyValue('--wf-colw'))"))
                            .toDouble();
    ASSERT_GT(colW, 0);
    QImage thumbs[2], drawn[2];
    for (int p = 0; p < 2; ++p) {
        thumbs[p] = thumbnail(*source, p);
        ASSERT_FALSE(thumbs[p].isNull()) << p;
        const double scale = thumbs[p].width() / (colW + 32.0);
        const int m = int(std::round(16.0 * scale));
        thumbs[p] = thumbs[p].copy(thumbs[p].rect().adjusted(m, m, -m, -m));
        drawn[p] = drawnPage(*r, p);
        ASSERT_FALSE(drawn[p].isNull()) << p;
    }
    QImage blank(thumbs[0].size(), QImage::Format_RGB32);
    blank.fill(drawn[0].pixel(drawn[0].width() - 1, drawn[0].height() - 1));
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const double own = difference(thumbs[p], drawn[p]);
        EXPECT_LT(own, difference(blank, drawn[p]));
        EXPECT_LT(own, difference(thumbs[1 - p], drawn[p]));
    }
}

TEST_F(WebThumbs, AHighlightedPageIsPicturedAgainWithItsHighlight)
{
    ASSERT_TRUE(s_made);
    auto r = open(1);
    ASSERT_TRUE(r);
    std::shared_ptr<PageThumbnailStore> store = r->controller->thumbnailStore();
    ASSERT_TRUE(store);
    ASSERT_TRUE(wftest::waitUntil([&] { return store->source()->pageCount() > 3; }, 20000));
    int asker = 0;
    store->setWantedFor(&asker, {1, 2}, 240);
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return !store->thumbnail(1, 240).isNull() && !store->thumbnail(2, 240).isNull(); }, 30000));
    const QImage before = store->thumbnail(1, 240), other = store->thumbnail(2, 240);
    EXPECT_TRUE(store->stampOf(1).isEmpty());

    // Words of page 1 highlighted: its picture is made again, with them marked.
    ASSERT_TRUE(wftest::selectFirstWords(r->view, 1));
    std::shared_ptr<CXMLAnnotation> mark = wftest::markSelection(r->view, 106);  // a highlight
    ASSERT_TRUE(mark);
    ASSERT_EQ(mark->pageIndex(), 1);
    ASSERT_TRUE(wftest::waitUntil([&] { return store->thumbnail(1, 240) != before; }, 30000));
    EXPECT_EQ(store->thumbnail(2, 240), other) << "another page keeps its picture";
    const QString stamp = store->stampOf(1);
    ASSERT_FALSE(stamp.isEmpty());
    ASSERT_TRUE(wftest::waitUntil([&] {
        PageThumbnailStore::waitForStoring();
        return QFile::exists(PageThumbnailStore::storedPath(store->source()->cacheKey(), 1, 240, stamp));
    }));
    EXPECT_FALSE(QFile::exists(PageThumbnailStore::storedPath(store->source()->cacheKey(), 1, 240)));
    store->setWantedFor(&asker, {}, 0);
}

namespace {

struct PageMark : IOutlineBookmark {
    explicit PageMark(quint64 page) : page(page) {}
    QString label() const override { return QString(); }
    void setLabel(const QString&) override {}
    quint64 pageIndex() const override { return page; }
    quint64 page;
};

// The ribbon's red, on white paper or scaled down with it.
bool ribbonRed(QRgb c)
{
    return qRed(c) > 150 && qGreen(c) < 120 && qBlue(c) < 120;
}

} // namespace

TEST_F(WebThumbs, ABookmarkRibbonIsDrawnOnItsOwnPagesPictureInTheSidebar)
{
    // The sidebar asks for the first pages from page 0: they are pictured
    // together in one copy, the cover (where the book has one) leading,
    // and each picture is cut out of it where its page stands.
    ASSERT_TRUE(s_made);
    struct Case {
        const char* name;
        QString path;
        qint64 mode;
    };
    const Case cases[] = {
        {"cover, one page", s_epub, kDisplaySinglePage},
        {"cover, two pages", s_epub, kDisplayTwoUp},
        {"no cover, one page", s_coverless, kDisplaySinglePage},
    };
    constexpr qint64 marked = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Laid out anew, as the first case was, not taken from its page cache.
        BookPageCache::dropBookCacheForFingerprint(fingerprintOfFile(c.path));
        auto r = open(c.mode, c.path);
        ASSERT_TRUE(r);
        ASSERT_TRUE(wftest::waitUntil([&] { return r->view->pageThumbnailSource()->pageCount() > marked + 2; }, 20000));
        r->view->insertBookmark(std::make_shared<PageMark>(marked));
        ASSERT_TRUE(wftest::waitUntil([&] {
            return app(r->view, QStringLiteral("!!document.querySelector('#wf_bp_%1 > .wf_pagemark > img.wf_bmimg')")
                                    .arg(marked))
                .toBool();
        }));

        // The bookmark is part of the page's marks, as the book's document
        // tells the store: a picture the harness made of the page before it
        // is not shown.
        std::shared_ptr<PageThumbnailStore> store = r->controller->thumbnailStore();
        ASSERT_TRUE(store);
        store->setExtraStamp([](qint64 page) { return page == marked ? QStringLiteral("bookmark") : QString(); });
        store->notesChanged();

        r->controller->selectTabViewGroupItem(4);
        CBookThumbView* thumbs = r->controller->thumbView();
        ASSERT_TRUE(thumbs);
        ASSERT_TRUE(wftest::waitUntil([&] { return thumbs->isVisible() && thumbs->thumbnailSide() > 0; }));
        CThumbTableView* list = thumbs->tableView();
        ASSERT_EQ(list->verticalScrollBar()->value(), 0);
        ASSERT_TRUE(wftest::waitUntil([&] {
            for (qint64 p = 0; p <= marked + 1; ++p)
                if (store->thumbnail(p, thumbs->thumbnailSide()).isNull())
                    return false;
            return true;
        }, 30000));
        QTest::qWait(200);
        const QRect markedRow = list->visualRect(list->model()->index(int(marked), 0));
        ASSERT_TRUE(list->viewport()->rect().contains(markedRow)) << "the bookmarked page's row is in view";

        // Every red pixel of the list lies in the bookmarked page's row, in
        // the top part of its picture, where the page's top is.
        int inRow = 0, elsewhere = 0, lowest = -1;
        const auto look = [&] {
            inRow = elsewhere = 0;
            lowest = -1;
            const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (ribbonRed(shot.pixel(x, y))) {
                        if (markedRow.contains(x, y)) {
                            ++inRow;
                            lowest = std::max(lowest, y - markedRow.top());
                        } else {
                            ++elsewhere;
                        }
                    }
        };
        look();
        if (inRow == 0 && elsewhere == 0) {
            // No ribbon in any picture: a frame of the copy taken before the
            // web engine painted the ribbon's image (now and then, on a busy
            // machine). The page is pictured again, alone; the pictures of
            // the other pages stay as they were made.
            const QImage before = store->thumbnail(marked, thumbs->thumbnailSide());
            store->setExtraStamp([](qint64 page) { return page == marked ? QStringLiteral("bookmark again") : QString(); });
            store->notesChanged();
            ASSERT_TRUE(wftest::waitUntil([&] {
                const QImage now = store->thumbnail(marked, thumbs->thumbnailSide());
                return !now.isNull() && now != before;
            }, 30000));
            QTest::qWait(200);
            look();
        }
        EXPECT_GT(inRow, 10) << "the ribbon shows on its page";
        EXPECT_EQ(elsewhere, 0) << "no part of it on another page's picture";
        EXPECT_LT(lowest, markedRow.height() / 3);
    }
}

TEST_F(WebThumbs, ATouchpadSwipeTurnsThePageAndAShortOneTurnsItBack)
{
    ASSERT_TRUE(s_made);
    auto r = open(0);
    ASSERT_TRUE(r);
    PageFlipController* flips = r->controller->pageController();
    ASSERT_TRUE(flips);
    ASSERT_TRUE(flips->isEnabled());
    r->view->goToPageByIndex(2);
    ASSERT_TRUE(showsPage(*r, 2));
    QWidget* target = r->view->focusProxy() ? r->view->focusProxy() : r->view;
    const auto wheel = [&](QPoint pixels, Qt::ScrollPhase phase) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent e(at, target->mapToGlobal(at), pixels, pixels * 4, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(target, &e);
    };
    const auto swipe = [&](int dx, int steps) {
        wheel(QPoint(), Qt::ScrollBegin);
        for (int i = 0; i < steps; ++i) {
            wheel(QPoint(dx, 0), Qt::ScrollUpdate);
            QTest::qWait(20);
        }
        wheel(QPoint(), Qt::ScrollEnd);
        return wftest::waitUntil([&] { return !flips->isFlipping(); });
    };
    ASSERT_TRUE(swipe(-60, 8));
    EXPECT_TRUE(showsPage(*r, 3));
    // Too short: the page turned under the swipe turns back.
    ASSERT_TRUE(swipe(-10, 3));
    EXPECT_TRUE(showsPage(*r, 3));
    QTest::qWait(200);
    EXPECT_TRUE(showsPage(*r, 3));
    ASSERT_TRUE(swipe(60, 8));
    EXPECT_TRUE(showsPage(*r, 2));
    // Before the first page there is nothing to swipe to.
    r->view->goToPageByIndex(0);
    ASSERT_TRUE(showsPage(*r, 0));
    EXPECT_FALSE(flips->beginFlip(PageFlipSlots::kPrevious));
}
