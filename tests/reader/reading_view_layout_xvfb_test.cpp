// The reading view lays a book out in pages: they are made, turned and
// kept in every layout; the laid-out page is cached and a second opening
// takes it from there (a page an older version cached is cut again);
// MOBI and FB2 books, covers, blank pages, a book that cannot be measured,
// and a large book whose first pages show before the rest are made.
#include "reading_view_fixture.h"

#include "formats/BookPageCache.h"
#include "formats/CDestination.h"
#include "reader/WebScriptCalls.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWheelEvent>

using namespace wf;

namespace {

int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
            if (colours.size() > 8)
                return int(colours.size());
        }
    return int(colours.size());
}

// A book as a Markdown converter writes it, long enough to be laid out in
// many slices, whose chapter 30 is not well-formed XML.
QString convertedBook(const QString& dir)
{
    const QString path = QDir(dir).filePath(QStringLiteral("converted.epub"));
    if (QFile::exists(path))
        return path;
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_converter_epubs.py"),
                                        QStringLiteral("--long"), path, QStringLiteral("--chapters"),
                                        QStringLiteral("40"), QStringLiteral("--malformed")});
    return p.waitForFinished(60000) && p.exitCode() == 0 ? path : QString();
}

// The page a chapter's file begins on, from the laid-out page.
qint64 pageOfChapter(CWebView* view, int chapter)
{
    return app(view, QStringLiteral("(function(){var n=document.getElementsByName('EPUBtextch%1.xhtml')[0];"
                                    "var p=n&&WF.dom.pageElementOf(n);return p?WF.dom.pageNumberOfId(p.id):-1;})()")
                         .arg(chapter, 3, 10, QLatin1Char('0')))
        .toLongLong();
}

} // namespace

