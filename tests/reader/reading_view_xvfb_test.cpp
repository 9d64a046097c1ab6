// The reading view of a reflowable book, for real: an EPUB of many pages
// (tests/fixtures/make_reading_epub.py) loads through "opeb", the page
// scripts lay it out and report; pages turn by calls, keys and the wheel in
// every layout; the page cache is written and a second opening takes the
// laid-out page from it; the book's own scripts reach neither the bridge nor
// the outside. All of it in one process: each web view start costs seconds.
#include "reader/BookContentSession.h"
#include "formats/BookOpening.h"
#include "formats/BookPageCache.h"
#include "app/CTabDoc.h"
#include "reader/WebScriptCalls.h"
#include "formats/Fingerprint.h"
#include "formats/OPEBProtocol.h"
#include "formats/XMLBook.h"
#include "formats/epub/EPUBDocument.h"
#include "platform/AppFolders.h"
#include "platform/Defaults.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"
#include "support/TestSupport.h"
#include "support/WebBookFixture.h"
#include "support/WebScripts.h"
#include "platform/AtomicFile.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace wf;

namespace {

// The book document's part in the reading.
class ReadingBook : public wftest::TestWebBook {
public:
    ReadingBook() : TestWebBook(42, QStringLiteral("Reading Test")) {}
};
using ViewReading = wftest::WebReading<ReadingBook>;
using wftest::app;
using wftest::mainWorld;
using wftest::RecordingSession;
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

class ReadingView : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_xdg = new wftest::ScopedXdg();
        s_dir = new QTemporaryDir();
        s_epub = s_dir->filePath(QStringLiteral("reading.epub"));
        QProcess p;
        p.start(QStringLiteral("python3"),
                {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_reading_epub.py"), s_epub});
        s_madeBook = p.waitForFinished(60000) && p.exitCode() == 0 && QFile::exists(s_epub);
    }
    static void TearDownTestSuite()
    {
        BookContentSession::setURLOpener({});
        delete s_dir;
        delete s_xdg;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_madeBook);
        // No search engine (an earlier test of this program may have
        // registered the program's): the books keep their page texts.
        XMLBook::setSearchWorkerFactory(nullptr);
    }

    // Opens the fixture book (or another) with the preferences given, and waits for its pages.
    std::unique_ptr<ViewReading> open(const QVariantMap& prefs, bool* cached = nullptr, const QString& path = QString(),
                                  const QString& type = QStringLiteral("EPUB"))
    {
        auto r = start(prefs, cached, path, type);
        if (!r)
            return nullptr;
        const bool ready = wftest::waitUntil(
            [&] { return r->session->count(QStringLiteral("contentinit")) > 0 && r->doc->book->pageCount() > 1; },
            60000);
        if (!ready)
            return nullptr;
        return r;
    }

    // The same, without waiting: the book is on its way to the view.
    std::unique_ptr<ViewReading> start(const QVariantMap& prefs, bool* cached = nullptr, const QString& path = QString(),
                                   const QString& type = QStringLiteral("EPUB"))
    {
        auto r = std::make_unique<ViewReading>();
        r->doc = std::make_unique<ReadingBook>();
        r->doc->prefs = prefs;
        if (!r->doc->open(path.isEmpty() ? s_epub : path, type))
            return nullptr;
        if (cached)
            *cached = !r->doc->book->bookCache().isEmpty();
        r->show();
        return r;
    }

    // A converter's book of some chapters whose page an older version cached
    // as `older`, opened where the reader was last: on page 2. Waits until
    // the page is laid out.
    std::unique_ptr<ViewReading> startOnOlderCache(const QString& path, int chapters, const QByteArray& older,
                                               QString* fingerprint)
    {
        QProcess p;
        p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_converter_epubs.py"),
                                            QStringLiteral("--long"), path, QStringLiteral("--chapters"),
                                            QString::number(chapters)});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return nullptr;
        *fingerprint = fingerprintOfFile(path);
        const QString name = *fingerprint + QStringLiteral("-epubbook.xhtml");
        if (!writeFileAtomically(QDir(AppFolders::applicationCacheFolder()).filePath(name), older))
            return nullptr;
        AppFolders::setBookInfoObject(name, QStringLiteral("BookCacheName"), *fingerprint);

        wf::Defaults::standard().setInteger(QStringLiteral("COpenDocWithLocation"), 1);
        bool cached = false;
        auto r = start({{QStringLiteral("display mode"), 0}, {QStringLiteral("last path"), 2}}, &cached, path);
        const bool laidOut =
            r && cached
            && wftest::waitUntil([&] { return r->session->count(QStringLiteral("processover")) == 1; }, 30000);
        wf::Defaults::standard().removeObjectForKey(QStringLiteral("COpenDocWithLocation"));
        return laidOut ? std::move(r) : nullptr;
    }

    // The MOBI books of the fixture script, made in a folder of that name.
    static QString mobiFixtures(const QString& name)
    {
        const QString folder = s_dir->filePath(name);
        QDir().mkpath(folder);
        QProcess p;
        p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_mobi.py"), folder});
        return p.waitForFinished(60000) && p.exitCode() == 0 ? folder : QString();
    }

    static qint64 scriptPage(CWebView* view) { return app(view, QStringLiteral("WF.book.current")).toLongLong(); }

    // The view, the script and the layout agree that page p shows.
    static bool showsPage(ViewReading& r, qint64 p)
    {
        return wftest::waitUntil(
            [&] {
                if (qint64(r.view->currentPageIndex()) != p || scriptPage(r.view) != p)
                    return false;
                if (!isPagedDisplayMode(r.view->displayMode()))
                    return true;
                // The page is in the flip box, at the column shown.
                // (Page 0 is the cover block, or a page of text in a book
                // without a cover page.)
                return app(r.view, QStringLiteral("(function(){var el=document.getElementById('wf_bp_%1')||"
                                                  "(%1===0&&document.getElementById('wf_bookcover'));"
                                                  "return !!el && el.parentNode.id==='wf_flipboxpage';})()")
                                       .arg(p))
                    .toBool();
            },
            10000);
    }

    static wftest::ScopedXdg* s_xdg;
    static QTemporaryDir* s_dir;
    static QString s_epub;
    static bool s_madeBook;
};

