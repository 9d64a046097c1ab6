// A book opened through the application's own road shows in its tab,
// paginated, in the reading view beside its contents; it turns pages, changes
// its layout and its text size; closed and opened again, it comes back at the
// same page with the same settings, from its page cache.
#include "reader/BookContentSession.h"
#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/BookBookmarks.h"
#include "app/WrenfieldDoc.h"
#include "app/WrenfieldDocSearch.h"
#include "foundation/OutlineViews.h"
#include "formats/DocOutline.h"
#include "reader/BookWindowController.h"
#include "formats/XMLBook.h"
#include "platform/Alerts.h"
#include "platform/AppFolders.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "reader/BookSheets.h"
#include "reader/CBookWindow.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"
#include "support/LaunchedApp.h"
#include "support/TestSupport.h"
#include "support/WebMarks.h"
#include "support/WebScripts.h"
#include "support/WebViewScripts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QWebEngineScript>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

using wftest::runApp;
using wftest::laidOut;

// The titles a book's window takes, in turn, from windows made after it
// starts looking.
class WindowTitlesSeen : public QObject {
public:
    QStringList titles;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowTitleChange)
            if (auto* window = qobject_cast<CBookWindow*>(watched))
                titles.append(window->windowTitle());
        return false;
    }
};

class BookReadingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        app->recordAlerts();
        book = app->folder("books") + "/Reading Test.epub";
        QProcess p;
        p.start(QStringLiteral("python3"), {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_reading_epub.py"), book});
        madeBook = p.waitForFinished(60000) && p.exitCode() == 0;
    }
    void TearDown() override { app.reset(); }

    // Opens the book and waits until its pages are made; the document, or null.
    WrenfieldDoc* openBook()
    {
        WrenfieldDoc* doc = app->open(book);
        if (!doc || !dynamic_cast<BookContentSession*>(doc->bookContent()))
            return nullptr;
        // Made and cached (the first time), or taken from the cache.
        if (!wftest::waitUntil([&] { return doc->pageCount() > 1 && !doc->xmlBook()->bookCache().isEmpty(); },
                               60000))
            return nullptr;
        return doc;
    }

    static CWebView* webViewOf(WrenfieldDoc* doc)
    {
        auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
        return controller ? controller->webView() : nullptr;
    }

    // Opens the book and shows it continuous, every page standing in the
    // view; its view, or null.
    CWebView* openContinuous(WrenfieldDoc*& doc)
    {
        doc = openBook();
        CWebView* view = doc ? webViewOf(doc) : nullptr;
        if (!view)
            return nullptr;
        QAction continuous;
        continuous.setData(101);
        doc->docViewController()->layoutBookPage(&continuous);
        return view->displayMode() == 1 ? view : nullptr;
    }

    std::optional<wftest::LaunchedApp> app;
    QString book;
    bool madeBook = false;
};

} // namespace