TEST_F(ReadingView, PagesAreMadeTurnedAndKeptAcrossLayoutsThenCached)
{
    // Whichever test of the suite ran first, the book is laid out now.
    BookPageCache::dropBookCacheForFingerprint(fingerprintOfFile(s_epub));
    bool cached = true;
    auto r = open({{QStringLiteral("display mode"), 0}}, &cached);
    ASSERT_TRUE(r);
    EXPECT_FALSE(cached);
    RecordingSession& s = *r->session;
    CWebView* view = r->view;

    // The book came through the content scheme and was laid out now.
    EXPECT_EQ(view->bookPage()->url().scheme(), QStringLiteral("opeb"));
    ASSERT_TRUE(wftest::waitUntil([&] { return s.count(QStringLiteral("processover")) == 1; }, 30000));
    const qint64 count = s.last(QStringLiteral("processover")).toLongLong();
    EXPECT_GT(count, 10);
    EXPECT_EQ(s.last(QStringLiteral("contentinit")).toLongLong(), count);
    EXPECT_EQ(qint64(r->doc->book->pageCount()), count);
    EXPECT_EQ(app(view, QStringLiteral("document.querySelectorAll('.wf_bookpage').length")).toLongLong(), count - 1);
    // The page texts reached the reader, and the contents found their pages.
    ASSERT_TRUE(wftest::waitUntil([&] { return r->doc->book->pageContents().size() == count - 1; }, 10000));
    EXPECT_TRUE(r->doc->book->pageContents().join(' ').contains(QStringLiteral("chapter 3, paragraph 2")));
    // Paragraphs written with nothing between them stay apart in the text
    // searched: the last word of one is not joined to the first of the next.
    const QString searched = r->doc->book->pageContents().join(' ');
    EXPECT_TRUE(searched.contains(QRegularExpression(QStringLiteral("\\(chapter 3, paragraph 1\\)\\.\\s"))));
    EXPECT_FALSE(searched.contains(QRegularExpression(QStringLiteral("\\(chapter 3, paragraph 1\\)\\.\\S"))));

    // Going to page N shows page N; page steps move by one.
    r->session->goToPage(5);
    EXPECT_TRUE(showsPage(*r, 5));
    view->goToNextPage();
    EXPECT_TRUE(showsPage(*r, 6));
    view->goToPreviousPage();
    EXPECT_TRUE(showsPage(*r, 5));

    // Keys and the wheel of the paged layout.
    QWidget* proxy = view->focusProxy();
    ASSERT_TRUE(proxy);
    QTest::keyClick(proxy, Qt::Key_Down);
    EXPECT_TRUE(showsPage(*r, 6));
    QTest::keyClick(proxy, Qt::Key_Up);
    EXPECT_TRUE(showsPage(*r, 5));
    // Left and right reach the page scripts, which ask for the page turn.
    QTest::keyClick(proxy, Qt::Key_Right);
    EXPECT_TRUE(showsPage(*r, 6));
    QTest::keyClick(proxy, Qt::Key_Left);
    EXPECT_TRUE(showsPage(*r, 5));
    {
        const QPointF at(200, 200);
        QWheelEvent wheel(at, proxy->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(proxy, &wheel);
    }
    EXPECT_TRUE(showsPage(*r, 6));
    // Steps asked for while one is under way are all taken, in order.
    view->goToNextPage();
    view->goToNextPage();
    view->goToNextPage();
    EXPECT_TRUE(showsPage(*r, 9));
    EXPECT_EQ(view->pendingPageSteps(), 0);

    // Larger text: the pages are cut again to the screen, at the reader's
    // place, every one whole; the old size gives the old pages back.
    const double scale = view->scaleFactor();
    const QString placeWords =
        app(view, QStringLiteral("WF.book.pages[9].textContent.replace(/\\s+/g,' ').trim().slice(0, 24)")).toString();
    const int overs = s.count(QStringLiteral("processover"));
    view->setScaleFactor(2.0);
    ASSERT_TRUE(wftest::waitUntil([&] { return s.count(QStringLiteral("processover")) == overs + 1; }, 60000));
    EXPECT_EQ(s.count(QStringLiteral("pagesrecut")), 1);
    const qint64 bigger = s.last(QStringLiteral("processover")).toLongLong();
    EXPECT_GT(bigger, count);
    EXPECT_EQ(qint64(r->doc->book->pageCount()), bigger);
    const qint64 place = qint64(view->currentPageIndex());
    EXPECT_GT(place, 9);
    ASSERT_TRUE(showsPage(*r, place));
    EXPECT_TRUE(spreadIsWhole(view));
    // The words that led the page read before are on the page shown or the next.
    EXPECT_TRUE(app(view, QStringLiteral("(WF.book.pages[%1].textContent+' '+(WF.book.pages[%2]||{textContent:''})"
                                         ".textContent).replace(/\\s+/g,' ').indexOf(%3)>=0")
                              .arg(place)
                              .arg(place + 1)
                              .arg(QStringLiteral("'") + placeWords.left(12) + QStringLiteral("'")))
                    .toBool())
        << placeWords.toStdString();
    view->goToNextPage();
    EXPECT_TRUE(showsPage(*r, place + 1));
    EXPECT_TRUE(spreadIsWhole(view));
    view->setScaleFactor(scale);
    ASSERT_TRUE(wftest::waitUntil([&] { return s.count(QStringLiteral("processover")) == overs + 2; }, 60000));
    EXPECT_EQ(s.last(QStringLiteral("processover")).toLongLong(), count);
    r->session->goToPage(9);
    ASSERT_TRUE(showsPage(*r, 9));

    // A paged layout shows something, whichever layout (two pages side by
    // side are cut again for their column: the reader's place stays, its
    // page number may not).
    const auto laidOut = [&] {
        return wftest::waitUntil(
            [&] { return app(view, QStringLiteral("WF.book.ready && !WF.book.paginating")).toBool(); }, 60000);
    };
    for (int mode : {0, 1, 2, 3}) {
        view->setDisplayMode(mode);
        ASSERT_TRUE(laidOut()) << "mode " << mode;
        const qint64 at = qint64(view->currentPageIndex());
        EXPECT_TRUE(showsPage(*r, at)) << "mode " << mode;
        if (mode < 2) {
            EXPECT_EQ(at, 9) << "mode " << mode;
        }
        QTest::qWait(300);
        const QImage shot = view->grab().toImage();
        EXPECT_GT(distinctColours(shot), 1) << "blank page in mode " << mode;
    }
    // Steps in a continuous layout.
    view->setDisplayMode(1);
    r->session->goToPage(9);
    ASSERT_TRUE(showsPage(*r, 9));
    view->goToNextPage();
    EXPECT_TRUE(showsPage(*r, 10));
    view->goToPreviousPage();
    EXPECT_TRUE(showsPage(*r, 9));
    // Back to one page at a time: the pages of one column again.
    view->setDisplayMode(0);
    ASSERT_TRUE(laidOut());
    EXPECT_EQ(qint64(r->doc->book->pageCount()), count);
    r->session->goToPage(9);
    ASSERT_TRUE(showsPage(*r, 9));

    // The last page, and past it.
    r->session->goToPage(count + 50);
    EXPECT_TRUE(showsPage(*r, count - 1));
    view->goToNextPage();
    QTest::qWait(300);
    EXPECT_EQ(qint64(view->currentPageIndex()), count - 1);

    // The laid-out page went to the page cache, whole, named only once written.
    ASSERT_TRUE(wftest::waitUntil([&] { return s.cacheWriteFinished(); }, 20000));
    const QString name = AppFolders::bookInfoObject(QStringLiteral("BookCacheName"), r->doc->fingerprint).toString();
    ASSERT_FALSE(name.isEmpty());
    const QString cachePath = QDir(AppFolders::applicationCacheFolder()).filePath(name);
    const QString markup = QString::fromUtf8(wftest::readFile(cachePath));
    EXPECT_TRUE(BookContentSession::isCompleteBookCache(markup, quint64(count)));
    EXPECT_FALSE(markup.contains(QStringLiteral("wf_flipbox")));
    EXPECT_FALSE(markup.contains(QStringLiteral("data-wf-injected")));
    EXPECT_FALSE(markup.contains(QStringLiteral("wfl_")));

    // The reading state is kept for the next opening.
    r->session->goToPage(7);
    ASSERT_TRUE(showsPage(*r, 7));
    view->setDisplayMode(2);
    view->setScaleFactor(1.3);
    r->session->saveBookPreferences();
    EXPECT_EQ(r->doc->prefs.value(QStringLiteral("display mode")).toLongLong(), 2);
    EXPECT_EQ(r->doc->prefs.value(QStringLiteral("last path")).toLongLong(), qint64(view->currentPageIndex()));
    EXPECT_NEAR(r->doc->prefs.value(QStringLiteral("ZoomFactor")).toDouble(), 1.3, 1e-6);
}

// The text of a page the search indexes and shows around a hit: each
// block begins and ends its line, whatever the markup has between them
// (text after a block that ended, "end.</div>Next", no less than before
// one that begins). The page scripts' reader of the laid-out pages, on a
// plain page of two pages.
TEST(PageTexts, BlocksBeginAndEndTheirLines)
{
    QWebEngineView view;
    view.resize(800, 400);
    view.show();
    QWebEnginePage& page = *view.page();
    ASSERT_TRUE(wftest::loadPlainPage(
        &page, QStringLiteral("<html><body><div class='pg'>first page</div><div class='pg'>"
                              "<div>the help of others.</div>For example<h2>A heading</h2>then text"
                              "<p>end.</p><p>Next</p>a<br>b<ul><li>one</li><li>two</li></ul>tail <span>inline</span>"
                              " words</div></body></html>")));
    const auto run = [&](const QString& script) {
        return wftest::runScript(&page, script, QWebEngineScript::ApplicationWorld);
    };
    // What the reader script needs of the others: the pages, an element by id.
    run(QStringLiteral("window.WF = {dom: {byId: function (id) { return document.getElementById(id); }},"
                       " book: {pages: Array.prototype.slice.call(document.querySelectorAll('.pg'))}};"));
    run(WebScript::wrapDocumentCall(BookContentSession::javascriptFileText(QStringLiteral("bookread.min")) + '\n'));
    const QVariant texts = run(QStringLiteral("(function(){var s=JSON.parse(wf_book_dom_snapshot());"
                                              "return [s.firstPageText].concat(s.pageTexts);})()"));
    EXPECT_EQ(texts.toStringList().join(QLatin1Char('|')).toStdString(),
              "first page|the help of others.\nFor example\nA heading\nthen text\nend.\nNext\na\nb\none\ntwo\n"
              "tail inline words");
}

TEST_F(ReadingView, SecondOpeningTakesTheLaidOutPageFromTheCache)
{
    // The first opening laid the book out and cached it (the test above
    // runs first; alone, this one makes the cache itself).
    qint64 count = 0;
    {
        // In the layout of the second opening: a cache cut for another one
        // is cut again (and written again) first.
        auto first = open({{QStringLiteral("display mode"), 2}, {QStringLiteral("ZoomFactor"), 1.1}});
        ASSERT_TRUE(first);
        ASSERT_TRUE(wftest::waitUntil(
            [&] { return app(first->view, QStringLiteral("WF.book.ready && !WF.book.paginating")).toBool(); }, 60000));
        if (first->session->count(QStringLiteral("processover")) > 0) {
            ASSERT_TRUE(wftest::waitUntil(
                [&] {
                    const QString name = AppFolders::bookInfoObject(QStringLiteral("BookCacheName"),
                                                                    first->doc->fingerprint)
                                             .toString();
                    return !name.isEmpty()
                        && wftest::readFile(QDir(AppFolders::applicationCacheFolder()).filePath(name))
                               .contains("data-wf-cut-key=\"2|1.1|");
                },
                30000));
        }
        count = qint64(first->doc->book->pageCount());
    }
    wf::Defaults::standard().setInteger(QStringLiteral("COpenDocWithLocation"), 1);
    bool cached = false;
    auto r = open({{QStringLiteral("display mode"), 2}, {QStringLiteral("last path"), 7},
                   {QStringLiteral("ZoomFactor"), 1.1}},
                  &cached);
    ASSERT_TRUE(r);
    EXPECT_TRUE(cached);
    EXPECT_EQ(qint64(r->doc->book->pageCount()), count);
    // No paginator this time, and no second cache write.
    EXPECT_EQ(app(r->view, QStringLiteral("WF.pager.stats.runs")).toInt(), 0);
    QTest::qWait(300);
    EXPECT_EQ(r->session->count(QStringLiteral("processover")), 0);
    // The stored page, layout and text size are back.
    EXPECT_EQ(r->view->displayMode(), 2);
    EXPECT_NEAR(r->view->scaleFactor(), 1.1, 1e-6);
    // (Page 7 shows in its spread, 6-7, led by its left page.)
    EXPECT_TRUE(wftest::waitUntil([&] { return r->view->currentPageIndex() == 6; }, 10000));
    EXPECT_TRUE(showsPage(*r, 6));
    EXPECT_EQ(app(r->view, QStringLiteral("document.getElementById('wf_bp_7').parentNode.id")).toString(),
              QStringLiteral("wf_flipboxpage"));
    wf::Defaults::standard().removeObjectForKey(QStringLiteral("COpenDocWithLocation"));
}

TEST_F(ReadingView, AMobiBookIsLaidOutLikeAnyOther)
{
    const QString mobi = mobiFixtures(QStringLiteral("mobi"));
    ASSERT_FALSE(mobi.isEmpty());
    auto r = open({{QStringLiteral("display mode"), 0}}, nullptr, mobi + QStringLiteral("/palmdoc_utf8.mobi"),
                  QStringLiteral("MOBI"));
    ASSERT_TRUE(r);
    ASSERT_TRUE(wftest::waitUntil([&] { return r->session->count(QStringLiteral("processover")) == 1; }, 30000));
    const qint64 count = qint64(r->doc->book->pageCount());
    EXPECT_GT(count, 3);
    // Every word of the book is on some page, the last ones on the last page.
    const QStringList words =
        QString::fromUtf8(wftest::readFile(mobi + QStringLiteral("/palmdoc_utf8.txt"))).simplified().split(u' ');
    ASSERT_GT(words.size(), 10);
    ASSERT_TRUE(wftest::waitUntil([&] { return r->doc->book->pageContents().size() == count - 1; }, 10000));
    const QString lastPage = r->doc->book->pageContents().last().simplified();
    EXPECT_TRUE(lastPage.contains(words.last())) << lastPage.right(80).toStdString();
    r->view->goToNextPage();
    EXPECT_TRUE(showsPage(*r, 1));
}

// A MOBI contents page centred as converters write it (align on the lists
// and their items): each item's marker, a bullet or a number, is drawn
// beside its centred entry, not at the list's left edge.
TEST_F(ReadingView, AMobiBookCentredListKeepsItsMarkersBesideItsEntries)
{
    const QString mobi = mobiFixtures(QStringLiteral("mobi"));
    ASSERT_FALSE(mobi.isEmpty());
    auto r = open({{QStringLiteral("display mode"), 0}}, nullptr, mobi + QStringLiteral("/centred_list.mobi"),
                  QStringLiteral("MOBI"));
    ASSERT_TRUE(r);
    ASSERT_TRUE(wftest::waitUntil([&] { return r->session->count(QStringLiteral("processover")) == 1; }, 30000));
    ASSERT_TRUE(showsPage(*r, 0));
    QTest::qWait(300);
    // Each item's line (view pixels) and where its text starts.
    const QVariantList items =
        app(r->view, QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#wf_bp_0 li'),function(li){"
                                    "var g=document.createRange();g.selectNodeContents(li);var b=g.getBoundingClientRect();"
                                    "return {text:li.textContent,left:b.left,top:b.top,bottom:b.bottom};})"))
            .toList();
    ASSERT_EQ(items.size(), 4);
    const QImage shot = r->view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double width = shot.width();
    for (const QVariant& each : items) {
        const QVariantMap item = each.toMap();
        SCOPED_TRACE(item.value(QStringLiteral("text")).toString().toStdString());
        const int textLeft = int(item.value(QStringLiteral("left")).toDouble());
        const int top = int(item.value(QStringLiteral("top")).toDouble()) + 1;
        const int bottom = int(item.value(QStringLiteral("bottom")).toDouble()) - 1;
        ASSERT_GT(textLeft, width / 4) << "the entry is centred";
        ASSERT_LT(bottom, shot.height());
        // The leftmost ink of the item's line: its marker.
        int ink = -1;
        for (int x = 0; x < textLeft && ink < 0; ++x)
            for (int y = std::max(0, top); y <= bottom && ink < 0; ++y)
                if (qGray(shot.pixel(x, y)) < 128)
                    ink = x;
        ASSERT_GE(ink, 0) << "the marker is drawn";
        EXPECT_LT(textLeft - ink, 48) << "the marker stands " << textLeft - ink << " px from its entry";
    }
}