wftest::ScopedXdg* ReadingView::s_xdg = nullptr;
QTemporaryDir* ReadingView::s_dir = nullptr;
QString ReadingView::s_epub;
bool ReadingView::s_madeBook = false;

} // namespace

// Each page of the shown spread fills exactly one column: no page runs on
// into a second screen. On failure, what the spread holds.
testing::AssertionResult spreadIsWhole(CWebView* view)
{
    const QString state =
        app(view, QStringLiteral("(function(){var b=WF.book; if(!b.win) return 'no spread';"
                                 " var ok=b.columns===b.win.end-b.win.start+1, cols=[];"
                                 " for(var i=b.win.start;i<=b.win.end;i++){ cols.push(i+':'+b.firstCol[i]+'-'+b.lastCol[i]);"
                                 "  if(b.firstCol[i]!==i-b.win.start||b.lastCol[i]!==b.firstCol[i]) ok=false; }"
                                 " return (ok?'whole ':'broken ')+cols.join(' ')+' columns '+b.columns+(ok?'':' first page ends: '+b.pages[b.win.start].outerHTML.slice(-300));})()"))
            .toString();
    if (state.startsWith(QLatin1String("whole")))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << state.toStdString();
}

TEST_F(ReadingView, PagesAreMadeTurnedAndKeptAcrossLayoutsThenCached)
{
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
                               .contains("data-wf-cut-key=\"2|1.1\"");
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

TEST_F(ReadingView, TheBridgeIsOutOfReachOfTheBookAndLinksOnlyOpenOnAClick)
{
    QList<QUrl> opened;
    BookContentSession::setURLOpener([&](const QUrl& url) { opened.append(url); });
    auto r = open({{QStringLiteral("display mode"), 1}});
    ASSERT_TRUE(r);
    CWebView* view = r->view;

    // The book's own script ran and found none of ours.
    EXPECT_EQ(mainWorld(view, QStringLiteral("window.__bookSawBridge")).toString(),
              QStringLiteral("undefined,undefined,undefined,undefined"));
    EXPECT_EQ(mainWorld(view, QStringLiteral("typeof console.webviewNotificationFromJS")).toString(),
              QStringLiteral("undefined"));
    EXPECT_EQ(mainWorld(view, QStringLiteral("typeof qt")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(app(view, QStringLiteral("typeof console.webviewNotificationFromJS")).toString(),
              QStringLiteral("function"));
    // What the book tries to send goes nowhere.
    mainWorld(view, QStringLiteral("try { console.webviewNotificationFromJS('linkaction', 'https://evil.example/'); }"
                                   " catch (e) {} try { qt.webChannelTransport.send('x'); } catch (e) {}"));
    QTest::qWait(300);
    EXPECT_EQ(r->session->count(QStringLiteral("linkaction")), 0);

    // A link clicked by the book's script is not followed.
    mainWorld(view, QStringLiteral("document.querySelector('[id$=lnk_web]').click();"
                                   "document.querySelector('[id$=lnk_script]').click();"));
    QTest::qWait(300);
    EXPECT_TRUE(opened.isEmpty());

    // The user's clicks: the web link opens outside; a local file and a
    // script link go nowhere; the book stays.
    const auto clickLink = [&](const QString& id) {
        app(view, QStringLiteral("document.querySelector('[id$=%1]').scrollIntoView({block:'center'})").arg(id));
        QTest::qWait(200);
        const QVariantList rect =
            app(view, QStringLiteral("(function(){var b=document.querySelector('[id$=%1]').getBoundingClientRect();"
                                     "return [b.left+b.width/2, b.top+b.height/2];})()")
                          .arg(id))
                .toList();
        ASSERT_EQ(rect.size(), 2);
        const QPoint at(int(rect[0].toDouble()), int(rect[1].toDouble()));
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(400);
    };
    const QUrl bookURL = view->bookPage()->url().adjusted(QUrl::RemoveFragment);
    clickLink(QStringLiteral("lnk_file"));
    clickLink(QStringLiteral("lnk_script"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(mainWorld(view, QStringLiteral("window.__wfLinkRan")).isNull());
    clickLink(QStringLiteral("lnk_web"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://example.com/page")));
    EXPECT_EQ(view->bookPage()->url().adjusted(QUrl::RemoveFragment), bookURL);

    // A link into the book goes to its target's page, and back returns.
    const qint64 before = qint64(view->currentPageIndex());
    clickLink(QStringLiteral("lnk_internal"));
    const qint64 target =
        app(view, QStringLiteral("(function(){var n=document.getElementById('OEBPSTextch5.xhtmlc5target')"
                                 "||document.querySelector('[id$=\"c5target\"]');"
                                 "while(n&&!(n.id&&n.id.indexOf('wf_bp_')===0))n=n.parentNode;"
                                 "return n?parseInt(n.id.slice(6),10):-1;})()"))
            .toLongLong();
    ASSERT_GT(target, before);
    EXPECT_TRUE(wftest::waitUntil([&] { return qint64(view->currentPageIndex()) == target; }, 10000));
    EXPECT_TRUE(wftest::waitUntil([&] { return view->canGoBack(); }, 5000));
    view->goBack();
    EXPECT_TRUE(wftest::waitUntil([&] { return qint64(view->currentPageIndex()) == before; }, 10000));
    // Go to Page is a move Back returns from (so is a link mark, which
    // goes to its page the same way).
    ASSERT_GT(qint64(r->doc->book->pageCount()), before + 3);
    r->session->goToPageByLabel(QString::number(before + 4));
    EXPECT_TRUE(wftest::waitUntil([&] { return qint64(view->currentPageIndex()) == before + 3; }, 10000));
    EXPECT_TRUE(wftest::waitUntil([&] { return view->canGoBack(); }, 5000));
    view->goBack();
    EXPECT_TRUE(wftest::waitUntil([&] { return qint64(view->currentPageIndex()) == before; }, 10000));
    EXPECT_TRUE(wftest::waitUntil([&] { return view->canGoForward(); }, 5000));
    // Moves within the page never start the page scripts again.
    QTest::qWait(300);
    EXPECT_EQ(r->session->count(QStringLiteral("contentinit")), 1);

    // The page's menu keeps to the book: back and forward, no source, no saving.
    QTest::mouseClick(view->focusProxy(), Qt::RightButton, Qt::NoModifier, QPoint(300, 300));
    QMenu* menu = nullptr;
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            for (QMenu* m : view->findChildren<QMenu*>())
                if (m->isVisible())
                    menu = m;
            return menu != nullptr;
        },
        5000));
    QStringList items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            items << a->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("Back"), QStringLiteral("Forward")}));
    menu->close();
    BookContentSession::setURLOpener({});
}

// A book laid out at one size stays whole when the screen shrinks (a tab
// bar appears above it, the window narrows); two pages side by side are two
// consecutive pages, and a page turn moves by the spread.
TEST_F(ReadingView, PagesStayWholeWhenTheScreenShrinksAndSpreadsHoldTwoPages)
{
    auto r = open({{QStringLiteral("display mode"), 0}});
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    // Laid out now, or taken from the cache an earlier test wrote.
    ASSERT_TRUE(wftest::waitUntil([&] { return app(view, QStringLiteral("WF.book.paginating")).toBool() == false; },
                                  30000));
    const qint64 count = qint64(r->doc->book->pageCount());
    // Every page fits the column it was cut for.
    for (qint64 p = 1; p < count; ++p) {
        r->session->goToPage(p);
        ASSERT_TRUE(showsPage(*r, p));
        EXPECT_TRUE(spreadIsWhole(view)) << "page " << p;
    }
    r->session->goToPage(4);
    ASSERT_TRUE(showsPage(*r, 4));
    EXPECT_TRUE(spreadIsWhole(view));

    // The tab bar of a second tab takes the top of the content area; then a
    // narrower window.
    for (const QSize size : {QSize(1000, 668), QSize(760, 640), QSize(1000, 700)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        r->controller->resize(size);
        QTest::qWait(600);
        ASSERT_TRUE(showsPage(*r, 4));
        EXPECT_TRUE(spreadIsWhole(view));
        // One press, one page: no second screen of a line or two.
        view->goToNextPage();
        EXPECT_TRUE(showsPage(*r, 5));
        EXPECT_TRUE(spreadIsWhole(view));
        view->goToPreviousPage();
        EXPECT_TRUE(showsPage(*r, 4));
        // The page is drawn inside the view.
        const QVariantList box =
            app(view, QStringLiteral("(function(){var b=document.getElementById('wf_flipbox').getBoundingClientRect();"
                                     "return [b.left,b.top,b.right,b.bottom,innerWidth,innerHeight];})()"))
                .toList();
        ASSERT_EQ(box.size(), 6);
        EXPECT_GE(box[0].toDouble(), 0);
        EXPECT_GE(box[1].toDouble(), 0);
        EXPECT_LE(box[2].toDouble(), box[4].toDouble() + 0.5);
        EXPECT_LE(box[3].toDouble(), box[5].toDouble() + 0.5);
    }

    // Two pages side by side: the spread and its turns, as a table.
    // Pages cut for one column are cut again for two.
    view->setDisplayMode(2);
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            return app(view, QStringLiteral("WF.book.ready && !WF.book.paginating && WF.book.m.cols === 2"
                                            " && document.documentElement.getAttribute('data-wf-cut-key')"
                                            ".indexOf('2|') === 0"))
                .toBool();
        },
        60000));
    const qint64 spreadCount = app(view, QStringLiteral("WF.book.pages.length")).toLongLong();
    EXPECT_GT(spreadCount, count);
    EXPECT_TRUE(wftest::waitUntil([&] { return qint64(r->doc->book->pageCount()) == spreadCount; }, 10000));
    const auto window = [&] {
        const QVariantList w =
            app(view, QStringLiteral("WF.book.win ? [WF.book.win.start, WF.book.win.end] : []")).toList();
        return w.size() == 2 ? std::pair<qint64, qint64>(w[0].toLongLong(), w[1].toLongLong())
                             : std::pair<qint64, qint64>(-1, -1);
    };
    const qint64 lastLeft = (spreadCount - 1) / 2 * 2;
    enum Step { Go, Next, Previous };
    const struct {
        Step step;
        qint64 arg;
        qint64 current, start, end;
    } steps[] = {
        {Go, 3, 2, 2, 3},          // a page shows in its spread, led by its left page
        {Next, 0, 4, 4, 5},        // a turn moves by the spread
        {Next, 0, 6, 6, 7},
        {Previous, 0, 4, 4, 5},
        {Previous, 0, 2, 2, 3},
        {Go, 5, 4, 4, 5},
        {Go, 0, 0, 0, 1},          // the cover beside the first page
        {Next, 0, 2, 2, 3},
        // The last spread: the last page, alone when it is a left page.
        {Go, spreadCount - 1, lastLeft, lastLeft, spreadCount - 1},
        {Next, 0, lastLeft, lastLeft, spreadCount - 1},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(testing::Message() << "step " << int(st.step) << " " << st.arg);
        if (st.step == Go)
            r->session->goToPage(st.arg);
        else if (st.step == Next)
            view->goToNextPage();
        else
            view->goToPreviousPage();
        EXPECT_TRUE(showsPage(*r, st.current));
        EXPECT_EQ(window(), std::make_pair(st.start, st.end));
        EXPECT_TRUE(spreadIsWhole(view));
    }
    view->setDisplayMode(0);
}