TEST_F(BookReadingEndToEnd, ABookIsReadAndComesBackWhereItWasLeft)
{
    ASSERT_TRUE(madeBook);
    // Books open where they were left unless the user chose otherwise.
    EXPECT_EQ(wf::Defaults::standard().integerForKey(QStringLiteral("COpenDocWithLocation")), 1);

    WindowTitlesSeen opening;
    qApp->installEventFilter(&opening);
    WrenfieldDoc* doc = openBook();
    qApp->removeEventFilter(&opening);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(app->alerts().isEmpty());
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    // Once a page shows, the title names the book while its pages are
    // counted (it said "Loading Document ..." over the pages shown), and
    // then gives the count.
    {
        ASSERT_TRUE(doc->window());
        const QString counted = QStringLiteral("(%1)").arg(doc->pageCount());
        qsizetype withCount = 0;
        while (withCount < opening.titles.size() && !opening.titles.at(withCount).contains(counted))
            ++withCount;
        ASSERT_LT(withCount, opening.titles.size()) << opening.titles.join('|').toStdString();
        ASSERT_GT(withCount, 0) << opening.titles.join('|').toStdString();
        const auto* tab = qobject_cast<CBookWindow*>(doc->window())->currentController();
        ASSERT_TRUE(tab);
        EXPECT_EQ(opening.titles.at(withCount - 1), tab->title()) << opening.titles.join('|').toStdString();
    }
    // The page, out of sight until its first pages were cut, shows.
    const auto pageShows = [&] {
        return runApp(view, QStringLiteral("getComputedStyle(document.documentElement).visibility")).toString()
            == QStringLiteral("visible");
    };
    EXPECT_TRUE(pageShows());
    auto* window = qobject_cast<CBookWindow*>(doc->window());
    ASSERT_TRUE(window);
    window->resize(1200, 800);
    const quint64 count = doc->pageCount();
    EXPECT_GT(count, 10u);
    // The first opening made the pages now and cached them.
    EXPECT_FALSE(doc->xmlBook()->bookCache().isEmpty());
    EXPECT_FALSE(wf::AppFolders::bookInfoObject(QStringLiteral("BookCacheName"), doc->fingerPrint()).toString().isEmpty());

    // The contents list holds the book's chapters, and the subtitle tells the page.
    auto* toc = qobject_cast<QTreeView*>(doc->docViewController()->tocView());
    ASSERT_TRUE(toc);
    ASSERT_TRUE(toc->model());
    EXPECT_GT(toc->model()->rowCount(), 0);
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("(%1)").arg(count)));

    // The contents follow the page, and the page follows the contents.
    doc->goToPage(8);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == 8; }, 10000));
    const auto selectedLabel = [&] {
        const QModelIndexList rows = toc->selectionModel()->selectedRows();
        return rows.isEmpty() ? QString() : rows.first().data().toString();
    };
    EXPECT_TRUE(wftest::waitUntil([&] { return selectedLabel().startsWith(QStringLiteral("Chapter")); }, 5000));
    const QModelIndex top = toc->model()->index(0, 0);
    QModelIndex chapter5;
    for (int row = 0; row < toc->model()->rowCount(top); ++row)
        if (toc->model()->index(row, 0, top).data().toString() == QStringLiteral("Chapter 5"))
            chapter5 = toc->model()->index(row, 0, top);
    ASSERT_TRUE(chapter5.isValid());
    toc->selectionModel()->select(chapter5, QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() > 8; }, 10000));
    const quint64 chapterPage = view->currentPageIndex();
    EXPECT_TRUE(runApp(view, QStringLiteral("document.getElementById('wf_bp_%1').textContent.indexOf('Chapter 5') >= 0")
                                 .arg(chapterPage))
                    .toBool());
    QTest::qWait(200);
    EXPECT_EQ(selectedLabel(), QStringLiteral("Chapter 5"));

    // Pages turn, the layout changes to two pages, the text grows.
    doc->goToPage(8);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == 8; }, 10000));
    doc->docViewController()->performViewCommand("goToNextPage");
    ASSERT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == 9; }, 10000));
    QAction twoPages;
    twoPages.setData(102);
    doc->docViewController()->layoutBookPage(&twoPages);
    EXPECT_EQ(view->displayMode(), 2);
    // Both cut the pages again, at the reader's place.
    ASSERT_TRUE(laidOut(view));
    ASSERT_TRUE(wftest::waitUntil([&] { return !selectedLabel().isEmpty(); }, 10000));
    const quint64 twoPagesCount = doc->pageCount();
    const QString rowBefore = selectedLabel();
    // While the larger text is cut, nothing of the old cut shows: the title
    // is the book's name until the new count comes (never "Loading Document
    // ..." over a book that shows), and the contents row stays on the
    // reader's place until the new pages are in.
    QStringList titles;
    QStringList rows;
    const QMetaObject::Connection titleSeen =
        QObject::connect(window, &QWidget::windowTitleChanged, [&](const QString& t) { titles.append(t); });
    const QMetaObject::Connection rowSeen = QObject::connect(
        toc->selectionModel(), &QItemSelectionModel::selectionChanged, [&] { rows.append(selectedLabel()); });
    const double ownScale = view->scaleFactor();
    doc->docViewController()->performViewCommand("zoomIn");
    const double scale = view->scaleFactor();
    QTest::qWait(300);
    ASSERT_TRUE(laidOut(view));
    const quint64 readPage = view->currentPageIndex();
    const quint64 readCount = doc->pageCount();
    EXPECT_GT(readPage, 0u);
    // The cache holds these pages before the book closes.
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            const QString name =
                wf::AppFolders::bookInfoObject(QStringLiteral("BookCacheName"), doc->fingerPrint()).toString();
            return !name.isEmpty()
                && BookContentSession::isCompleteBookCache(
                       QString::fromUtf8(wftest::readFile(QDir(wf::AppFolders::applicationCacheFolder()).filePath(name))),
                       readCount);
        },
        30000));
    QObject::disconnect(titleSeen);
    QObject::disconnect(rowSeen);
    ASSERT_NE(readCount, twoPagesCount);
    ASSERT_TRUE(window->currentController());
    EXPECT_TRUE(titles.contains(window->currentController()->title())) << titles.join('|').toStdString();
    EXPECT_TRUE(titles.filter(QStringLiteral("Loading Document")).isEmpty()) << titles.join('|').toStdString();
    EXPECT_TRUE(titles.filter(QStringLiteral("(%1)").arg(twoPagesCount)).isEmpty()) << titles.join('|').toStdString();
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("(%1)").arg(readCount)));
    for (const QString& row : rows)
        EXPECT_TRUE(row == rowBefore || row == selectedLabel()) << row.toStdString();

    // Closed, then opened again: the same page, layout and text size, from the cache.
    doc->close();
    wftest::flushDeletes();
    ASSERT_EQ(CDocumentController::sharedDocumentController()->documentCount(), 0);
    doc = openBook();
    ASSERT_TRUE(doc);
    view = webViewOf(doc);
    ASSERT_TRUE(view);
    EXPECT_EQ(doc->pageCount(), readCount);
    EXPECT_EQ(view->displayMode(), 2);
    EXPECT_NEAR(view->scaleFactor(), scale, 1e-4);
    EXPECT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == readPage; }, 10000));
    EXPECT_EQ(runApp(view, QStringLiteral("WF.pager.stats.runs")).toInt(), 0);  // not laid out again
    EXPECT_TRUE(wftest::waitUntil(
        [&] { return runApp(view, QStringLiteral("WF.book.current")).toLongLong() == qint64(readPage); }, 10000));

    // The window shows the book, not a blank page, once the web engine has
    // drawn it (a busy machine draws it late).
    EXPECT_TRUE(pageShows());
    const auto colours = [&] {
        const QImage shot = view->grab().toImage();
        QSet<QRgb> seen;
        for (int y = 0; y < shot.height() && seen.size() < 3; y += 4)
            for (int x = 0; x < shot.width() && seen.size() < 3; x += 4)
                seen.insert(shot.pixel(x, y));
        return seen.size();
    };
    EXPECT_TRUE(wftest::waitUntil([&] { return colours() > 1; }, 20000));

    // Read again from the file: the page is laid out anew, from the start,
    // in the layout it was shown in (chosen since it opened, so not yet
    // stored by a closing), at the book's own text size.
    QAction continuousPages;
    continuousPages.setData(101);
    doc->docViewController()->layoutBookPage(&continuousPages);
    ASSERT_EQ(view->displayMode(), 1);
    doc->docViewController()->performViewCommand("zoomIn");
    const double shownScale = view->scaleFactor();
    EXPECT_GT(shownScale, scale);
    const QString cacheName =
        wf::AppFolders::bookInfoObject(QStringLiteral("BookCacheName"), doc->fingerPrint()).toString();
    doc->reloadBook();
    EXPECT_FALSE(doc->inReloading());
    EXPECT_TRUE(doc->getPreferenceWithKey(QStringLiteral("last path")).isNull()
                || !doc->getPreferenceWithKey(QStringLiteral("last path")).isValid());
    view = webViewOf(doc);
    ASSERT_TRUE(view);
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() > 1 && !doc->xmlBook()->bookCache().isEmpty(); },
                                  60000));
    EXPECT_EQ(runApp(view, QStringLiteral("WF.pager.stats.runs")).toInt(), 1);
    EXPECT_TRUE(pageShows());
    EXPECT_EQ(view->currentPageIndex(), 0u);
    EXPECT_EQ(view->displayMode(), 1);
    EXPECT_NEAR(view->scaleFactor(), ownScale, 1e-4);
    EXPECT_EQ(runApp(view, QStringLiteral("WF.settings.mode")).toInt(), 1);
    EXPECT_EQ(wf::AppFolders::bookInfoObject(QStringLiteral("BookCacheName"), doc->fingerPrint()).toString(),
              cacheName);
}

