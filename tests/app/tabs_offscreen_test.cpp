// Books and library locations as tabs of windows: placement by the tab
// preference, closed windows in the tab history and back again, and tabs
// that follow their documents.
#include "app/AppDelegate.h"
#include "formats/BookFormats.h"
#include "app/CDocumentController.h"
#include "app/CTabDoc.h"
#include "app/ShelfHistory.h"
#include "app/WrenfieldDoc.h"
#include "library/Database.h"
#include "reader/BookWindowController.h"
#include "reader/CBookWindow.h"
#include "shelf/ShelfDoc.h"
#include "support/LaunchedApp.h"
#include "support/StandInReaders.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QStyleOptionTab>
#include <QPixmap>
#include <QSet>
#include <QTabBar>
#include <gtest/gtest.h>

#include <optional>

namespace {

class TabsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The document controller, the book window and the library's
        // documents, as launch makes them.
        app.emplace();
        books = app->folder("books");
        // After launch, which registers the program's own formats.
        readers.emplace();
    }
    void TearDown() override
    {
        app->closeDocuments();
        EXPECT_TRUE(CBookWindow::orderedWindows().isEmpty());
        app.reset();
        readers.reset();
    }

    CDocumentController* controller() { return CDocumentController::sharedDocumentController(); }
    void preferTabs(int value) { app->xdg().defaults().setInteger("CPreferTabs", value); }
    QUrl bookFile(const QString& name)
    {
        const QString path = books + "/" + name;
        if (!QFileInfo::exists(path)) {
            EXPECT_TRUE(wftest::writeFile(path, "book " + name.toUtf8()));
        }
        return QUrl::fromLocalFile(path);
    }
    // A file handed to the application by the desktop.
    CTabDoc* open(const QString& name)
    {
        wf::Error error;
        CTabDoc* doc = controller()->openDocumentWithContentsOfURL(bookFile(name), true, &error);
        EXPECT_NE(doc, nullptr) << error.reason.toStdString();
        EXPECT_EQ(controller()->inTab(), 0);
        return doc;
    }
    static CBookWindow* windowOf(CTabDoc* doc) { return doc ? qobject_cast<CBookWindow*>(doc->window()) : nullptr; }
    static BookWindowController* controllerOf(CTabDoc* doc)
    {
        return doc ? dynamic_cast<BookWindowController*>(doc->windowController()) : nullptr;
    }
    static QStringList tabTitles(CBookWindow* w)
    {
        QStringList out;
        for (int i = 0; w && i < w->tabBar()->count(); ++i)
            out.append(w->tabBar()->tabText(i));
        return out;
    }

    // The files opened here are no real books: any file reads.
    std::optional<wftest::StandInReaders> readers;
    std::optional<wftest::LaunchedApp> app;
    QString books;
};

TEST_F(TabsTest, PreferTabsOnGivesTabsOfOneWindowOffGivesWindows)
{
    preferTabs(1);
    CTabDoc* a = open("alpha.epub");
    CTabDoc* b = open("beta.pdf");
    ASSERT_EQ(CBookWindow::orderedWindows().size(), 1);
    CBookWindow* first = windowOf(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(windowOf(b), first);
    EXPECT_EQ(tabTitles(first), QStringList({"alpha", "beta"}));
    EXPECT_EQ(first->currentController(), controllerOf(b));
    EXPECT_TRUE(first->tabBar()->parentWidget()->isVisibleTo(first));

    // Off: a window of its own, which then takes later tabs.
    preferTabs(2);
    CTabDoc* c = open("gamma.epub");
    ASSERT_EQ(CBookWindow::orderedWindows().size(), 2);
    CBookWindow* second = windowOf(c);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->count(), 1);
    EXPECT_FALSE(second->tabBar()->parentWidget()->isVisibleTo(second));
    EXPECT_EQ(controllerOf(c)->tabbingMode(), TabbingMode::Preferred);
    CTabDoc* d = open("delta.fb2");
    EXPECT_EQ(CBookWindow::orderedWindows().size(), 3);
    EXPECT_EQ(windowOf(d)->count(), 1);

    // Automatic: the desktop's preference counts as "always", so a file
    // from the desktop joins the first document's window.
    preferTabs(0);
    CTabDoc* e = open("epsilon.mobi");
    EXPECT_EQ(windowOf(e), first);
    EXPECT_EQ(first->count(), 3);
    EXPECT_EQ(CBookWindow::frontWindow(), first);

    // The placement calls name their place whatever the preference says.
    CTabDoc* inWindow = controller()->openNewDocumentInWindowWithURL(bookFile("zeta.cbz"));
    ASSERT_NE(inWindow, nullptr);
    EXPECT_EQ(windowOf(inWindow)->count(), 1);
    EXPECT_EQ(controllerOf(inWindow)->tabbingMode(), TabbingMode::Preferred);
    CTabDoc* inTab = controller()->openNewDocumentInTabWithURL(bookFile("eta.azw3"));
    EXPECT_EQ(windowOf(inTab), windowOf(inWindow));
    EXPECT_EQ(controller()->inTab(), 0);
    EXPECT_EQ(controller()->documentCount(), 7);
}