// A book that asks a listener of ours for a picture, a style sheet, a frame
// and a script (in its markup and from its own script) gets none of them:
// the listener hears nothing, each request was refused on its way out, and
// the book's script reached neither a local file nor the bridge.
TEST_F(ReadingView, ABookPageReachesNothingOutsideTheBook)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int heard = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            ++heard;
            socket->close();
            socket->deleteLater();
        }
    });
    const QString path = s_dir->filePath(QStringLiteral("outside.epub"));
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_outside_requests_epub.py"),
                                        path, QString::number(listener.serverPort())});
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);

    QList<QUrl> opened;
    BookContentSession::setURLOpener([&](const QUrl& url) { opened.append(url); });
    auto r = start({{QStringLiteral("display mode"), 1}}, nullptr, path);
    ASSERT_TRUE(r);
    ASSERT_TRUE(wftest::waitUntil([&] { return r->session->count(QStringLiteral("contentinit")) > 0; }, 60000));
    auto* guard = r->view->bookPage()->profile()->findChild<BookRequestInterceptor*>();
    ASSERT_TRUE(guard);
    // (The frames never get as far: the page refuses to navigate them.)
    const QStringList asked{QStringLiteral("/picture.png"),      QStringLiteral("/picture-style.png"),
                            QStringLiteral("/sheet.css"),        QStringLiteral("/script.js"),
                            QStringLiteral("/picture-made.png"), QStringLiteral("/sheet-made.css"),
                            QStringLiteral("/script-made.js"),   QStringLiteral("/fetch")};
    const auto refusedPaths = [&] {
        QSet<QString> paths;
        for (const QUrl& url : guard->refusedRequests())
            if (url.host() == QLatin1String("127.0.0.1"))
                paths.insert(url.path());
        return paths;
    };
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            const QSet<QString> paths = refusedPaths();
            return std::all_of(asked.begin(), asked.end(), [&](const QString& a) { return paths.contains(a); });
        },
        15000))
        << "refused: " << QStringList(refusedPaths().values()).join(' ').toStdString();
    // The book's script has had its answers.
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            return mainWorld(r->view, QStringLiteral("window.__outside && window.__outside.fetched")).toString()
                != QLatin1String("no");
        },
        10000));
    QTest::qWait(500);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(mainWorld(r->view, QStringLiteral("window.__outside.fetched")).toString(), QStringLiteral("refused"));
    EXPECT_NE(mainWorld(r->view, QStringLiteral("window.__outside.local")).toString(), QStringLiteral("read"));
    EXPECT_EQ(mainWorld(r->view, QStringLiteral("window.__outside.bridge")).toString(),
              QStringLiteral("undefined,undefined,undefined"));
    EXPECT_EQ(r->session->count(QStringLiteral("linkaction")), 0);
    EXPECT_TRUE(opened.isEmpty());
    // The book itself still reads: its own pages came through the content scheme.
    EXPECT_EQ(r->view->bookPage()->url().scheme(), QStringLiteral("opeb"));
    EXPECT_GT(r->doc->book->pageCount(), 1u);
    BookContentSession::setURLOpener({});
}