// What the page being left says as Reload Book is chosen (its pages cut
// again, the page it shows) is no news of the book read again.
TEST_F(BookReadingEndToEnd, ReloadBookHearsNothingFromThePageItLeaves)
{
    ASSERT_TRUE(madeBook);
    WrenfieldDoc* doc = openBook();
    ASSERT_TRUE(doc);
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    ASSERT_TRUE(laidOut(view));
    const quint64 count = doc->pageCount();
    ASSERT_GT(count, 8u);
    // On its way as the reader chooses Reload Book: the scripts of the old
    // page run before it goes, their news arrives after the reload began.
    view->bookPage()->runJavaScript(QStringLiteral("WF.notify('processover', 999); WF.notify('scrollpage', 7);"),
                                    QWebEngineScript::ApplicationWorld);
    doc->reloadBook();
    view = webViewOf(doc);
    ASSERT_TRUE(view);
    QSet<quint64> counts, pages;
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            counts.insert(doc->pageCount());
            pages.insert(view->currentPageIndex());
            return doc->pageCount() > 1 && !doc->xmlBook()->bookCache().isEmpty();
        },
        60000));
    ASSERT_TRUE(laidOut(view));
    EXPECT_FALSE(counts.contains(999u));
    EXPECT_FALSE(pages.contains(7u));
    EXPECT_EQ(doc->pageCount(), count);
    EXPECT_EQ(view->currentPageIndex(), 0u);
}

