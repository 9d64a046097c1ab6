// Moving through a laid-out book in the reading view: pages stay whole
// and turn by the spread as the screen changes; steps before the pages
// exist stay in range; continuous layouts report the page asked for; the
// contents follow the page; the sidebar keeps its width and state per book.
#include "reading_view_fixture.h"

#include "reader/DocContentsViewController.h"

#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <limits>

using namespace wf;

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