// The rule itself: the book's schemes and inline data only.
TEST(BookRequests, OnlyTheBooksOwnSchemesAndInlineDataGoThrough)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"opeb://fp/OEBPS/Text/ch1.xhtml", true},
        {"itss://fp/topic.htm", true},
        {"OPEB://fp/a.css", true},
        {"data:image/png;base64,iVBORw0KGgo=", true},
        {"about:blank", true},
        {"about:srcdoc", false},
        {"http://127.0.0.1:9/x.png", false},
        {"https://example.com/", false},
        {"file:///etc/passwd", false},
        {"blob:opeb://fp/1234", false},
        {"ws://127.0.0.1:9/", false},
        {"ftp://example.com/", false},
        {"javascript:alert(1)", false},
        {"chrome://settings", false},
        {"qrc:/scripts/wf-bridge.js", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BookRequestInterceptor::allowsRequest(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
}

TEST_F(ReadingView, SearchHitsAndTextSettingsApplyToTheShownBook)
{
    auto r = open({{QStringLiteral("display mode"), 0}});
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    const auto marks = [&](qint64 page) {
        return app(view, QStringLiteral("document.getElementById('wf_bp_%1').querySelectorAll('span.wf_search_hl').length")
                             .arg(page))
            .toInt();
    };
    // A hit from the search list: its page shows with its words marked, the
    // current one apart; stepping moves between them.
    auto hit = CDocSelection::initWithPageIdx(12, QStringLiteral("lantern"),
                                              QStringList{QStringLiteral("lantern"), QStringLiteral("orchard")}, 1.0f);
    view->goToDestination(CDestination(hit));
    EXPECT_TRUE(showsPage(*r, 12));
    const int words =
        app(view, QStringLiteral("(document.getElementById('wf_bp_12').textContent.match(/lantern|orchard/gi)||[]).length"))
            .toInt();
    ASSERT_GT(words, 0);
    EXPECT_TRUE(wftest::waitUntil([&] { return marks(12) == words; }, 5000));
    EXPECT_EQ(app(view, QStringLiteral("document.querySelectorAll('span.wf_search_current').length")).toInt(), 1);
    EXPECT_EQ(app(view, QStringLiteral("document.querySelector('span.wf_search_current').textContent.toLowerCase()"))
                  .toString(),
              QStringLiteral("lantern"));
    const auto currentMark = [&] {
        return app(view, QStringLiteral("Array.prototype.indexOf.call(document.querySelectorAll("
                                        "'#wf_bp_12 span.wf_search_hl'), document.querySelector('span.wf_search_current'))"))
            .toInt();
    };
    const int before = currentMark();
    if (before + 1 < words) {
        qint64 shown = -2;
        view->selectNext(-1, QStringLiteral("lantern"), QStringLiteral("lantern^^orchard"), 12,
                         [&](qint64 page) { shown = page; });
        ASSERT_TRUE(wftest::waitUntil([&] { return shown != -2; }, 5000));
        EXPECT_EQ(shown, 12);
        EXPECT_EQ(currentMark(), before + 1);
    }
    EXPECT_TRUE(showsPage(*r, 12));
    view->clearHighlighted();
    EXPECT_TRUE(wftest::waitUntil([&] { return marks(12) == 0; }, 5000));
    // The text around the first word of a hit, from the page texts.
    const QString context = view->getContextStringFromWords(12, {QStringLiteral("lantern")});
    EXPECT_TRUE(context.contains(QStringLiteral("lantern"), Qt::CaseInsensitive));
    EXPECT_LE(context.size(), 40 + 7 + 160);

    // Line height, font and margin reach the page; the pages are cut again
    // for them, and the text read stays in sight.
    const QString readWords =
        app(view, QStringLiteral("WF.book.pages[12].textContent.replace(/\\s+/g,' ').trim().slice(0, 12)")).toString();
    r->session->setTextLineHeight(16);
    r->session->selectTextFontIndex(1);
    r->session->setPageMargin(120);
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            return app(view, QStringLiteral("document.documentElement.classList.contains('wfl_lh') && "
                                            "document.documentElement.classList.contains('wfl_font') && "
                                            "WF.settings.margin === 120"))
                .toBool();
        },
        5000));
    EXPECT_EQ(r->doc->prefs.value(QStringLiteral("TextLineHeight")).toInt(), 16);
    EXPECT_EQ(r->doc->prefs.value(QStringLiteral("PageMargin")).toInt(), 120);
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            return app(view, QStringLiteral("WF.book.ready && !WF.book.paginating && "
                                            "document.documentElement.getAttribute('data-wf-cut-key') === WF.cutKey()"))
                .toBool();
        },
        60000));
    const qint64 place = qint64(view->currentPageIndex());
    EXPECT_TRUE(showsPage(*r, place));
    EXPECT_TRUE(app(view, QStringLiteral("(WF.book.pages[%1].textContent+' '+(WF.book.pages[%2]||{textContent:''})"
                                         ".textContent).replace(/\\s+/g,' ').indexOf(%3)>=0")
                              .arg(place)
                              .arg(place + 1)
                              .arg(QStringLiteral("'") + readWords + QStringLiteral("'")))
                    .toBool())
        << readWords.toStdString();
    // A colour mode, and no call at all for the mode already set.
    view->setPageColorMode(3);
    EXPECT_TRUE(wftest::waitUntil(
        [&] { return app(view, QStringLiteral("document.documentElement.classList.contains('wfl_color3')")).toBool(); },
        5000));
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