TEST_F(TabsTest, OpeningAnOpenBookBringsItsTabForward)
{
    preferTabs(1);
    CTabDoc* a = open("alpha.epub");
    CTabDoc* b = open("beta.pdf");
    EXPECT_EQ(windowOf(a)->currentController(), controllerOf(b));
    EXPECT_EQ(open("alpha.epub"), a);
    EXPECT_EQ(windowOf(a)->currentController(), controllerOf(a));
    EXPECT_EQ(windowOf(a)->count(), 2);
}

TEST_F(TabsTest, AllBookmarksBringsAnOpenBookmarksTabForwardInsteadOfAnother)
{
    preferTabs(1);
    CTabDoc* a = open("alpha.epub");
    app->delegate()->goBookmarks(nullptr);
    CBookWindow* w = windowOf(a);
    ASSERT_EQ(w->count(), 2);
    BookWindowController* bookmarks = w->currentController();
    EXPECT_EQ(bookmarks->document()->url(), QUrl("channel://localhost/folder/6"));
    open("beta.pdf");
    ASSERT_EQ(w->count(), 3);
    app->delegate()->goBookmarks(nullptr);
    EXPECT_EQ(w->count(), 3);
    EXPECT_EQ(w->currentController(), bookmarks);
}

TEST_F(TabsTest, ClosingAWindowRecordsItsTabsAndReopeningTheGroupBringsThemBack)
{
    preferTabs(1);
    auto* a = qobject_cast<WrenfieldDoc*>(open("alpha.epub"));
    auto* b = qobject_cast<WrenfieldDoc*>(open("beta.pdf"));
    ASSERT_TRUE(a && b);
    const qint64 idA = a->bookId();
    const qint64 idB = b->bookId();
    ASSERT_GT(idA, 0);
    ASSERT_GT(idB, 0);
    // A collection of the library (a folder that is gone would show the
    // recent books instead).
    Folder* list = Database::sharedDatabase()->addListFolder("Reading", 0, 2, -1, "list://localhost/readinglist");
    ASSERT_NE(list, nullptr);
    const QString listURL = list->url();
    ASSERT_NE(controller()->openDocumentWithContentsOfURL2(QUrl(listURL)), nullptr);
    ASSERT_NE(controller()->openDocumentWithContentsOfURL2(QUrl("channel://localhost/folder/4")), nullptr);
    ASSERT_NE(controller()->openDocumentWithContentsOfURL2(QUrl("search://localhost/sea?t=title")), nullptr);
    CBookWindow* window = windowOf(a);
    ASSERT_EQ(window->count(), 5);
    ASSERT_EQ(visitedTabEntries().size(), 2);
    EXPECT_TRUE(visitedTabEntries().first()->inOpenStatus());
    app->delegate()->fireSavingActions();  // the opened tabs are written
    EXPECT_FALSE(app->delegate()->docsChanged());

    // The window's close button.
    EXPECT_TRUE(window->close());
    wftest::flushDeletes();
    EXPECT_TRUE(CBookWindow::orderedWindows().isEmpty());
    EXPECT_EQ(controller()->documentCount(), 0);
    EXPECT_TRUE(app->delegate()->docsChanged());

    ASSERT_EQ(closedTabGroups().size(), 1);
    const QVariantList items = closedTabGroups().first()->items();
    // Every tab, the library's own folder too.
    const QVariantList expected = {QVariantMap{{"BookID", idA}}, QVariantMap{{"BookID", idB}},
                                   QVariantMap{{"url", listURL}},
                                   QVariantMap{{"url", "channel://localhost/folder/4"}},
                                   QVariantMap{{"url", "search://localhost/sea?t=title"}}};
    EXPECT_EQ(items, expected);
    for (const auto& entry : visitedTabEntries())
        EXPECT_FALSE(entry->inOpenStatus());

    // Back from the history: one window, the tabs in their order.
    app->delegate()->reopenTabGroup(closedTabGroups().first()->items());
    const QList<CBookWindow*> windows = CBookWindow::orderedWindows();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(tabTitles(windows.first()).mid(0, 2), QStringList({"alpha", "beta"}));
    ASSERT_EQ(windows.first()->count(), 5);
    const QList<BookWindowController*> tabs = windows.first()->tabControllers();
    EXPECT_EQ(qobject_cast<WrenfieldDoc*>(tabs.at(0)->document())->bookId(), idA);
    EXPECT_EQ(qobject_cast<WrenfieldDoc*>(tabs.at(1)->document())->bookId(), idB);
    EXPECT_EQ(tabs.at(2)->document()->url(), QUrl(listURL));
    EXPECT_EQ(tabs.at(3)->document()->url(), QUrl("channel://localhost/folder/4"));
    EXPECT_TRUE(qobject_cast<ShelfDoc*>(tabs.at(3)->document()));
    EXPECT_EQ(tabs.at(4)->document()->url(), QUrl("search://localhost/sea?t=title"));
    EXPECT_TRUE(qobject_cast<ShelfDoc*>(tabs.at(4)->document()));
    // The search target of the location is the library tab's.
    EXPECT_EQ(tabs.at(4)->document()->searchTargetType(), 50);
    EXPECT_TRUE(visitedTabEntries().first()->inOpenStatus());

    // A book that is open already is not opened twice.
    app->delegate()->reopenTabGroup(QVariantList{QVariantMap{{"BookID", idA}}, QVariantMap{{"BookID", 0}},
                                          QVariantMap{{"BookID", 999}}});
    EXPECT_EQ(controller()->documentCount(), 5);
    EXPECT_EQ(CBookWindow::orderedWindows().size(), 1);
}