// MOBI books whose cover is taller than the page (its image stands in a
// paragraph of its own below the cover's anchor): the book opens on the
// cover, whole in the first column, and the next page is the first page of
// text; a first page of the book's own that only shows the cover is not
// shown a second time; short chapters each start a page; a file that only
// shows a page-tall picture is one page, with no blank page before or
// after it.
TEST_F(ReadingView, AMobiBookOpensOnItsWholeCoverAndShowsItOnce)
{
    const QString mobi = mobiFixtures(QStringLiteral("covers"));
    ASSERT_FALSE(mobi.isEmpty());
    const struct {
        const char* file;
        const char* ownCover;  // the book's own page's copy of the cover
        QStringList pages;     // words of each page after the cover, in order ("": a picture)
    } books[] = {
        {"tall_cover.mobi", "img/00002",
         {QStringLiteral("Chapter one."), QStringLiteral("Chapter two."), QStringLiteral("Chapter three.")}},
        {"kf8_own_cover.mobi", "img/0004.png", {QStringLiteral("Opening"), QStringLiteral("Second part")}},
        {"kf8_plate.mobi", "img/0005.png", {QStringLiteral("Opening"), QString(), QStringLiteral("Second part")}},
    };
    for (const auto& book : books) {
        SCOPED_TRACE(book.file);
        auto r = open({{QStringLiteral("display mode"), 0}}, nullptr, mobi + u'/' + QLatin1String(book.file),
                      QStringLiteral("MOBI"));
        ASSERT_TRUE(r);
        ASSERT_TRUE(wftest::waitUntil([&] { return r->session->count(QStringLiteral("processover")) == 1; }, 30000));
        CWebView* view = r->view;
        EXPECT_EQ(qint64(r->doc->book->pageCount()), qint64(book.pages.size()) + 1);
        EXPECT_TRUE(showsPage(*r, 0));
        // Once the cover's picture is in, it stands in the first column of
        // the spread, at the page's full height.
        const QString coverPlace = QStringLiteral(
            "(function(){var fp=document.getElementById('wf_flipboxpage'), img=document.getElementById('bookcoverimg');"
            " if(!fp||!img||img.getAttribute('data-src')||/_wf_res_loading/.test(img.src)||!img.complete"
            "  ||!img.naturalHeight) return 'loading';"
            " var m=WF.book.m, f=m.fit||1, b=fp.getBoundingClientRect(), r=img.getBoundingClientRect();"
            " return (r.left-b.left < m.colW*f && r.height > 0.9*m.colH*f) ? 'first column'"
            "  : 'at '+(r.left-b.left)+' of '+(m.stride*f)+', '+r.height+' of '+(m.colH*f);})()");
        QString place;
        EXPECT_TRUE(wftest::waitUntil(
            [&] {
                place = app(view, coverPlace).toString();
                return place != QLatin1String("loading");
            },
            10000));
        EXPECT_EQ(place.toStdString(), "first column");
        // The cover shows once: no page of text shows its picture.
        EXPECT_EQ(app(view, QStringLiteral("document.querySelectorAll('.wf_bookpage img[src=\"%1\"],"
                                           " .wf_bookpage img[data-src=\"%1\"]').length")
                                .arg(QLatin1String(book.ownCover)))
                      .toInt(),
                  0);
        // Page after page, each chapter on its own.
        for (qsizetype k = 0; k < book.pages.size(); ++k) {
            view->goToNextPage();
            ASSERT_TRUE(showsPage(*r, k + 1)) << "page " << k + 1;
            const QString text =
                app(view, QStringLiteral("document.getElementById('wf_bp_%1').textContent").arg(k + 1)).toString();
            const int pictures =
                app(view, QStringLiteral("document.querySelectorAll('#wf_bp_%1 img').length").arg(k + 1)).toInt();
            if (book.pages[k].isEmpty()) {
                EXPECT_TRUE(text.trimmed().isEmpty() && pictures == 1) << text.toStdString() << " " << pictures;
            } else {
                EXPECT_TRUE(text.contains(book.pages[k])) << text.toStdString();
            }
            if (k + 1 < book.pages.size() && !book.pages[k + 1].isEmpty()) {
                EXPECT_FALSE(text.contains(book.pages[k + 1])) << text.toStdString();
            }
        }
    }
}