TEST_F(BookReadingEndToEnd, TheBookDocumentHandsPresentationPagesAndZoomToItsView)
{
    ASSERT_TRUE(madeBook);
    WrenfieldDoc* doc = nullptr;
    CWebView* view = openContinuous(doc);
    ASSERT_TRUE(view);
    doc->goToPage(5);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == 5; }, 10000));

    // Presentation with two pages at a time: the book shows two pages (in
    // the text size the reader had: pages one or two at a time are shown
    // whole in the larger screen, not cut again for it), and leaving full
    // screen gives back the layout and size.
    wf::Defaults::standard().setBool(QStringLiteral("CXBDoublePagesInFullScreen"), true);
    const double scale = view->scaleFactor();
    doc->setPresentationMode(true);
    EXPECT_TRUE(doc->inPresentationMode());
    EXPECT_TRUE(view->inPresentationMode());
    EXPECT_EQ(view->displayMode(), 2);
    EXPECT_NEAR(view->scaleFactor(), scale, 1e-9);
    // Saved meanwhile, the book keeps the reader's own layout.
    doc->saveBookPreferences(false);
    EXPECT_EQ(doc->getPreferenceWithKey(QStringLiteral("display mode")).toLongLong(), 1);
    EXPECT_TRUE(wftest::waitUntil([&] { return runApp(view, QStringLiteral("WF.settings.mode")).toInt() == 2; },
                                  5000));
    // The page is kept across the change of the window.
    // (Two pages in larger text are cut again, at the reader's place.)
    ASSERT_TRUE(laidOut(view));
    const quint64 presented = view->currentPageIndex();
    doc->enterFullscreenMode();
    doc->didEnterFullscreenMode();
    EXPECT_TRUE(wftest::waitUntil(
        [&] { return runApp(view, QStringLiteral("WF.book.current")).toLongLong() == qint64(presented); }, 5000));
    doc->cleanBeforeExitFullscreen();
    doc->setPresentationMode(false);
    EXPECT_FALSE(view->inPresentationMode());
    EXPECT_FALSE(doc->inPresentationMode());
    EXPECT_EQ(view->displayMode(), 1);
    EXPECT_NEAR(view->scaleFactor(), scale, 1e-9);
    EXPECT_TRUE(wftest::waitUntil([&] { return runApp(view, QStringLiteral("WF.settings.mode")).toInt() == 1; },
                                  5000));
    wf::Defaults::standard().removeObjectForKey(QStringLiteral("CXBDoublePagesInFullScreen"));

    // Page steps, one page exactly, and what can be done. Back in the old
    // layout and size, the pages are those of before, near the place read.
    ASSERT_TRUE(laidOut(view));
    const quint64 back = view->currentPageIndex();
    EXPECT_LE(std::abs(qint64(back) - 5), 1);
    EXPECT_EQ(doc->docViewController()->validateViewCommand("goToNextPage"), 1);
    EXPECT_EQ(doc->docViewController()->validateViewCommand("goToPreviousPage"), 1);
    EXPECT_EQ(doc->docViewController()->validateViewCommand("goToRealNextPage"), view->canGoToRealNextPage() ? 1 : 0);
    doc->docViewController()->performViewCommand("goToRealNextPage");
    EXPECT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == back + 1; }, 10000));
    doc->docViewController()->performViewCommand("goToRealPreviousPage");
    EXPECT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == back; }, 10000));
    doc->goToPage(qint64(doc->pageCount()) - 1);
    EXPECT_TRUE(wftest::waitUntil([&] { return doc->docViewController()->validateViewCommand("goToNextPage") == 0; }, 10000));

    // Zoom from a segmented control: segment 0 out, any other in. A web
    // book scales itself no other way.
    QObject segments;
    segments.setProperty("selectedSegment", 1);
    const double before = view->scaleFactor();
    doc->docViewController()->performViewCommand("zoom", &segments);
    EXPECT_GT(view->scaleFactor(), before);
    segments.setProperty("selectedSegment", 0);
    doc->docViewController()->performViewCommand("zoom", &segments);
    EXPECT_NEAR(view->scaleFactor(), before, 1e-9);
    EXPECT_EQ(doc->docViewController()->validateViewCommand("zoomIn"), view->canZoomIn() ? 1 : 0);
    EXPECT_EQ(doc->docViewController()->validateViewCommand("zoomOut"), view->canZoomOut() ? 1 : 0);
    EXPECT_FALSE(doc->canSetAutoScales());
    doc->docViewController()->performViewCommand("setAutoScaleWin");
    EXPECT_FALSE(view->autoScales());
    EXPECT_NEAR(view->scaleFactor(), before, 1e-9);
    doc->PDFViewPerformGoToPage();
    EXPECT_TRUE(doc->docViewController()->currentSideView());
    EXPECT_EQ(doc->docViewController()->performViewCommand("noSuchCommand"), false);
    EXPECT_EQ(doc->docViewController()->validateViewCommand("noSuchCommand"), -1);

    // The book's title changed in the library: the tab follows; another
    // book's change does not touch it.
    Article* article = doc->article();
    ASSERT_TRUE(article);
    const QString title = doc->titleName();
    Article other(QStringLiteral("other"));
    other.setTitle(QStringLiteral("Someone Else"));
    wf::Notify::post(QStringLiteral("CBookMetaChangedNotification"), nullptr,
                     {{QStringLiteral("book"), QVariant::fromValue(&other)}});
    EXPECT_EQ(doc->titleName(), title);
    article->setTitle(QStringLiteral("A Renamed Book"));
    wf::Notify::post(QStringLiteral("CBookMetaChangedNotification"), nullptr,
                     {{QStringLiteral("book"), QVariant::fromValue(article)}});
    EXPECT_EQ(doc->titleName(), QStringLiteral("A Renamed Book"));
    EXPECT_TRUE(doc->window()->windowTitle().contains(QStringLiteral("A Renamed Book")));
}