// Closing the last window quits the program, and the quit keeps its tabs
// for the next start as it keeps open ones: every tab, the library's recent
// books too, and no recently closed group besides.
TEST_F(TabsTest, ClosingTheLastWindowKeepsItsTabsAsTheSessionLikeAQuit)
{
    preferTabs(1);
    auto* a = qobject_cast<WrenfieldDoc*>(open("alpha.epub"));
    auto* b = qobject_cast<WrenfieldDoc*>(open("beta.pdf"));
    ASSERT_TRUE(a && b);
    const qint64 idA = a->bookId();
    const qint64 idB = b->bookId();
    ASSERT_NE(controller()->openDocumentWithContentsOfURL2(QUrl("channel://localhost/folder/5")), nullptr);
    CBookWindow* window = windowOf(a);
    ASSERT_EQ(window->count(), 3);
    ASSERT_EQ(CBookWindow::orderedWindows(), QList<CBookWindow*>{window});
    app->delegate()->doSafeInitialisation();

    // The window's close button.
    window->close();
    ASSERT_TRUE(wftest::waitUntil([&] { return app->delegate()->isQuiting(); }, 30000));
    wftest::flushDeletes();
    EXPECT_TRUE(CBookWindow::orderedWindows().isEmpty());
    EXPECT_TRUE(closedTabGroups().isEmpty());
    ASSERT_EQ(tempTabGroups().size(), 1);
    const QVariantList expected = {QVariantMap{{"BookID", idA}}, QVariantMap{{"BookID", idB}},
                                   QVariantMap{{"url", "channel://localhost/folder/5"}}};
    EXPECT_EQ(tempTabGroups().first()->items(), expected);
}

TEST_F(TabsTest, TheCurrentDocumentIsTheTabInFrontOfTheWindowInFront)
{
    EXPECT_EQ(app->delegate()->currentDocument(), nullptr);
    preferTabs(1);
    CTabDoc* a = open("alpha.epub");
    CTabDoc* b = open("beta.pdf");
    EXPECT_EQ(app->delegate()->currentDocument(), b);
    a->showWindows();
    EXPECT_EQ(app->delegate()->currentDocument(), a);

    preferTabs(2);
    CTabDoc* c = open("gamma.epub");
    ASSERT_NE(windowOf(c), windowOf(a));
    EXPECT_EQ(app->delegate()->currentDocument(), c);
    windowOf(a)->orderFront();
    EXPECT_EQ(app->delegate()->currentDocument(), a);
    // The user picks the other tab of that window.
    windowOf(a)->tabBar()->setCurrentIndex(1);
    EXPECT_EQ(app->delegate()->currentDocument(), b);

    // The window in front goes: the tab of the one behind it answers.
    EXPECT_TRUE(windowOf(a)->close());
    wftest::flushDeletes();
    EXPECT_EQ(app->delegate()->currentDocument(), c);
    c->close();
    wftest::flushDeletes();
    EXPECT_EQ(app->delegate()->currentDocument(), nullptr);
}