TEST_F(ReadingView, PageArithmeticBeforeThePagesExistStaysInRange)
{
    DocContentsViewController controller(nullptr, BookViewKind::Web);
    CWebView* view = controller.webView();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->canGoToNextPage());
    EXPECT_FALSE(view->canGoToPreviousPage());
    view->goToLastPage();
    view->goToNextPage();
    view->goToPageByIndex(5);
    EXPECT_EQ(view->currentPageIndex(), 0u);

    // A book whose pages are not made yet: the page asked for waits.
    ReadingBook doc;
    ASSERT_TRUE(doc.open(s_epub));
    EXPECT_EQ(doc.book->pageCount(), 0u);
    BookContentSession session(&doc);
    session.setContentController(&controller);
    session.goToPage(4);
    EXPECT_EQ(session.pageToGo(), 4);
    session.goToPage(std::numeric_limits<qint64>::max());
    EXPECT_EQ(session.pageToGo(), -1);
    EXPECT_FALSE(view->canGoToNextPage());

    // The fixture book shown, before its page scripts have said anything:
    // the view holds the book and no page count yet. No step may go past
    // the end, whatever the page index says.
    for (qint64 mode : {0, 1}) {
        ViewReading r;
        r.doc = std::make_unique<ReadingBook>();
        r.doc->prefs = {{QStringLiteral("display mode"), mode}};
        ASSERT_TRUE(r.doc->open(s_epub));
        r.show();
        CWebView* shown = r.view;
        // The event loop has not turned since: nothing of the page has run.
        ASSERT_EQ(r.session->count(QStringLiteral("contentinit")), 0);
        ASSERT_EQ(shown->book(), r.doc->book.get());
        ASSERT_EQ(shown->pageCount(), 0u);
        ASSERT_EQ(shown->displayMode(), mode);
        for (quint64 index : {quint64(0), quint64(3)}) {
            shown->setCurrentPageIndex(index);
            EXPECT_FALSE(shown->canGoToNextPage()) << "page " << index;
            EXPECT_FALSE(shown->canGoToRealNextPage()) << "page " << index;
        }
        shown->setCurrentPageIndex(0);
        EXPECT_FALSE(shown->canGoToPreviousPage());
        EXPECT_FALSE(shown->canGoToRealPreviousPage());
        shown->goToLastPage();
        shown->goToNextPage();
        shown->goToRealNextPage();
        shown->goToPageByIndex(5);
        EXPECT_EQ(shown->currentPageIndex(), 0u);
        // The page asked for now is gone to once the pages exist.
        r.session->goToPage(4);
        EXPECT_EQ(r.session->pageToGo(), 4);
        ASSERT_TRUE(wftest::waitUntil([&] { return r.session->count(QStringLiteral("contentinit")) > 0; }, 60000));
        EXPECT_TRUE(showsPage(r, 4)) << "mode " << mode;
    }
}