TEST_F(BookReadingEndToEnd, ABookIsIndexedThenSearchedAndItsHitsAreSteppedThrough)
{
    ASSERT_TRUE(madeBook);
    WrenfieldDocSearch::setTypingDelayScaleForTesting(0.01);
    const auto restore = qScopeGuard([] { WrenfieldDocSearch::setTypingDelayScaleForTesting(1.0); });
    WrenfieldDoc* doc = openBook();
    ASSERT_TRUE(doc);
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    // Indexed off the interface thread once the pages are made.
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->xmlBook()->indexingOver(); }, 30000));
    const QString indexFile = wf::AppFolders::applicationSearchFolder() + "/" + doc->fingerPrint() + "-xml.wfidx3";
    EXPECT_TRUE(QFileInfo::exists(indexFile));

    // The page the current mark is on, and how many marks a page has.
    const auto markedPage = [&] {
        return runApp(view, QStringLiteral("(function(){var c=document.querySelector('span.wf_search_current');"
                                           "for(var n=c;n;n=n.parentNode){if(n.id&&n.id.indexOf('wf_bp_')===0)"
                                           "return parseInt(n.id.substr(6),10);}return -1;})()"))
            .toInt();
    };
    const auto marksOn = [&](qint64 page) {
        return runApp(view, QStringLiteral("(function(){var p=document.getElementById('wf_bp_%1');"
                                           "return p?p.querySelectorAll('span.wf_search_hl').length:-1;})()")
                                .arg(page))
            .toInt();
    };

    // A search typed into the window's field lists ranked hits.
    auto* window = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_TRUE(window);
    window->changeSearchTypeMenu(kSearchTypeSearch);
    QLineEdit* field = window->getSearchField();
    QTest::keyClicks(field, QStringLiteral("\"paragraph 0\""));
    WrenfieldDocSearch* search = doc->search();
    // The first paragraph of chapters 1-8.
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return search->searchSource() && search->searchSource()->rootChildrenCount() >= 8; }, 30000));
    ASSERT_TRUE(wftest::waitUntil([&] { return !doc->realDoc()->isFinding(); }, 10000));
    QCoreApplication::processEvents();
    wf::DocOutline* results = search->searchSource()->getRootOutline().get();
    ASSERT_EQ(results->numberOfChildren(), 8);
    QList<qint64> hitPages;
    for (qsizetype i = 0; i < results->numberOfChildren(); ++i) {
        const auto* hitRow = dynamic_cast<wf::ScoredDocOutline*>(results->childAtIndex(i));
        ASSERT_TRUE(hitRow);
        EXPECT_GT(hitRow->relScore(), 0.0f);
        EXPECT_TRUE(hitRow->label().contains(QStringLiteral("Chapter %1").arg(i + 1))) << qPrintable(hitRow->label());
        hitPages << hitRow->pageIndex();
    }
    EXPECT_TRUE(std::is_sorted(hitPages.begin(), hitPages.end()));
    // The end of the search goes to the first hit, its words marked.
    EXPECT_TRUE(wftest::waitUntil([&] { return markedPage() == hitPages.first(); }, 10000));
    EXPECT_EQ(marksOn(hitPages.first()), 1);

    // Choosing a hit in the list shows its page with the words marked.
    auto* list = qobject_cast<QTreeView*>(doc->docViewController()->searchView());
    ASSERT_TRUE(list && list->model());
    const QModelIndex fourth = list->model()->index(3, 0, list->model()->index(0, 0));
    list->selectionModel()->setCurrentIndex(fourth, QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(wftest::waitUntil([&] { return markedPage() == hitPages.at(3); }, 10000));
    EXPECT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == quint64(hitPages.at(3)); }, 10000));
    // (The list keeps still for a moment after a click, as the page moves.)
    QTest::qWait(200);

    // Find next and previous step from hit page to hit page and round the book.
    for (int i = 4; i <= 8; ++i) {
        doc->findNextAction(field->text());
        EXPECT_TRUE(wftest::waitUntil([&] { return markedPage() == hitPages.at(i % 8); }, 10000)) << i;
    }
    doc->findPreviousAction(field->text());
    EXPECT_TRUE(wftest::waitUntil([&] { return markedPage() == hitPages.last(); }, 10000));
    // The list follows the page.
    EXPECT_TRUE(wftest::waitUntil([&] { return wf::NSOutlineView_ZOdu::selectedItem(list).row() == 7; }, 5000));

    // In-place find: the same steps, without an index, round the book.
    window->changeSearchTypeMenu(kSearchTypeFind);
    ASSERT_TRUE(wftest::waitUntil([&] { return search->findAction() && !search->searchSource(); }, 10000));
    doc->goToPage(hitPages.at(6) + 1);
    EXPECT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == quint64(hitPages.at(6) + 1); }, 10000));
    doc->findNextAction(field->text());
    EXPECT_TRUE(wftest::waitUntil([&] { return markedPage() == hitPages.at(7); }, 10000));
    doc->findNextAction(field->text());
    EXPECT_TRUE(wftest::waitUntil([&] { return markedPage() == hitPages.at(0); }, 10000));
    doc->findPreviousAction(field->text());
    EXPECT_TRUE(wftest::waitUntil([&] { return markedPage() == hitPages.at(7); }, 10000));

    // Closed, the book keeps its index; opened again, it is not built anew.
    CDocumentController::sharedDocumentController()->closeAllDocuments();
    wftest::flushDeletes();
    const QDateTime built = QFileInfo(indexFile).lastModified();
    WrenfieldDoc* again = openBook();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getPreferenceWithKey(QStringLiteral("indexing")).toString(), QStringLiteral("over"));
    again->search()->searchForString(QStringLiteral("lantern"), kSearchTypeSearch);
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return again->search()->searchSource() && again->search()->searchSource()->rootChildrenCount() > 0; },
        30000));
    EXPECT_FALSE(again->xmlBook()->indexingOver());
    EXPECT_EQ(QFileInfo(indexFile).lastModified(), built);
}