namespace {
// A PDF that does not read through, as a damaged one doesn't.
class DamagedBook : public wftest::StandInBook {
public:
    using StandInBook::StandInBook;
    bool readFromFile(const QString&) override { return false; }
};
} // namespace

TEST_F(TabsTest, ABookThatCannotBeReadLeavesTheReaderOnTheirTab)
{
    wf::BookFormats::registerFormat(
        wftest::standInFormat<DamagedBook>("PDF", {"pdf"}, wf::BookKind::Pdf, {"com.adobe.pdf"}));
    app->recordAlerts();
    preferTabs(1);
    CTabDoc* a = open("alpha.epub");
    CTabDoc* b = open("beta.epub");
    CTabDoc* c = open("gamma.epub");
    CBookWindow* window = windowOf(a);
    ASSERT_TRUE(window && windowOf(c) == window);

    // The reader is on a tab other than the first (and on the first, which
    // stays where it is too), and hands over a damaged PDF.
    for (CTabDoc* reading : {b, c, a}) {
        reading->showWindows();
        ASSERT_EQ(window->currentController(), controllerOf(reading));
        app->alerts().clear();
        app->services()->openDocumentWithContentsOfURL(bookFile("damaged.pdf"));
        EXPECT_EQ(app->alerts().size(), 1);
        EXPECT_EQ(window->count(), 3);
        EXPECT_EQ(window->currentController(), controllerOf(reading)) << app->alertTexts();
        EXPECT_EQ(app->delegate()->currentDocument(), reading);
    }
}