TEST_F(ReadingView, SidebarKeepsItsWidthAndVisibilityPerBook)
{
    const auto make = [](ReadingBook& doc) {
        auto c = std::make_unique<DocContentsViewController>(&doc, BookViewKind::Web);
        c->resize(1000, 700);
        c->show();
        QTest::qWait(50);
        return c;
    };
    {
        // No width stored, or one under the minimum: the minimum.
        ReadingBook doc;
        doc.prefs = {{QStringLiteral("Sidebar Width"), 150.0}};
        auto c = make(doc);
        EXPECT_TRUE(c->isSidebarShown());
        EXPECT_EQ(c->sidebarPane()->width(), DocContentsViewController::kMinSidebarWidth);
        // The five groups are icons named by their tool tips: no label cut short.
        const QStringList names{QStringLiteral("Contents"), QStringLiteral("Annotations"),
                                QStringLiteral("Search Results"), QStringLiteral("Bookmarks"),
                                QStringLiteral("Page Thumbnails")};
        ASSERT_EQ(c->tabView()->count(), 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(c->tabView()->tabText(i).isEmpty()) << i;
            EXPECT_FALSE(c->tabView()->tabIcon(i).pixmap(16, 16).isNull()) << i;
            EXPECT_EQ(c->tabView()->tabToolTip(i), names[i]);
            EXPECT_LE(c->tabView()->tabBar()->tabRect(i).right(), c->sidebarPane()->width()) << i;
            // Lists with nothing behind them yet are not shown; a web
            // book lists its annotations.
            EXPECT_EQ(c->tabView()->isTabVisible(i), i == 0 || i == 1 || i == 2) << i;
        }
        // The page label waits for the page count.
        EXPECT_EQ(c->getBookPageLabel(), QStringLiteral("Loading Document ..."));
        // A layout tag outside 100-103 changes nothing.
        c->changeLayoutByTag(104);
        EXPECT_EQ(c->webView()->displayMode(), 1);
        c->changeLayoutByTag(102);
        EXPECT_EQ(c->webView()->displayMode(), 2);
        // The plain toolbar button offers the four layouts.
        QWidget button;
        c->layoutBookPage(&button);
        QMenu* menu = c->findChild<QMenu*>();
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->actions().size(), 4);
        menu->actions().at(3)->trigger();
        EXPECT_EQ(c->webView()->displayMode(), 3);
        menu->close();
        // Annotation tools: a web book takes none yet, so the view stays in
        // text selection; a tag of 0 or less switches annotating off.
        c->changeNotationToolWithTag(106);
        EXPECT_EQ(c->webView()->toolMode(), 2);
        EXPECT_EQ(c->webView()->annotationMode(), 0);
        c->changeNotationToolWithTag(-3);
        EXPECT_EQ(c->webView()->toolMode(), 2);
        EXPECT_EQ(c->webView()->annotationMode(), 0);
    }
    {
        ReadingBook doc;
        doc.prefs = {{QStringLiteral("Sidebar Width"), 320.0}};
        auto c = make(doc);
        EXPECT_EQ(c->sidebarPane()->width(), 320);
        // Hidden: the width is kept, and the state saved.
        doc.setIsSideBarHidden(true);
        c->toggleDocSidebarShowing(false);
        EXPECT_FALSE(c->isSidebarShown());
        c->saveDocSidebarSettings();
        EXPECT_EQ(doc.prefs.value(QStringLiteral("Sidebar Width")).toInt(), 320);
        EXPECT_TRUE(doc.prefs.value(QStringLiteral("Sidebar Hidden")).toBool());
        doc.setIsSideBarHidden(false);
        c->toggleDocSidebarShowing(false);
        EXPECT_TRUE(c->isSidebarShown());
        EXPECT_EQ(c->sidebarPane()->width(), 320);
        // Selecting the group already selected does nothing.
        c->selectTabViewGroupItem(2);
        EXPECT_EQ(c->currentSideView(), c->searchView());
        EXPECT_EQ(doc.property("sidebarTabGroup").toInt(), 2);
    }
    {
        // A hidden sidebar stays hidden on opening; the user default hides every book's.
        ReadingBook doc;
        doc.prefs = {{QStringLiteral("Sidebar Hidden"), true}};
        auto c = make(doc);
        EXPECT_FALSE(c->isSidebarShown());
        wf::Defaults::standard().setBool(QStringLiteral("CDocHideSidebar"), true);
        ReadingBook other;
        auto d = make(other);
        EXPECT_FALSE(d->isSidebarShown());
        EXPECT_TRUE(other.isSideBarHidden());
        wf::Defaults::standard().removeObjectForKey(QStringLiteral("CDocHideSidebar"));
    }
}

TEST(SearchContext, TheTextAroundTheFirstWordFound)
{
    const QString text = QString(150, u'a') + QStringLiteral(" River ") + QString(200, u'b');
    const QString around = CWebView::contextString(text, {QStringLiteral("nowhere"), QStringLiteral("river")});
    // Less before the word than after: the results list shows the first lines.
    EXPECT_EQ(around.size(), 40 + 5 + 160);
    EXPECT_TRUE(around.startsWith(QString(39, u'a') + QStringLiteral(" River")));
    EXPECT_EQ(CWebView::contextString(QStringLiteral("short river text"), {QStringLiteral("river")}),
              QStringLiteral("short river text"));
    EXPECT_TRUE(CWebView::contextString(text, {QStringLiteral("absent")}).isNull());
    EXPECT_TRUE(CWebView::contextString(text, {}).isNull());
}