// The cover stands in the book's page with a placeholder (a spinner) until
// the first pages are cut; from then on only its own picture shows, never
// the spinner while that picture comes.
TEST_F(ReadingView, TheCoverNeverShowsThePlaceholderOnceThePagesShow)
{
    const QString mobi = mobiFixtures(QStringLiteral("covers"));
    ASSERT_FALSE(mobi.isEmpty());
    // Cut now, never the page an earlier test cached.
    const QString path = mobi + QStringLiteral("/tall_cover.mobi");
    BookPageCache::dropBookCacheForFingerprint(fingerprintOfFile(path));
    auto r = start({{QStringLiteral("display mode"), 0}}, nullptr, path, QStringLiteral("MOBI"));
    ASSERT_TRUE(r);
    // What the cover shows each time its picture is asked for (the page
    // scripts' world sees the page as they do).
    QWebEngineScript watch;
    watch.setName(QStringLiteral("test-cover-watch"));
    watch.setWorldId(QWebEngineScript::ApplicationWorld);
    watch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    watch.setSourceCode(QStringLiteral(
        "window.__coverShown = [];"
        "new MutationObserver(function () {"
        "  var img = document.getElementById('bookcoverimg');"
        "  if (img && !img.hasAttribute('data-src'))"
        "    window.__coverShown.push(img.currentSrc.split('/').pop() || '(nothing)');"
        "}).observe(document, {subtree: true, childList: true, attributes: true,"
        "                      attributeFilter: ['src', 'data-src']});"));
    r->view->bookPage()->scripts().insert(watch);
    ASSERT_TRUE(wftest::waitUntil([&] { return r->session->count(QStringLiteral("processover")) >= 1; }, 60000));
    CWebView* view = r->view;
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            return app(view, QStringLiteral("(function(){var i=document.getElementById('bookcoverimg');"
                                            "return !!i && i.complete && i.naturalHeight > 0;})()"))
                .toBool();
        },
        10000));
    const QStringList shown = app(view, QStringLiteral("window.__coverShown || null")).toStringList();
    ASSERT_FALSE(shown.isEmpty()) << "the watch came too late for the page";
    EXPECT_FALSE(shown.contains(QStringLiteral("_wf_res_loading.png"))) << shown.join(u' ').toStdString();
}