TEST_F(TabsTest, ReopenClosedTabsBringsTheNewestClosedWindowBackOnce)
{
    preferTabs(1);
    auto* a = qobject_cast<WrenfieldDoc*>(open("alpha.epub"));
    auto* b = qobject_cast<WrenfieldDoc*>(open("beta.pdf"));
    ASSERT_TRUE(a && b);
    const qint64 idA = a->bookId();
    const qint64 idB = b->bookId();
    preferTabs(2);
    CTabDoc* other = open("gamma.epub");
    CBookWindow* pair = windowOf(a);
    ASSERT_EQ(pair->count(), 2);
    ASSERT_NE(windowOf(other), pair);
    ShelfHistory::insertNewHistoryWithTabs({QVariantMap{{"url", "channel://localhost/folder/7"}}});
    EXPECT_TRUE(pair->close());
    wftest::flushDeletes();
    ASSERT_EQ(closedTabGroups().size(), 2);
    const ShelfHistoryPtr older = closedTabGroups().at(1);
    app->delegate()->fireSavingActions();
    ASSERT_FALSE(app->delegate()->docsChanged());

    CBookWindow* remaining = windowOf(other);
    ASSERT_EQ(CBookWindow::orderedWindows(), QList<CBookWindow*>{remaining});
    QAction* reopen = remaining->reopenClosedTabsAction();
    ASSERT_NE(reopen, nullptr);
    EXPECT_EQ(reopen->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    EXPECT_TRUE(remaining->actions().contains(reopen));
    reopen->trigger();

    // Both books, in their order, in one window of their own.
    const QList<CBookWindow*> windows = CBookWindow::orderedWindows();
    ASSERT_EQ(windows.size(), 2);
    CBookWindow* back = windows.first() == remaining ? windows.last() : windows.first();
    ASSERT_EQ(back->count(), 2);
    EXPECT_EQ(qobject_cast<WrenfieldDoc*>(back->tabControllers().at(0)->document())->bookId(), idA);
    EXPECT_EQ(qobject_cast<WrenfieldDoc*>(back->tabControllers().at(1)->document())->bookId(), idB);
    EXPECT_EQ(remaining->count(), 1);
    // The group has left the list; the older one is next.
    EXPECT_EQ(closedTabGroups(), QList<ShelfHistoryPtr>{older});
    EXPECT_TRUE(app->delegate()->docsChanged());

    reopen->trigger();
    EXPECT_TRUE(closedTabGroups().isEmpty());
    EXPECT_EQ(controller()->documentCount(), 4);
    // Nothing left to bring back: nothing happens.
    reopen->trigger();
    EXPECT_EQ(controller()->documentCount(), 4);
}

// An EPUB reader that reads any file, noting each read, and runs what the
// test asks while it reads (as the event loop kept running by the reading
// of a large book would).
class ReadingWithTheLoopRunning {
public:
    QStringList reads;
    std::function<void(const QString& name)> whileReading;

    ReadingWithTheLoopRunning()
    {
        wf::BookFormat format = wftest::standInFormat("EPUB", {"epub"}, wf::BookKind::Page, {"org.idpf.epub-container"});
        format.factory = [this](wf::IBookDocumentServices* doc, const QUrl& url,
                                wf::Error*) -> std::shared_ptr<wf::IRealDocument> {
            const QString name = QFileInfo(url.toLocalFile()).completeBaseName();
            reads.append(name);
            if (whileReading)
                std::exchange(whileReading, {})(name);
            return wf::XMLBook::open<wftest::StandInBook>(doc, url);
        };
        wf::BookFormats::registerFormat(format);
    }
};

TEST_F(TabsTest, AnOpenAskedForWhileABookIsReadRunsAfterIt)
{
    preferTabs(1);
    app->delegate()->doSafeInitialisation();
    ReadingWithTheLoopRunning reader;
    const QUrl first = bookFile("first.epub");
    const QUrl second = bookFile("second.epub");
    const QUrl third = bookFile("third.epub");
    CTabDoc* direct = reinterpret_cast<CTabDoc*>(1);
    reader.whileReading = [&](const QString&) {
        EXPECT_TRUE(controller()->isOpening());
        // Handed over by a second start: the same book and another one.
        app->delegate()->openItems({first.toLocalFile(), second.toLocalFile()});
        // A queued call that opens without naming a place.
        direct = controller()->openDocumentWithContentsOfURL2(third);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(reader.reads, QStringList{"first"});
    };
    CTabDoc* opened = controller()->openNewDocumentInWindowWithURL(first);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(direct, nullptr);
    EXPECT_EQ(controller()->documentCount(), 1);
    EXPECT_EQ(controller()->inTab(), 0);

    ASSERT_TRUE(wftest::waitUntil([&] { return controller()->documentCount() == 3; }));
    wftest::flushDeletes();
    EXPECT_FALSE(controller()->isOpening());
    // In the order asked; the same book twice is one document.
    EXPECT_EQ(reader.reads, (QStringList{"first", "second", "third"}));
    EXPECT_EQ(controller()->documentForURL(first), opened);
    // The new window's placement stayed with its own open: the others
    // joined it as tabs, as the preference says.
    ASSERT_EQ(CBookWindow::orderedWindows().size(), 1);
    EXPECT_EQ(tabTitles(windowOf(opened)), (QStringList{"first", "second", "third"}));
}

TEST_F(TabsTest, AClosedTabIsRecordedAloneAndComesBackAsATabOfTheWindowInFront)
{
    preferTabs(1);
    auto* a = qobject_cast<WrenfieldDoc*>(open("alpha.epub"));
    ASSERT_NE(a, nullptr);
    const qint64 idA = a->bookId();
    CBookWindow* window = windowOf(a);
    // A window of one tab: its close is the tab's.
    EXPECT_TRUE(window->close());
    wftest::flushDeletes();
    ASSERT_EQ(closedTabGroups().size(), 1);
    EXPECT_EQ(closedTabGroups().first()->items(), QVariantList({QVariantMap{{"BookID", idA}, {"tabIndex", 0}}}));
    EXPECT_EQ(controller()->documentCount(), 0);
    ASSERT_EQ(visitedTabEntries().size(), 1);
    EXPECT_FALSE(visitedTabEntries().first()->inOpenStatus());

    auto* b = qobject_cast<WrenfieldDoc*>(open("beta.pdf"));
    CTabDoc* c = open("gamma.epub");
    window = windowOf(b);
    ASSERT_EQ(window->count(), 2);
    // The tab's close button.
    emit window->tabBar()->tabCloseRequested(0);
    wftest::flushDeletes();
    EXPECT_EQ(controller()->documents(), QList<CTabDoc*>({c}));
    ASSERT_EQ(CBookWindow::orderedWindows().size(), 1);
    EXPECT_EQ(window->count(), 1);
    EXPECT_EQ(window->windowTitle(), "gamma");
    ASSERT_EQ(closedTabGroups().size(), 2);
    EXPECT_EQ(closedTabGroups().first()->numberOfItems(), 1);

    // Back from the newest group: a tab of the window in front, once, in
    // its old place.
    app->delegate()->openHistoryTabs(closedTabGroups().first());
    ASSERT_EQ(CBookWindow::orderedWindows().size(), 1);
    EXPECT_EQ(window->count(), 2);
    EXPECT_EQ(tabTitles(window), QStringList({"beta", "gamma"}));
    EXPECT_EQ(closedTabGroups().size(), 1);

    // Close Tab of the menu (Ctrl+W).
    controllerOf(c)->closeTabWin();
    wftest::flushDeletes();
    EXPECT_EQ(closedTabGroups().size(), 2);
    EXPECT_EQ(window->count(), 1);
}

TEST_F(TabsTest, AReopenedTabTakesItsPlaceInTheRowAgain)
{
    preferTabs(1);
    for (const char* name : {"alpha.epub", "beta.epub", "gamma.epub", "delta.epub"})
        open(name);
    CBookWindow* window = CBookWindow::frontWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(tabTitles(window), QStringList({"alpha", "beta", "gamma", "delta"}));
    struct Case {
        int closed;
        QStringList back;
    };
    // The first place, one between, and the last.
    for (const Case& c : {Case{1, {"alpha", "beta", "gamma", "delta"}}, Case{0, {"alpha", "beta", "gamma", "delta"}},
                          Case{3, {"alpha", "beta", "gamma", "delta"}}}) {
        SCOPED_TRACE(c.closed);
        window->tabControllers().at(c.closed)->closeTabWin();
        wftest::flushDeletes();
        ASSERT_EQ(window->count(), 3);
        window->reopenClosedTabsAction()->trigger();
        EXPECT_EQ(tabTitles(window), c.back);
        EXPECT_EQ(window->currentController(), window->tabControllers().value(c.closed));
    }
    // A place the row no longer has: the tab goes last.
    window->tabControllers().at(3)->closeTabWin();
    window->tabControllers().at(2)->closeTabWin();
    wftest::flushDeletes();
    app->delegate()->openHistoryTabs(closedTabGroups().value(1));
    EXPECT_EQ(tabTitles(window), QStringList({"alpha", "beta", "delta"}));
}

TEST_F(TabsTest, TitleSubtitleAndIconOfATabFollowItsDocument)
{
    preferTabs(1);
    CTabDoc* a = open("alpha.epub");
    CTabDoc* b = open("beta.pdf");
    CBookWindow* window = windowOf(a);
    EXPECT_FALSE(window->tabBar()->tabIcon(0).isNull());
    EXPECT_EQ(window->windowTitle(), "beta");

    a->setDocTitle("Renamed");
    EXPECT_EQ(window->tabBar()->tabText(0), "Renamed");
    EXPECT_EQ(controllerOf(a)->title(), "Renamed");
    EXPECT_EQ(window->windowTitle(), "beta");  // not the tab in front
    a->showWindows();
    EXPECT_EQ(window->windowTitle(), "Renamed");

    // A current system shows a subtitle as the window's own; the title stays.
    ASSERT_GE(AppDelegate::systemVersionCode(), 4352);
    a->setDocSubTitle("page 3 of 9");
    EXPECT_EQ(controllerOf(a)->subtitle(), "page 3 of 9");
    EXPECT_EQ(controllerOf(a)->title(), "Renamed");
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Renamed \u2014 page 3 of 9"));

    QPixmap red(16, 16);
    red.fill(Qt::red);
    const QIcon icon(red);
    a->setDocIcon(icon);
    EXPECT_EQ(window->tabBar()->tabIcon(0).cacheKey(), icon.cacheKey());
    EXPECT_EQ(a->getDocIcon().cacheKey(), icon.cacheKey());
    EXPECT_NE(window->tabBar()->tabIcon(1).cacheKey(), icon.cacheKey());
    // The window shows the program's icon, not the book's.
    EXPECT_FALSE(window->testAttribute(Qt::WA_SetWindowIcon));

    // A moved tab keeps following its own document.
    window->tabBar()->moveTab(0, 1);
    b->setDocTitle("Second");
    EXPECT_EQ(tabTitles(window), QStringList({"Second", "Renamed"}));
    EXPECT_EQ(window->tabControllers().at(1), controllerOf(a));
}

namespace {
// The title a tab shows, as the tab bar hands it to the style to paint.
class TabBarPeek : public QTabBar {
public:
    static QString shownText(QTabBar* bar, int index)
    {
        QStyleOptionTab option;
        static_cast<TabBarPeek*>(bar)->initStyleOption(&option, index);
        return option.text;
    }
};
} // namespace

TEST_F(TabsTest, TabTitlesAreShownWholeWhileTheyFitAndTheRowScrollsWhenFull)
{
    preferTabs(1);
    QDir().mkpath(books + "/a");
    QDir().mkpath(books + "/b");
    CTabDoc* first = open("a/pages.epub");
    CTabDoc* second = open("b/pages.epub");
    open("l1.epub");
    CBookWindow* window = windowOf(first);
    ASSERT_TRUE(window && windowOf(second) == window);
    window->resize(1400, 900);
    QApplication::processEvents();
    QTabBar* bar = window->tabBar();
    const auto expectWhole = [&](const char* when) {
        for (int i = 0; i < bar->count(); ++i)
            EXPECT_EQ(TabBarPeek::shownText(bar, i), bar->tabText(i)) << when << " tab " << i;
    };
    expectWhole("three short titles");
    // Two books of one name: their folders tell them apart, and the
    // tooltips name their files.
    EXPECT_EQ(bar->tabText(0), QStringLiteral("pages \u2014 a"));
    EXPECT_EQ(bar->tabText(1), QStringLiteral("pages \u2014 b"));
    EXPECT_TRUE(bar->tabToolTip(0).contains(QDir::toNativeSeparators(books + "/a/pages.epub")));
    EXPECT_TRUE(bar->tabToolTip(1).contains(QDir::toNativeSeparators(books + "/b/pages.epub")));

    // More tabs than the row holds: it scrolls, the titles stay whole.
    for (int n = 1; n <= 14; ++n)
        open(QStringLiteral("pages%1.epub").arg(n));
    QApplication::processEvents();
    ASSERT_EQ(bar->count(), 17);
    EXPECT_GT(bar->tabRect(bar->count() - 1).right() - bar->tabRect(0).left(), bar->width());
    expectWhole("a full row");

    // Only a long title is cut, in its middle, keeping both ends.
    const QString longTitle = QStringLiteral("The Very Long Title of a Book That Goes On and On, Volume 2");
    first->setDocTitle(longTitle);
    QApplication::processEvents();
    const QString shown = TabBarPeek::shownText(bar, 0);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The V")) && shown.endsWith(QStringLiteral("me 2"))
                && shown.contains(QChar(0x2026)))
        << shown.toStdString();
}