TEST_F(ReadingView, ContinuousLayoutsReportThePageAskedForAndTheLastPage)
{
    auto r = open({{QStringLiteral("display mode"), 1}});
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    qint64 count = qint64(r->doc->book->pageCount());
    ASSERT_GT(count, 8);
    // Page p shows, and is still the page reported once the scrolling the
    // move caused has been seen by the page scripts.
    const auto staysAt = [&](qint64 p) {
        if (!showsPage(*r, p))
            return false;
        QTest::qWait(400);
        return qint64(view->currentPageIndex()) == p && scriptPage(view) == p;
    };

    for (int mode : {1, 3}) {
        view->setDisplayMode(mode);
        // Two pages side by side are cut anew to the half width: the pages
        // to step through are those of the new cut.
        ASSERT_TRUE(wftest::waitUntil([&] {
            return app(view, QStringLiteral("WF.settings.mode")).toLongLong() == mode
                   && !app(view, QStringLiteral("!!WF.book.paginating")).toBool()
                   && app(view, QStringLiteral("WF.book.pages.length")).toLongLong()
                          == qint64(r->doc->book->pageCount());
        }, 30000)) << "mode " << mode;
        count = qint64(r->doc->book->pageCount());
        ASSERT_GT(count, 8);
        // The last page is shorter than the screen and cannot reach its top:
        // it is the page all the same, and there is no next one.
        r->session->goToPage(count - 1);
        EXPECT_TRUE(staysAt(count - 1)) << "mode " << mode;
        EXPECT_FALSE(view->canGoToNextPage()) << "mode " << mode;
        r->session->saveBookPreferences();
        EXPECT_EQ(r->doc->prefs.value(QStringLiteral("last path")).toLongLong(), count - 1) << "mode " << mode;

        // Steps move one page at a time, also from a right-hand page of two
        // side by side.
        r->session->goToPage(4);
        EXPECT_TRUE(staysAt(4)) << "mode " << mode;
        view->goToPreviousPage();
        EXPECT_TRUE(staysAt(3)) << "mode " << mode;
        view->goToPreviousPage();
        EXPECT_TRUE(staysAt(2)) << "mode " << mode;
        view->goToNextPage();
        EXPECT_TRUE(staysAt(3)) << "mode " << mode;

        // The reader's own scrolling: the end of the book shows the last page;
        // elsewhere the page at the top counts.
        app(view, QStringLiteral("window.scrollTo(0, document.documentElement.scrollHeight)"));
        EXPECT_TRUE(wftest::waitUntil([&] { return qint64(view->currentPageIndex()) == count - 1; }, 5000))
            << "mode " << mode;
        app(view, QStringLiteral("window.scrollTo(0, document.getElementById('wf_bp_5').getBoundingClientRect().top"
                                 " + window.pageYOffset - 10)"));
        EXPECT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == 5; }, 5000)) << "mode " << mode;
    }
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

TEST_F(ReadingView, TheContentsFollowThePageWhenARowOpens)
{
    auto r = open({{QStringLiteral("display mode"), 1}});
    ASSERT_TRUE(r);
    ASSERT_TRUE(wftest::waitUntil([&] { return r->doc->book->pageContents().size() > 1; }, 10000));
    auto* toc = qobject_cast<QTreeView*>(r->controller->tocView());
    ASSERT_TRUE(toc && toc->model());
    const QModelIndex top = toc->model()->index(0, 0);
    ASSERT_GT(toc->model()->rowCount(top), 4);
    const auto selected = [&] {
        const QModelIndexList rows = toc->selectionModel()->selectedRows();
        return rows.isEmpty() ? QString() : rows.first().data().toString();
    };
    // The chapters are hidden: the page's row is their parent's.
    toc->collapse(top);
    r->session->goToPage(8);
    ASSERT_TRUE(showsPage(*r, 8));
    EXPECT_TRUE(wftest::waitUntil([&] { return selected() == top.data().toString(); }, 5000));
    // Opening the parent selects the page's chapter, and the page stays.
    toc->expand(top);
    EXPECT_TRUE(selected().startsWith(QStringLiteral("Chapter"))) << selected().toStdString();
    const QString chapter = selected();
    QTest::qWait(300);
    EXPECT_EQ(r->view->currentPageIndex(), 8u);
    EXPECT_EQ(selected(), chapter);
}