// A converter's FB2 book ends every section with an empty line: where a
// chapter's text (or a picture as tall as the page) fills its last page, the
// empty line no longer fits there, and must not make a page that shows
// nothing. Chapters of one more line each: some of them fill their page.
TEST_F(ReadingView, AnEmptyLineThatEndsAFullChapterMakesNoBlankPage)
{
    QImage tall(40, 3000, QImage::Format_RGB32);
    tall.fill(QColor(30, 90, 160));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && tall.save(&buffer, "PNG"));
    const int firstLines = 6;
    const int chapters = 56;
    QByteArray fb2 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
                     "xmlns:l=\"http://www.w3.org/1999/xlink\"><description><title-info><genre>prose</genre>"
                     "<author><first-name>Ann</first-name><last-name>Lee</last-name></author>"
                     "<book-title>Ends</book-title><lang>en</lang></title-info></description><body>";
    int lines = 0;
    for (int c = 0; c < chapters; ++c) {
        fb2 += "<section><title><p>Chapter " + QByteArray::number(c) + ".</p></title>";
        for (int l = 0; l < firstLines + c; ++l, ++lines)
            fb2 += "<p>Line " + QByteArray::number(c) + "." + QByteArray::number(l) + "</p>";
        fb2 += "<empty-line/></section>";
        if (c == 2)
            fb2 += "<section><image l:href=\"#plate.png\"/><empty-line/></section>";
    }
    fb2 += "</body><binary id=\"plate.png\" content-type=\"image/png\">" + png.toBase64() + "</binary></FictionBook>";
    const QString path = s_dir->filePath(QStringLiteral("empty_line_ends.fb2"));
    ASSERT_TRUE(writeFileAtomically(path, fb2));

    auto r = open({{QStringLiteral("display mode"), 0}}, nullptr, path, QStringLiteral("FB2"));
    ASSERT_TRUE(r);
    ASSERT_TRUE(wftest::waitUntil([&] { return r->session->count(QStringLiteral("processover")) == 1; }, 60000));
    CWebView* view = r->view;
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            return app(view, QStringLiteral("(function(){var i=document.querySelector('.wf_bookpage img[src]');"
                                            "return !!i&&i.complete;})()"))
                .toBool();
        },
        10000));
    // Some empty line was left at the end of a full page (else the book
    // missed what it tests).
    EXPECT_GT(app(view, QStringLiteral("document.querySelectorAll('.wf_bookpage .wf_blankend').length")).toInt(), 0);
    // Every page shows a line of text or the picture.
    EXPECT_EQ(app(view, QStringLiteral("Array.prototype.filter.call(document.querySelectorAll('.wf_bookpage'),"
                                       "function(p){var c=p.cloneNode(true),m=c.querySelector('.wf_pagemark');"
                                       "if(m)m.remove();return !/\\S/.test(c.textContent)&&!c.querySelector('img');})"
                                       ".map(function(p){return p.id;}).join(' ')"))
                  .toString()
                  .toStdString(),
              "");
    EXPECT_EQ(app(view, QStringLiteral("document.querySelectorAll('.wf_bookpage img').length")).toInt(), 1);
    // Each chapter starts a page, and no line is lost.
    for (int c = 0; c < chapters; ++c) {
        EXPECT_EQ(app(view, QStringLiteral("Array.prototype.filter.call(document.querySelectorAll('.wf_bookpage'),"
                                           "function(p){return p.textContent.trim().indexOf('Chapter %1.')===0;})"
                                           ".length")
                                .arg(c))
                      .toInt(),
                  1)
            << "chapter " << c;
    }
    EXPECT_EQ(app(view, QStringLiteral("Array.prototype.filter.call(document.querySelectorAll('.wf_bookpage p'),"
                                       "function(p){return /^Line /.test(p.textContent);}).length"))
                  .toInt(),
              lines);
    // The picture's page is followed by the next chapter.
    EXPECT_TRUE(app(view, QStringLiteral("(function(){var p=document.querySelector('.wf_bookpage img')"
                                         ".closest('.wf_bookpage');return p.nextElementSibling.textContent.trim()"
                                         ".indexOf('Chapter 3.')===0;})()"))
                    .toBool());
}