// Six books or more in one row: each tab's label is its own, whether the
// books share a long title (told apart by their folders, which the label
// keeps) or have long titles that differ only in their middles.
TEST_F(TabsTest, TabLabelsOfManyLongTitledBooksStayApart)
{
    preferTabs(1);
    const QString shared = QStringLiteral("Licenses of the Packages in This Distribution, epub3");
    QList<CTabDoc*> docs;
    for (const char* folder : {"from-pandoc", "from-calibre", "old/one", "old/two", "new/one", "new/two"}) {
        QDir().mkpath(books + "/" + folder);
        docs.append(open(QString::fromLatin1(folder) + "/" + shared + ".epub"));
    }
    CBookWindow* window = windowOf(docs.first());
    ASSERT_TRUE(window);
    window->resize(900, 700);
    QApplication::processEvents();
    QTabBar* bar = window->tabBar();
    ASSERT_EQ(bar->count(), 6);
    const auto expectApart = [&](const char* when) {
        QStringList shown;
        for (int i = 0; i < bar->count(); ++i) {
            shown.append(TabBarPeek::shownText(bar, i));
            // The bar cuts nothing further.
            EXPECT_EQ(shown.last(), bar->tabText(i)) << when << " tab " << i;
        }
        EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), shown.size())
            << when << ": " << shown.join(" | ").toStdString();
        // Too many for the window: the row scrolls rather than squeezing.
        EXPECT_GT(bar->tabRect(bar->count() - 1).right() - bar->tabRect(0).left(), bar->width()) << when;
    };
    expectApart("one title in six folders");
    EXPECT_TRUE(bar->tabText(1).endsWith(QStringLiteral("from-calibre"))) << bar->tabText(1).toStdString();
    EXPECT_TRUE(bar->tabText(3).endsWith(QStringLiteral("old/two"))) << bar->tabText(3).toStdString();

    // Titles of one beginning and one end.
    for (int i = 0; i < docs.size(); ++i)
        docs[i]->setDocTitle(QStringLiteral("Licenses of the packages, part %1 of the collected notices, epub3 edition")
                                 .arg(i + 1));
    QApplication::processEvents();
    expectApart("titles that differ in the middle");
}