// A search typed into the window's field while the book still loads (before
// its pages are made and its index begun) is not dropped: the last one typed
// runs once the book can be searched, and its hits show without Return.
TEST_F(BookReadingEndToEnd, ASearchTypedWhileTheBookLoadsShowsItsHitsOnceItCanBeSearched)
{
    ASSERT_TRUE(madeBook);
    WrenfieldDocSearch::setTypingDelayScaleForTesting(0.0);
    const auto restore = qScopeGuard([] { WrenfieldDocSearch::setTypingDelayScaleForTesting(1.0); });
    WrenfieldDoc* doc = app->open(book);
    ASSERT_TRUE(doc);
    auto* window = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_TRUE(window);
    window->changeSearchTypeMenu(kSearchTypeSearch);
    QLineEdit* field = window->getSearchField();
    WrenfieldDocSearch* search = doc->search();
    // A first text, typed over before the book is ready: only the last counts.
    QTest::keyClicks(field, QStringLiteral("willow"));
    ASSERT_TRUE(wftest::waitUntil([&] { return !search->hasPendingSearch(); }, 10000));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("\"paragraph 0\""));
    ASSERT_TRUE(wftest::waitUntil([&] { return !search->hasPendingSearch(); }, 10000));
    // Both were asked before the book had its pages.
    ASSERT_EQ(doc->pageCount(), 0u);

    // The first paragraph of chapters 1-8, once the pages are made and indexed.
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return search->searchSource() && search->searchSource()->rootChildrenCount() >= 8; }, 60000));
    ASSERT_TRUE(wftest::waitUntil([&] { return !doc->realDoc()->isFinding(); }, 10000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(search->searchAction());
    EXPECT_EQ(search->searchAction()->searchString(), field->text());
    wf::DocOutline* results = search->searchSource()->getRootOutline().get();
    ASSERT_EQ(results->numberOfChildren(), 8);
    for (qsizetype i = 0; i < results->numberOfChildren(); ++i)
        EXPECT_TRUE(results->childAtIndex(i)->label().contains(QStringLiteral("Chapter %1").arg(i + 1)))
            << qPrintable(results->childAtIndex(i)->label());
    // The list shows them, and the book goes to the first, its words marked.
    auto* list = qobject_cast<QTreeView*>(doc->docViewController()->searchView());
    ASSERT_TRUE(list && list->model());
    EXPECT_EQ(list->model()->rowCount(list->model()->index(0, 0)), 8);
    CWebView* view = webViewOf(doc);
    ASSERT_TRUE(view);
    const qint64 firstHit = results->childAtIndex(0)->pageIndex();
    EXPECT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == quint64(firstHit); }, 10000));
    EXPECT_TRUE(wftest::waitUntil(
        [&] {
            return runApp(view, QStringLiteral("document.querySelectorAll('span.wf_search_current').length")).toInt()
                == 1;
        },
        10000));
    EXPECT_FALSE(search->inSearch());
}