TEST_F(ReadingView, ABookWhosePagesCannotBeMeasuredStillShows)
{
    const QString trap = s_dir->filePath(QStringLiteral("layout_trap.epub"));
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_layout_trap_epub.py"), trap});
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
    auto r = open({{QStringLiteral("display mode"), 0}}, nullptr, trap);
    ASSERT_TRUE(r);
    ASSERT_TRUE(wftest::waitUntil([&] { return r->session->count(QStringLiteral("processover")) == 1; }, 30000));
    CWebView* view = r->view;
    // The measuring veil is gone and the book is laid out, one page per
    // file: nothing of its text is lost.
    EXPECT_FALSE(app(view, QStringLiteral("document.documentElement.classList.contains('wfl_measure')")).toBool());
    EXPECT_TRUE(app(view, QStringLiteral("document.documentElement.classList.contains('wfl_book')")).toBool());
    // No cover page (the book has no cover): one page for each of the
    // three files.
    EXPECT_EQ(r->doc->book->pageCount(), 3u);
    const QString text = app(view, QStringLiteral("document.getElementById('wf_bookbody').textContent + "
                                                  "document.getElementById('wf_flipboxpage').textContent"))
                             .toString();
    for (const QString& words : {QStringLiteral("Plain chapter 1, paragraph 11"),
                                 QStringLiteral("Plain chapter 2, line 79"),
                                 QStringLiteral("Plain chapter 3, paragraph 0")})
        EXPECT_TRUE(text.contains(words)) << words.toStdString();
    // Its pages turn (a page of a whole file runs over several screens).
    r->session->goToPage(2);
    EXPECT_TRUE(showsPage(*r, 2));
    view->goToPreviousPage();
    EXPECT_TRUE(showsPage(*r, 1));
}