TEST_F(ReadingView, PinchesAndNoteCommandsReachTheShownBook)
{
    auto r = open({{QStringLiteral("display mode"), 0}});
    ASSERT_TRUE(r);
    CWebView* view = r->view;
    QWidget* proxy = view->focusProxy();
    ASSERT_TRUE(proxy);
    r->session->goToPage(3);
    ASSERT_TRUE(showsPage(*r, 3));

    // A pinch changes the text size by its magnification; the page itself
    // is never zoomed.
    view->setScaleFactor(1.0);
    const auto pinch = [&](Qt::NativeGestureType type, double value) {
        const QPointF at(300, 300);
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, at, at, proxy->mapToGlobal(at),
                              value, QPointF(), 1);
        QApplication::sendEvent(proxy, &e);
    };
    pinch(Qt::BeginNativeGesture, 0);
    pinch(Qt::ZoomNativeGesture, 0.25);
    pinch(Qt::ZoomNativeGesture, 0.2);
    pinch(Qt::SmartZoomNativeGesture, 1);
    pinch(Qt::EndNativeGesture, 0);
    EXPECT_NEAR(view->scaleFactor(), 1.25 * 1.2, 1e-9);
    EXPECT_NEAR(r->doc->prefs.value(QStringLiteral("ZoomFactor")).toDouble(), 1.5, 1e-6);
    EXPECT_TRUE(wftest::waitUntil(
        [&] { return app(view, QStringLiteral("WF.settings.scale")).toDouble() > 1.49; }, 5000));
    QTest::qWait(300);
    EXPECT_DOUBLE_EQ(view->bookPage()->zoomFactor(), 1.0);
    EXPECT_DOUBLE_EQ(app(view, QStringLiteral("window.visualViewport.scale")).toDouble(), 1.0);
    // The larger text is cut into pages again; the reader stays at its place.
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return app(view, QStringLiteral("WF.book.ready && !WF.book.paginating")).toBool(); }, 60000));
    const qint64 shown = qint64(view->currentPageIndex());
    EXPECT_GE(shown, 1);
    EXPECT_TRUE(showsPage(*r, shown));

    // The note commands reach the view: with no tool and no annotation no
    // menu item is on and a colour changes nothing; a colour button marks
    // the selection (which goes) on the page shown.
    DocContentsViewController* c = r->controller.get();
    for (int tag : {1, 3, 11, 20}) {
        QAction a;
        a.setData(tag);
        EXPECT_FALSE(c->validateNoteLineMenuItem(&a)) << tag;
        EXPECT_FALSE(c->validateNoteColorMenuItem(&a)) << tag;
    }
    const QColor before = view->notationColor();
    c->changeNotationWithColorTag(3);
    EXPECT_EQ(view->notationColor(), before);
    app(view, QStringLiteral("(function(){var r=document.createRange();"
                             "r.selectNodeContents(document.querySelector('#wf_flipboxpage p'));"
                             "var s=getSelection();s.removeAllRanges();s.addRange(r);})()"));
    ASSERT_TRUE(wftest::waitUntil([&] { return view->hasTextSelection(); }, 5000));
    QAction yellow;
    yellow.setData(103);
    c->createHighlightNoteFromContext(&yellow);
    EXPECT_TRUE(wftest::waitUntil([&] { return !view->hasTextSelection(); }, 5000));
    EXPECT_TRUE(wftest::waitUntil(
        [&] { return app(view, QStringLiteral("document.querySelectorAll('span.wf_mark[data-pos]').length")).toInt() > 0; },
        5000));
    EXPECT_EQ(view->annotationCount(), 1);
    EXPECT_TRUE(showsPage(*r, shown));
}

namespace {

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

TEST(TopicPageScripts, SearchHitsAreMarkedAndSteppedThroughInATopic)
{
    // The scripts of a topic page (a CHM book shown file by file), loaded
    // as the book document loads them, on a plain page.
    QWebEngineView view;
    view.resize(800, 400);
    view.show();
    QWebEnginePage& page = *view.page();
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    QString topic = QStringLiteral("<html><body><h1>Harbour</h1>");
    for (int i = 0; i < 40; ++i)
        topic += QStringLiteral("<p>Line %1 of the topic about the harbour and its lantern.</p>").arg(i);
    topic += QStringLiteral("<p id='last'>The last lantern of the harbour.</p></body></html>");
    page.setHtml(topic, QUrl(QStringLiteral("about:blank")));
    ASSERT_TRUE(wftest::waitUntil([&] { return loaded; }, 20000));
    const auto run = [&](const QString& script) {
        return wftest::runScript(&page, script, QWebEngineScript::ApplicationWorld);
    };
    for (const QString& name : BookContentSession::chmScriptNames(true)) {
        const QString text = BookContentSession::javascriptFileText(name);
        ASSERT_FALSE(text.isEmpty()) << name.toStdString();
        run(WebScript::wrapDocumentCall(text + QLatin1Char('\n')));
    }
    run(WebScript::wrapDocumentCall(WebScript::chmBookInit(true, 10, 80)));
    const auto marks = [&] {
        return run(QStringLiteral("document.querySelectorAll('span.wf_search_hl').length")).toInt();
    };
    const auto current = [&] {
        return run(QStringLiteral("(function(){var c=document.querySelector('span.wf_search_current');"
                                  "return c ? c.parentNode.id + ':' + c.textContent : '';})()"))
            .toString();
    };

    // The form used once a hit's topic has loaded: every word is marked and
    // the hit's own text is the current mark.
    run(WebScript::wrapViewCall(WebScript::highlightInLoadedPage(QStringLiteral("lantern"),
                                                                  QStringLiteral("lantern^^harbour"), 7)));
    EXPECT_EQ(marks(), 1 + 41 * 2);
    EXPECT_EQ(current(), QStringLiteral(":lantern"));
    // Back through the marks, round to the last one, brought into view.
    const auto previous = [&] {
        run(WebScript::wrapViewCall(WebScript::selectPreviousHighlightInPage(
            QStringLiteral("lantern"), QStringLiteral("lantern^^harbour"), 7, true)));
        return current();
    };
    EXPECT_EQ(previous(), QStringLiteral(":harbour"));
    EXPECT_EQ(previous(), QStringLiteral(":Harbour"));
    EXPECT_EQ(run(QStringLiteral("window.pageYOffset")).toDouble(), 0.0);
    EXPECT_EQ(previous(), QStringLiteral("last:harbour"));
    EXPECT_GT(run(QStringLiteral("window.pageYOffset")).toDouble(), 0.0);
    run(WebScript::wrapViewCall(WebScript::selectNextHighlightInPage(QStringLiteral("lantern"),
                                                                      QStringLiteral("lantern^^harbour"), 7, true)));
    EXPECT_EQ(current(), QStringLiteral(":Harbour"));
    EXPECT_EQ(marks(), 1 + 41 * 2);

    // Cleared: the text is as it was.
    run(WebScript::wrapViewCall(WebScript::clearHighlighted()));
    EXPECT_EQ(marks(), 0);
    EXPECT_EQ(run(QStringLiteral("document.getElementById('last').innerHTML")).toString(),
              QStringLiteral("The last lantern of the harbour."));
    EXPECT_EQ(run(QStringLiteral("document.body.childNodes.length")).toInt(), 1 + 41);
}