// The labels alone, for fonts of any size.
TEST(TabLabels, CutLongTitlesKeepFoldersAndNeverMakeTwoAlike)
{
    const QFontMetrics metrics(QApplication::font());
    const int longest = metrics.averageCharWidth() * 20;
    const QString sep = QStringLiteral(" \u2014 ");
    const QStringList titles = {
        QStringLiteral("Short"),
        QStringLiteral("A Title Long Enough to Be Cut in Its Middle for Sure"),
        QStringLiteral("Same Long Beginning of a Title, Part One, Same Ending"),
        QStringLiteral("Same Long Beginning of a Title, Part Two, Same Ending"),
        QStringLiteral("A Shared Title of Considerable Length") + sep + QStringLiteral("a/folder"),
        QStringLiteral("A Shared Title of Considerable Length") + sep + QStringLiteral("b/folder"),
    };
    const QStringList labels = CBookWindow::tabLabels(titles, metrics, longest);
    ASSERT_EQ(labels.size(), titles.size());
    EXPECT_EQ(labels[0], titles[0]);
    EXPECT_LE(metrics.horizontalAdvance(labels[1]), longest);
    EXPECT_TRUE(labels[1].startsWith(QStringLiteral("A Ti")) && labels[1].endsWith(QStringLiteral("Sure"))
                && labels[1].contains(QChar(0x2026)))
        << labels[1].toStdString();
    // Cut alike, they are shown whole.
    EXPECT_EQ(labels[2], titles[2]);
    EXPECT_EQ(labels[3], titles[3]);
    // The folders stay, the title gives way.
    EXPECT_TRUE(labels[4].endsWith(sep + QStringLiteral("a/folder"))) << labels[4].toStdString();
    EXPECT_TRUE(labels[5].endsWith(sep + QStringLiteral("b/folder"))) << labels[5].toStdString();
    EXPECT_LT(labels[4].size(), titles[4].size());

    // Books of one long title in one folder, told apart by their file
    // names: the title's start stays readable, each file name whole after it.
    const QString licences = QStringLiteral("Licenses of the Packages in This Distribution");
    const QStringList files = {QStringLiteral("gpl300-calibre.epub"), QStringLiteral("gpl300-pandoc.epub"),
                               QStringLiteral("gpl300-calibre.azw3")};
    QStringList sameFolder;
    for (const QString& file : files)
        sameFolder.append(licences + sep + file);
    const QStringList shown = CBookWindow::tabLabels(sameFolder, metrics, metrics.averageCharWidth() * 32);
    ASSERT_EQ(shown.size(), files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(shown[i].startsWith(QStringLiteral("Licenses of"))) << shown[i].toStdString();
        EXPECT_TRUE(shown[i].endsWith(sep + files[i])) << shown[i].toStdString();
    }
}