// A page cached by an older version, with a blank cover page before the
// text, is not shown so: it is cut again, the text from page 0, the reader
// is on the text of the page read last, and the page is cached anew.
TEST_F(ReadingView, ACachedPageWithABlankCoverPageIsCutAgain)
{
    // Old page 1 runs over several screens now; old page 2 is the one read last.
    QByteArray long1;
    for (int i = 0; i < 120; ++i)
        long1 += "<p>A line of the first page, number " + QByteArray::number(i) + ".</p>";
    const QByteArray older =
        "<html><head></head><body><div id=\"wf_bookcover\" align=\"center\"><a name=\"cover\">&#160;</a>"
        "<img src=\"_wf_res_epub_cover.png\"/></div><div id=\"wf_bookbody\">"
        "<div id=\"wf_bp_1\" class=\"wf_bookpage\"><div class=\"wf_pagemark\"></div>" + long1 + "</div>"
        "<div id=\"wf_bp_2\" class=\"wf_bookpage\"><div class=\"wf_pagemark\"></div><p>Older two.</p></div>"
        "</div></body></html>";
    QString fingerprint;
    const QString path = s_dir->filePath(QStringLiteral("uncovered.epub"));
    auto r = startOnOlderCache(path, 2, older, &fingerprint);
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    // The text from page 0, no blank page before it.
    const qint64 count = qint64(r->doc->book->pageCount());
    EXPECT_GT(count, 3);
    EXPECT_GE(app(view, QStringLiteral("document.getElementById('wf_bp_0').textContent.indexOf('number 0.')")).toInt(), 0);
    EXPECT_FALSE(app(view, QStringLiteral("document.getElementById('wf_bookcover').parentNode === document.body"))
                     .toBool());
    // On the text of the page read last, wherever it is now.
    EXPECT_TRUE(showsPage(*r, count - 1)) << "on " << r->view->currentPageIndex() << " of " << count;
    EXPECT_GE(app(view, QStringLiteral("document.getElementById('wf_bp_%1').textContent.indexOf('Older two.')")
                            .arg(count - 1))
                  .toInt(),
              0);
    EXPECT_FALSE(app(view, QStringLiteral("!!document.getElementById('wf_reading_place')")).toBool());
    // Cached anew, as cut now.
    ASSERT_TRUE(wftest::waitUntil([&] { return r->session->cacheWriteFinished(); }, 20000));
    const QString again = AppFolders::bookInfoObject(QStringLiteral("BookCacheName"), fingerprint).toString();
    ASSERT_FALSE(again.isEmpty());
    EXPECT_TRUE(wftest::readFile(QDir(AppFolders::applicationCacheFolder()).filePath(again)).contains("id=\"wf_bp_0\""));
    BookPageCache::dropBookCacheForFingerprint(fingerprint);
}

// A page cached by an older version, cut with a page that shows nothing
// between pages of text (a file's anchor cut from the page-tall picture
// after it), is cut again: no page shows nothing, the reader is on the text
// of the page read last, and the page is cached anew, as cut now.
TEST_F(ReadingView, ACachedPageWithABlankPageBetweenIsCutAgain)
{
    const QByteArray older =
        "<html><head></head><body><div id=\"wf_bookbody\">"
        "<div id=\"wf_bp_0\" class=\"wf_bookpage\"><div class=\"wf_pagemark\"></div>"
        "<div id=\"bookbody_org\" class=\"wf_tail\"><div id=\"wf_bookcover\" data-wf-text-cover=\"1\">"
        "<a name=\"cover\"></a></div><p>Older zero.</p><div class=\"page-break-after-always\"></div></div></div>"
        "<div id=\"wf_bp_1\" class=\"wf_bookpage\"><div class=\"wf_pagemark\"></div>"
        "<div id=\"bookbody_org\" class=\"wf_tail wf_cont\"><a name=\"plate\">&#160;</a></div></div>"
        "<div id=\"wf_bp_2\" class=\"wf_bookpage\"><div class=\"wf_pagemark\"></div>"
        "<div id=\"bookbody_org\" class=\"wf_cont\"><p>Older two.</p><div class=\"page-break-after-always\"></div>"
        "<p>Older three.</p></div></div>"
        "</div></body></html>";
    QString fingerprint;
    const QString path = s_dir->filePath(QStringLiteral("blank_between.epub"));
    auto r = startOnOlderCache(path, 3, older, &fingerprint);
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    // Three pages of text, the anchor with the text after it.
    ASSERT_EQ(r->doc->book->pageCount(), 3u);
    EXPECT_EQ(app(view, QStringLiteral("document.getElementsByName('plate')[0].closest('.wf_bookpage').id")).toString(),
              QStringLiteral("wf_bp_1"));
    EXPECT_TRUE(showsPage(*r, 1)) << "on " << r->view->currentPageIndex();
    EXPECT_GE(app(view, QStringLiteral("document.getElementById('wf_bp_1').textContent.indexOf('Older two.')")).toInt(), 0);
    EXPECT_FALSE(app(view, QStringLiteral("!!document.getElementById('wf_reading_place')")).toBool());
    // Cached anew, as cut now; that page is not cut again. (The write
    // starts once the pages are cut: until then the older cache is there.)
    QByteArray recut;
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            const QString again = AppFolders::bookInfoObject(QStringLiteral("BookCacheName"), fingerprint).toString();
            if (!r->session->cacheWriteFinished() || again.isEmpty())
                return false;
            recut = wftest::readFile(QDir(AppFolders::applicationCacheFolder()).filePath(again));
            return recut.contains("wf_place");
        },
        30000));
    EXPECT_FALSE(recut.contains("id=\"wf_bp_3\""));
    r.reset();
    bool cachedAgain = false;
    auto second = open({{QStringLiteral("display mode"), 0}}, &cachedAgain, path);
    ASSERT_TRUE(second);
    EXPECT_TRUE(cachedAgain);
    EXPECT_EQ(second->session->count(QStringLiteral("processover")), 0);
    BookPageCache::dropBookCacheForFingerprint(fingerprint);
}

