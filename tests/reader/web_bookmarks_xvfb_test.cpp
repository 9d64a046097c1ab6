// Bookmarks of a web book, for real: an EPUB opened through the
// application's own road is bookmarked from the toolbar, the Bookmarks menu
// and the page's menu; its pages show the marks, the sidebar lists them,
// the reader goes from one to the next, and removals take marks away.
#include "app/BookBookmarks.h"
#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/MainMenu.h"
#include "app/WrenfieldDoc.h"
#include "formats/COutline.h"
#include "formats/XMLBook.h"
#include "reader/BookContentSession.h"
#include "reader/BookWindowController.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"
#include "support/LaunchedApp.h"
#include "support/TestSupport.h"
#include "support/WebScripts.h"
#include "support/WebViewScripts.h"
#include "platform/ActionRouter.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWebEngineScript>
#include <gtest/gtest.h>

#include <optional>

namespace {

using wftest::runApp;

class WebBookmarks : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        app->recordAlerts();
        // What the launch does once the library is open.
        app->services()->loadBookmarkLists();
        book = app->folder("books") + "/Reading Test.epub";
        QProcess p;
        p.start(QStringLiteral("python3"),
                {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_reading_epub.py"), book});
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
    }
    void TearDown() override { app.reset(); }

    // The laid-out pages that show a bookmark mark.
    static QList<qint64> markedPages(CWebView* view)
    {
        QList<qint64> out;
        const QVariantList ids = runApp(view, QStringLiteral(
                                                  "Array.prototype.map.call(document.querySelectorAll("
                                                  "'.wf_pagemark > img.wf_bmimg'),function(i){"
                                                  "return +i.parentNode.parentNode.id.substring(6);})"))
                                     .toList();
        for (const QVariant& v : ids)
            out << v.toLongLong();
        std::sort(out.begin(), out.end());
        return out;
    }
    static QList<qint64> rows(QTreeView* list)
    {
        QList<qint64> out;
        QAbstractItemModel* m = list->model();
        if (!m)
            return out;
        const QModelIndex top = m->index(0, 0);
        for (int i = 0; i < m->rowCount(top); ++i)
            out << wf::COutlineItemModel::nodeOf(m->index(i, 0, top))->pageIndex();
        return out;
    }
    static bool choose(QWidget* window, const QByteArray& menuId, const QString& title)
    {
        QMenu* menu = MainMenu::findMenu(window, menuId);
        if (!menu)
            return false;
        emit menu->aboutToShow();
        bool done = false;
        for (QAction* a : menu->actions())
            if (!done && a->text() == title && a->isVisible() && a->isEnabled()) {
                a->trigger();
                done = true;
            }
        emit menu->aboutToHide();
        return done;
    }

    std::optional<wftest::LaunchedApp> app;
    QString book;
};

TEST_F(WebBookmarks, PagesAreBookmarkedMarkedListedAndSteppedThrough)
{
    WrenfieldDoc* doc = app->open(book);
    ASSERT_TRUE(doc && dynamic_cast<BookContentSession*>(doc->bookContent()));
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() > 6; }, 60000));
    auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    ASSERT_TRUE(controller);
    CWebView* view = controller->webView();
    auto* list = qobject_cast<QTreeView*>(controller->bookmarkView());
    ASSERT_TRUE(view && list);
    EXPECT_TRUE(controller->isSideGroupShown(3));
    auto* window = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_TRUE(window);
    const auto goTo = [&](qint64 page) {
        doc->goToPage(page);
        return wftest::waitUntil([&] { return view->currentPageIndex() == quint64(page); }, 10000);
    };

    // The toolbar button on page 2, the menu on page 5, the page's menu on page 4.
    ASSERT_TRUE(goTo(2));
    window->validateToolbarItems();
    QToolButton* button = nullptr;
    for (QToolButton* b : window->findChildren<QToolButton*>())
        if (b->toolTip() == QLatin1String("Bookmark") && b->isVisibleTo(window))
            button = b;
    ASSERT_TRUE(button && button->isEnabled());
    button->click();
    ASSERT_TRUE(goTo(5));
    ASSERT_TRUE(choose(window->window(), "bookmarks", "Insert Bookmark"));
    ASSERT_TRUE(goTo(4));
    bool fromPageMenu = false;
    for (QAction* a : doc->pageContextMenuItemsAtBlank(list))
        if (a->text() == QLatin1String("Insert Bookmark") && !fromPageMenu) {
            wf::ActionRouter::shared().trigger(a);
            fromPageMenu = true;
        }
    ASSERT_TRUE(fromPageMenu);

    EXPECT_EQ(rows(list), (QList<qint64>{2, 4, 5}));
    EXPECT_TRUE(wftest::waitUntil([&] { return markedPages(view) == QList<qint64>{2, 4, 5}; }, 10000))
        << markedPages(view).size();
    // From bookmark to bookmark.
    ASSERT_TRUE(choose(window->window(), "bookmarks", "Previous Bookmark"));
    EXPECT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == 2; }, 10000));
    ASSERT_TRUE(choose(window->window(), "bookmarks", "Next Bookmark"));
    EXPECT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == 4; }, 10000));
    // Removed from the list's menu: the row and the mark go.
    QAbstractItemModel* m = list->model();
    std::unique_ptr<QMenu> menu(doc->contextMenuForItems({m->index(1, 0, m->index(0, 0))}, list));
    ASSERT_TRUE(menu && menu->actions().size() == 2);
    menu->actions().at(1)->trigger();
    EXPECT_EQ(rows(list), (QList<qint64>{2, 5}));
    EXPECT_TRUE(wftest::waitUntil([&] { return markedPages(view) == QList<qint64>{2, 5}; }, 10000));
}