TEST_F(TabsTest, UntitledLibraryTabsAndDelayedCloses)
{
    CTabDoc* lib = controller()->newDocumentInTab();
    ASSERT_NE(lib, nullptr);
    EXPECT_TRUE(qobject_cast<ShelfDoc*>(lib));
    EXPECT_EQ(controllerOf(lib)->toolbarIdentifier(), "SToolbar");
    // A new library shows its books folder.
    EXPECT_TRUE(windowOf(lib)->windowTitle().startsWith("Folders")) << windowOf(lib)->windowTitle().toStdString();
    EXPECT_TRUE(controller()->hasAnyWindow());
    CTabDoc* other = controller()->newDocumentInWindow();
    EXPECT_NE(windowOf(other), windowOf(lib));
    EXPECT_EQ(controller()->inTab(), 0);

    // A delayed close runs from the event loop ...
    QPointer<CTabDoc> p = lib;
    lib->lazyClose();
    EXPECT_EQ(controller()->documentCount(), 2);
    wftest::flushDeletes();
    EXPECT_TRUE(p.isNull());
    EXPECT_EQ(controller()->documentCount(), 1);

    // ... and dies with a document that goes first.
    QPointer<CTabDoc> q = other;
    other->lazyClose();
    delete other;
    wftest::flushDeletes();
    EXPECT_TRUE(q.isNull());
    EXPECT_EQ(controller()->documentCount(), 0);
    EXPECT_TRUE(CBookWindow::orderedWindows().isEmpty());
}

} // namespace