TEST_F(ReadingView, ALargeBookShowsItsFirstPagesAtOnceAndTheRestAsTheyAreMade)
{
    const QString path = convertedBook(s_dir->path());
    ASSERT_FALSE(path.isEmpty());
    for (int mode : {0, 1, 2}) {
        // Two pages side by side: a book read before whose cache was
        // dropped opens at the page read last as soon as that page is made,
        // and a page turned meanwhile is not undone once all are made.
        const bool reopened = mode == 2;
        wf::Defaults::standard().setInteger(QStringLiteral("COpenDocWithLocation"), reopened ? 1 : 0);
        QVariantMap prefs{{QStringLiteral("display mode"), mode}};
        if (reopened)
            prefs.insert(QStringLiteral("last path"), 50);
        auto r = start(prefs, nullptr, path);
        ASSERT_TRUE(r);
        RecordingSession& s = *r->session;
        CWebView* view = r->view;
        // The first page shows before the others are made: the page count
        // (and the search index, and the cache) wait for all of them.
        ASSERT_TRUE(wftest::waitUntil([&] { return s.count(QStringLiteral("scrollpage")) > 0; }, 60000));
        EXPECT_EQ(s.count(QStringLiteral("contentinit")), 0) << "mode " << mode;
        EXPECT_EQ(r->doc->book->pageCount(), 0u);
        EXPECT_TRUE(app(view, QStringLiteral("WF.book.paginating")).toBool()) << "mode " << mode;
        // Pages turn meanwhile, and moves to pages not made yet wait for
        // them: the last one asked for is where the book ends up.
        if (reopened) {
            ASSERT_TRUE(showsPage(*r, 50));
            view->goToNextPage();
            ASSERT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() > 50; }, 10000));
            const quint64 turned = view->currentPageIndex();
            ASSERT_TRUE(wftest::waitUntil([&] { return s.count(QStringLiteral("processover")) == 1; }, 60000));
            EXPECT_TRUE(showsPage(*r, qint64(turned)));
            wf::Defaults::standard().removeObjectForKey(QStringLiteral("COpenDocWithLocation"));
            ASSERT_TRUE(wftest::waitUntil([&] { return s.cacheWriteFinished(); }, 20000));
            BookPageCache::dropBookCacheForFingerprint(r->doc->fingerprint);
            continue;
        }
        // A book without a cover has no cover page: it starts on its
        // first page of text, page 0.
        const quint64 first = view->currentPageIndex();
        EXPECT_EQ(first, 0u);
        EXPECT_FALSE(app(view, QStringLiteral("document.getElementById('wf_bookcover').parentNode === document.body"))
                         .toBool());
        view->goToNextPage();
        view->goToNextPage();
        EXPECT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == first + 2; }, 10000))
            << "mode " << mode << " from " << first << " to " << view->currentPageIndex();
        if (mode == 0)
            view->goToDestination(CDestination(QStringLiteral("epubbook.xhtml#EPUBtextch038.xhtml")));
        else
            view->goToPageByIndex(100000);
        ASSERT_TRUE(wftest::waitUntil([&] { return s.count(QStringLiteral("processover")) == 1; }, 60000));
        const qint64 count = s.last(QStringLiteral("processover")).toLongLong();
        EXPECT_EQ(s.last(QStringLiteral("contentinit")).toLongLong(), count);
        EXPECT_GT(count, 100);
        const qint64 target = mode == 0 ? pageOfChapter(view, 38) : count - 1;
        ASSERT_GT(target, 2);
        EXPECT_TRUE(showsPage(*r, target)) << "mode " << mode;

        // Exact pages: numbered in order, nothing of the measuring left.
        EXPECT_EQ(app(view, QStringLiteral("(function(){var p=document.querySelectorAll('#wf_bookbody > .wf_bookpage,"
                                           " #wf_flipboxpage > .wf_bookpage');for(var i=0;i<p.length;i++)"
                                           "if(WF.dom.pageNumberOfId(p[i].id)<0)return -1;return p.length;})()"))
                      .toLongLong(),
                  count);
        EXPECT_FALSE(app(view, QStringLiteral("!!(document.getElementById('wf_measure')||"
                                              "document.getElementById('wf_pending'))"))
                         .toBool());
        // The whole book is on its pages, in order, the malformed chapter
        // too, and the web engine found nothing to complain of.
        EXPECT_EQ(app(view, QStringLiteral("document.getElementsByTagName('parsererror').length")).toInt(), 0);
        ASSERT_TRUE(wftest::waitUntil([&] { return r->doc->book->pageContents().size() == count - 1; }, 10000));
        ASSERT_FALSE(r->doc->book->firstPageText().isEmpty());
        const QString text = r->doc->book->firstPageText() + u' ' + r->doc->book->pageContents().join(u' ');
        qsizetype at = 0;
        for (int chapter = 1; chapter <= 40; ++chapter) {
            const qsizetype found = text.indexOf(QStringLiteral("End of chapter %1.").arg(chapter), at);
            ASSERT_GE(found, at) << "chapter " << chapter << ", mode " << mode;
            at = found;
        }
        EXPECT_TRUE(text.contains(QStringLiteral("Copyright \u00a9 <year> <name of author>.")));
        ASSERT_TRUE(wftest::waitUntil([&] { return s.cacheWriteFinished(); }, 20000));
        const QString name = AppFolders::bookInfoObject(QStringLiteral("BookCacheName"), r->doc->fingerprint).toString();
        ASSERT_FALSE(name.isEmpty());
        EXPECT_TRUE(name.endsWith(QLatin1String(".xhtml")));
        BookPageCache::dropBookCacheForFingerprint(r->doc->fingerprint);
    }
}