// The ribbon of a bookmarked page is the bookmark's own switch: the
// reader's click on it takes the bookmark off, the ribbon and the list row
// with it. A book without a cover starts its text on page 0, and that page
// shows its ribbon like any other.
TEST_F(WebBookmarks, TheFirstPageOfABookWithoutACoverShowsItsRibbonAndAClickOnARibbonTakesItsBookmarkOff)
{
    const QString bare = app->folder("books") + "/No Cover.epub";
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_reading_epub.py"), QStringLiteral("--no-cover"), bare});
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
    WrenfieldDoc* doc = app->open(bare);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() > 6; }, 60000));
    auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    ASSERT_TRUE(controller);
    CWebView* view = controller->webView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return runApp(view, QStringLiteral("!!document.getElementById('wf_bp_0')")).toBool(); }, 30000));

    doc->bookmarks()->insertNewBookmarkAtPage(0);
    doc->bookmarks()->insertNewBookmarkAtPage(3);
    ASSERT_EQ(doc->bookmarks()->bookmarkedPages(), (QList<qint64>{0, 3}));
    EXPECT_TRUE(wftest::waitUntil([&] { return markedPages(view) == QList<qint64>{0, 3}; }, 10000))
        << markedPages(view).size();

    // The reader clicks page 3's ribbon (a click the page did not take yet,
    // on a busy machine, is made again).
    doc->goToPage(3);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == 3u; }, 10000));
    bool off = false;
    for (int attempt = 0; attempt < 5 && !off; ++attempt) {
        const QVariantList at =
            runApp(view, QStringLiteral("(function(){var i=document.querySelector('#wf_bp_3 > .wf_pagemark > img.wf_bmimg');"
                                        "if(!i)return [];var b=i.getBoundingClientRect();"
                                        "return [b.left+b.width/2,b.top+b.height/2,b.width];})()"))
                .toList();
        ASSERT_EQ(at.size(), 3);
        ASSERT_GT(at[2].toDouble(), 0.0);  // the ribbon is shown
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(int(at[0].toDouble()), int(at[1].toDouble())));
        off = wftest::waitUntil([&] { return doc->bookmarks()->bookmarkedPages() == QList<qint64>{0}; }, 3000);
    }
    ASSERT_TRUE(off);
    EXPECT_TRUE(wftest::waitUntil([&] { return markedPages(view) == QList<qint64>{0}; }, 10000));
    EXPECT_EQ(view->currentPageIndex(), 3u);

    // In the continuous layout a ribbon put on a page away from the screen
    // is brought into view.
    QAction continuous;
    continuous.setData(101);
    controller->layoutBookPage(&continuous);
    ASSERT_EQ(view->displayMode(), 1);
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return runApp(view, QStringLiteral("WF.book.ready && !WF.book.paginating")).toBool(); }, 60000));
    runApp(view, QStringLiteral("window.scrollTo(0, 0); true"));
    const QString ribbonTop = QStringLiteral(
        "(function(){var i=document.querySelector('#wf_bp_6 > .wf_pagemark > img.wf_bmimg');"
        "return i ? i.getBoundingClientRect().top : -99999;})()");
    const QString inView = QStringLiteral("(function(){var t=%1;return t>=0&&t<window.innerHeight;})()").arg(ribbonTop);
    // (The page is below the screen.)
    ASSERT_TRUE(wftest::waitUntil([&] {
        return runApp(view, QStringLiteral("document.getElementById('wf_bp_6').getBoundingClientRect().top"
                                           " >= window.innerHeight"))
            .toBool();
    }));
    doc->bookmarks()->insertNewBookmarkAtPage(6);
    EXPECT_TRUE(wftest::waitUntil([&] { return runApp(view, inView).toBool(); }, 10000))
        << runApp(view, ribbonTop).toDouble();
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

} // namespace