// Reload Book lays the book out anew; the reader's marks are kept by their
// text, so they come back on their words, with the bookmarks, as the sheet
// says. Nothing of them is deleted, here or (no deletion marker) on the
// other machines of the sync folder.
TEST_F(BookReadingEndToEnd, ReloadBookKeepsTheMarksAndBookmarksAsItsSheetSays)
{
    ASSERT_TRUE(madeBook);
    QTemporaryDir cloudRoot;
    app->xdg().defaults().setString(wf::AppFolders::kCloudFolderKey, cloudRoot.path());
    app->xdg().defaults().setBool("CNotesSyncCloud", true);
    wf::AppFolders::resetForTesting();
    app->services()->loadBookmarkLists();  // what the launch does once the library is open
    WrenfieldDoc* doc = nullptr;
    CWebView* view = openContinuous(doc);
    ASSERT_TRUE(view);
    ASSERT_TRUE(laidOut(view));
    ASSERT_TRUE(wftest::selectFirstWords(view, 2));
    auto a = wftest::markSelection(view, 108);
    ASSERT_TRUE(a) << view->lastRefusal().toStdString();
    view->setNoteText(QStringLiteral("kept through a reload"), a.get());
    const QString key = a->inPagePosition();
    const QString words = a->rangeText();
    doc->bookmarks()->insertNewBookmarkAtPage(3);
    ASSERT_EQ(doc->bookmarks()->bookmarkedPages(), (QList<qint64>{3}));

    // The sheet's words.
    doc->reloadTheBook(nullptr);
    ReloadBookSheetController* sheet = nullptr;
    ASSERT_TRUE(
        wftest::waitUntil([&] { return (sheet = doc->window()->findChild<ReloadBookSheetController*>()) != nullptr; }));
    auto* text = sheet->findChild<QLabel*>(QStringLiteral("reloadText"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text().contains("notes stay")) << text->text().toStdString();
    EXPECT_TRUE(text->text().contains("bookmarks keep")) << text->text().toStdString();
    sheet->dismissSheet(1);

    // And they are true: the page is laid out again, the note on its words.
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() > 1 && !doc->xmlBook()->bookCache().isEmpty(); },
                                  60000));
    view = webViewOf(doc);
    ASSERT_TRUE(wftest::waitUntil(
        [&] {
            return view->annotations().size() == 1 && view->annotations().first()->inPagePosition() == key
                && view->annotations().first()->rangeText() == words && wftest::drawnMarks(view) == 1;
        },
        30000));
    EXPECT_EQ(view->annotations().first()->contents(), QStringLiteral("kept through a reload"));
    EXPECT_EQ(doc->bookmarks()->bookmarkedPages(), (QList<qint64>{3}));
    const QString notes = doc->_noteFile();
    EXPECT_TRUE(QFileInfo::exists(notes));
    EXPECT_TRUE(QDir(wf::AppFolders::cloudNotesPath())
                    .entryList({QFileInfo(notes).fileName() + ".del.*"}, QDir::Files)
                    .isEmpty());
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}
