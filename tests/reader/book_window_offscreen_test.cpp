// The book window's tab page: toolbars, the search field and its menus,
// the items of a window's tabs, the page-turn overlay, the note pop-over
// and the progress sheet.
#include "app/AppDelegate.h"
#include "app/CTabDoc.h"
#include "app/WrenfieldDoc.h"
#include "platform/Defaults.h"
#include "reader/BookWindowController.h"
#include "reader/CBookWindow.h"
#include "reader/CNotePopWindow.h"
#include "reader/CProgressController.h"
#include "support/FakeRealView.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// A book tab that counts what the window asks of it.
class CountingBook : public WrenfieldDoc {
    Q_OBJECT
public:
    int searches = 0;
    int bookmarks = 0;
    bool back = false;
    void searchInDoc(QLineEdit*) override { ++searches; }
    bool canGoBack() const override { return back; }
    Q_INVOKABLE void toggleBookmark(QObject* sender) { ++bookmarks; }
    // This book (no file, no library record) keeps no bookmarks of its own:
    // it answers for the button itself.
    int canDealWithAction(QByteArrayView action, QAction* item) override
    {
        return action == "toggleBookmark" ? 1 : WrenfieldDoc::canDealWithAction(action, item);
    }
};

// A library tab on a location.
class CountingLocation : public CTabDoc {
    Q_OBJECT
public:
    explicit CountingLocation(const QUrl& location) { setUrl(location); setTitleName(location.toString()); }
    int searches = 0;
    int layouts = 0;
    int presentations = 0;
    void enterPresentationMode() override
    {
        ++presentations;
        CTabDoc::enterPresentationMode();
    }
    void exitPresentationMode() override
    {
        ++presentations;
        CTabDoc::exitPresentationMode();
    }
    void searchInDoc(QLineEdit*) override { ++searches; }
    Q_INVOKABLE void changeShelfLayout(QObject* sender) { ++layouts; }
};

class BookWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        xdg = std::make_unique<wftest::ScopedXdg>();
        BookWindowController::registerWindowControllers();
    }
    void TearDown() override
    {
        for (const QPointer<CTabDoc>& d : docs)
            if (d)
                d->close();
        wftest::flushDeletes();
        EXPECT_TRUE(CBookWindow::orderedWindows().isEmpty());
        xdg.reset();
    }
    template <class Doc>
    Doc* show(Doc* doc)
    {
        docs.append(doc);
        doc->makeWindowControllers();
        doc->showWindows();
        return doc;
    }
    static BookWindowController* wc(CTabDoc* doc) { return dynamic_cast<BookWindowController*>(doc->windowController()); }

    std::unique_ptr<wftest::ScopedXdg> xdg;
    QList<QPointer<CTabDoc>> docs;
};

QStringList actionNames(QToolBar* bar)
{
    QStringList out;
    for (QAction* a : bar->actions())
        out.append(a->objectName());
    return out;
}

QAction* menuItem(QMenu* menu, int tag)
{
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->data().toInt() == tag)
            return a;
    return nullptr;
}

TEST_F(BookWindowTest, BookAndLibraryTabsHaveTheirToolbars)
{
    BookWindowController* book = wc(show(new CountingBook));
    EXPECT_EQ(book->toolbarIdentifier(), "CToolbar");
    const QStringList bookItems = {"Navigation", "NSToolbarFlexibleSpaceItem", "Layout", "Sidebar", "Collection",
                                   "Bookmark", "Meta", "NSToolbarSpaceItem", "Search"};
    EXPECT_EQ(book->toolbarDefaultItemIdentifiers(), bookItems);
    EXPECT_EQ(book->toolbarAllowedItemIdentifiers(), bookItems);
    EXPECT_EQ(actionNames(book->toolbar()), bookItems);
    EXPECT_EQ(book->toolbarItem("Meta")->text(), "Meta");
    EXPECT_EQ(book->toolbar()->toolButtonStyle(), Qt::ToolButtonIconOnly);

    BookWindowController* lib = wc(show(new CountingLocation(QUrl("channel://localhost/folder/4"))));
    EXPECT_EQ(lib->toolbarIdentifier(), "SToolbar");
    const QStringList libItems = {"Navigation", "NSToolbarFlexibleSpaceItem", "ShelfLayout", "NSToolbarSpaceItem",
                                  "Search"};
    EXPECT_EQ(actionNames(lib->toolbar()), libItems);
    EXPECT_EQ(lib->toolbarItem("ShelfLayout")->text(), "Layout");
    EXPECT_EQ(lib->toolbarItem("Bookmark"), nullptr);
    EXPECT_EQ(lib->searchMenu(), lib->shelfSearchMenu());
    EXPECT_NE(book->searchMenu(), book->shelfSearchMenu());

    // Both tabs share one window; its tab bar shows from two tabs on.
    ASSERT_EQ(CBookWindow::orderedWindows().size(), 1);
    CBookWindow* window = book->bookWindow();
    EXPECT_EQ(lib->bookWindow(), window);
    EXPECT_EQ(window->count(), 2);

    // Toolbar visibility is the user's, and new tabs follow it.
    lib->toggleToolbar();
    EXPECT_FALSE(lib->toolbar()->isVisibleTo(lib));
    EXPECT_TRUE(BookWindowController::getPreferenceForToolBar());
    BookWindowController* third = wc(show(new CountingBook));
    EXPECT_FALSE(third->toolbar()->isVisibleTo(third));
    third->toggleToolbar();
    EXPECT_FALSE(BookWindowController::getPreferenceForToolBar());
}

TEST_F(BookWindowTest, ToolbarItemsSendTheirActionsToTheDocument)
{
    auto* book = show(new CountingBook);
    BookWindowController* c = wc(book);
    auto* bookmark = qobject_cast<QToolButton*>(c->toolbar()->widgetForAction(c->toolbarItem("Bookmark")));
    ASSERT_NE(bookmark, nullptr);
    bookmark->click();
    bookmark->click();
    EXPECT_EQ(book->bookmarks, 2);
    // An action the document has no answer for does nothing.
    auto* meta = qobject_cast<QToolButton*>(c->toolbar()->widgetForAction(c->toolbarItem("Meta")));
    ASSERT_NE(meta, nullptr);
    meta->click();

    QWidget* nav = c->toolbar()->widgetForAction(c->toolbarItem("Navigation"));
    ASSERT_NE(nav, nullptr);
    const QList<QToolButton*> arrows = nav->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    EXPECT_FALSE(arrows.at(0)->isEnabled());
    book->back = true;
    c->updateBackForwardButtons();
    EXPECT_TRUE(arrows.at(0)->isEnabled());
    EXPECT_FALSE(arrows.at(1)->isEnabled());

    auto* lib = show(new CountingLocation(QUrl("list://localhost/library")));
    BookWindowController* lc = wc(lib);
    lc->setShelfLayout(2);
    EXPECT_EQ(lc->shelfLayout(), 2);
    QWidget* segments = lc->toolbar()->widgetForAction(lc->toolbarItem("ShelfLayout"));
    const QList<QToolButton*> buttons = segments->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 4);
    buttons.at(3)->click();
    EXPECT_EQ(lc->shelfLayout(), 3);
    EXPECT_EQ(lib->layouts, 1);
}

TEST_F(BookWindowTest, SearchFieldTypesPlaceholdersAndSearchesAgain)
{
    auto* book = show(new CountingBook);
    BookWindowController* c = wc(book);
    QLineEdit* field = c->getSearchField();
    EXPECT_EQ(c->getSearchType(), 20);
    EXPECT_EQ(field->placeholderText(), "Search");
    c->changeSearchTypeMenu(10);
    EXPECT_EQ(field->placeholderText(), "Find");
    EXPECT_EQ(book->searches, 0);  // nothing typed, nothing searched

    // Typing sends the field's action; Return does too.
    field->setFocus();
    QTest::keyClicks(field, "ab");
    EXPECT_EQ(book->searches, 2);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(book->searches, 3);

    // The type already chosen runs no search; another one searches again.
    c->changeSearchTypeMenu(10);
    EXPECT_EQ(book->searches, 3);
    QAction* search = menuItem(c->searchMenu(), 20);
    ASSERT_NE(search, nullptr);
    search->trigger();
    EXPECT_EQ(c->getSearchType(), 20);
    EXPECT_EQ(book->searches, 4);
    EXPECT_TRUE(c->validateMenuItem(search));
    EXPECT_TRUE(search->isChecked());
    QAction* find = menuItem(c->searchMenu(), 10);
    EXPECT_TRUE(c->validateMenuItem(find));
    EXPECT_FALSE(find->isChecked());

    // Filled in from outside, the field searches nothing by itself.
    c->endEditingForSearchField();
    EXPECT_TRUE(field->text().isEmpty());
    c->setEditingForSearchField("moon");
    EXPECT_EQ(field->text(), "moon");
    c->setEditingForSearchField("sun");
    EXPECT_EQ(field->text(), "moon");
    c->setSearchContent("stars");
    EXPECT_EQ(field->text(), "stars");
    EXPECT_EQ(book->searches, 4);

    // A library tab's field says which field of the books it searches,
    // for either place; its targets re-run a search only when there is text.
    auto* lib = show(new CountingLocation(QUrl("channel://localhost/folder/7")));
    BookWindowController* lc = wc(lib);
    lc->changeSearchTypeMenu(10);
    EXPECT_EQ(lc->getSearchField()->placeholderText(), "Search File Names");
    EXPECT_EQ(lc->getShelfSearchTargetType(), 30);
    QAction* content = menuItem(lc->shelfSearchMenu(), 40);
    ASSERT_NE(content, nullptr);
    content->trigger();
    EXPECT_EQ(lc->getShelfSearchTargetType(), 40);
    EXPECT_EQ(lc->getSearchField()->placeholderText(), "Search Content");
    EXPECT_EQ(lib->searches, 0);
    lc->setSearchContent("tide");
    menuItem(lc->shelfSearchMenu(), 60)->trigger();
    EXPECT_EQ(lib->searches, 1);
    for (int tag : {10, 20, 30, 40, 50, 60, 70}) {
        QAction* item = menuItem(lc->shelfSearchMenu(), tag);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(lc->validateMenuItem(item));
        EXPECT_EQ(item->isChecked(), tag == 10 || tag == 60) << tag;
    }
}

TEST_F(BookWindowTest, SearchLocationsSetTheTabsSearchTarget)
{
    const struct {
        const char* url;
        int target;
    } cases[] = {{"search://localhost/a%20b?t=content", 40}, {"search://localhost/x?t=title", 50},
                 {"search://localhost/x?t=author&c=7", 60},  {"search://localhost/x?t=publisher", 70},
                 {"search://localhost/x?t=filename", 30},    {"search://localhost/x", 30},
                 {"channel://localhost/folder/4?t=author", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto* doc = show(new CountingLocation(QUrl(c.url)));
        EXPECT_EQ(doc->searchTargetType(), c.target);
    }
}

TEST_F(BookWindowTest, TabFileItemsOfAWindow)
{
    auto* lone = show(new CountingLocation(QUrl("channel://localhost/folder/3")));
    EXPECT_TRUE(wc(lone)->getTabFileItems(true).isEmpty());
    EXPECT_TRUE(wc(lone)->getTabFileItems(false).isEmpty());
    for (const char* u : {"channel://localhost/folder/4", "channel://localhost/folder/5",
                          "channel://localhost/folder/6", "search://localhost/x?t=title"})
        show(new CountingLocation(QUrl(u)));
    auto* noLocation = show(new CountingLocation(QUrl()));
    ASSERT_EQ(wc(noLocation)->bookWindow()->count(), 6);

    const QVariantList all = wc(lone)->getTabFileItems(false);
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all.at(1).toMap().value("url").toString(), "channel://localhost/folder/4");
    const QVariantList kept = wc(noLocation)->getTabFileItems(true);
    EXPECT_EQ(kept, (QVariantList{QVariantMap{{"url", "channel://localhost/folder/3"}},
                                  QVariantMap{{"url", "search://localhost/x?t=title"}}}));
}

// A reading view that tells the window its layout.
QWidget* readingView(BookWindowController* c, int mode, bool scrolls)
{
    auto* view = new QWidget(c->getContentViewForTab());
    view->setGeometry(0, 0, 400, 300);
    if (mode >= 0)
        view->setProperty("displayMode", mode);
    view->setProperty("hasScrollContents", scrolls);
    return view;
}

TEST_F(BookWindowTest, PageTurnOverlayAtTheEdgesOfPagedLayouts)
{
    BookWindowController* c = wc(show(new CountingBook));
    struct Case {
        const char* name;
        int mode;
        bool scrolls;
        QPoint at;
        int direction;  // -1: no overlay
    };
    // Areas 40 x 80, 6 from the edges, centred: y 110..190; right x 354..394
    // (339..379 beside a scroller), left x 6..46; right and bottom edges out.
    const QList<Case> cases = {
        {"right edge, one page", 0, false, {360, 150}, 1},
        {"left edge, two pages", 2, false, {6, 110}, 0},
        {"left of the left area", 0, false, {5, 150}, -1},
        {"right edge is outside", 0, false, {394, 150}, -1},
        {"bottom edge is outside", 0, false, {20, 190}, -1},
        {"beside a scroller", 0, true, {378, 150}, 1},
        {"under the scroller", 0, true, {385, 150}, -1},
        {"middle of the page", 0, false, {200, 150}, -1},
        {"continuous layout", 1, false, {360, 150}, -1},
        {"two pages continuous", 3, false, {20, 150}, -1},
        {"per-file pages", 4, false, {20, 150}, -1},
        {"a view without a layout", -1, false, {20, 150}, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QWidget* view = readingView(c, k.mode, k.scrolls);
        c->toggleOperationsWindow(view, k.at);
        EXPECT_EQ(c->isFlipOverlayShown(), k.direction >= 0);
        EXPECT_EQ(c->flipOverlayDirection(), k.direction);
        if (k.direction >= 0) {
            EXPECT_TRUE(c->flipOverlay()->isVisibleTo(c));
            // Once open, a move inside the areas changes nothing.
            c->toggleOperationsWindow(view, k.direction == 1 ? QPoint(20, 150) : k.at);
            EXPECT_EQ(c->flipOverlayDirection(), k.direction);
        }
        c->dismissFlipOverlayWindow();
        EXPECT_FALSE(c->isFlipOverlayShown());
        delete view;
    }

    // At the book's ends only the turn that leads somewhere is offered.
    class AtTheEnd : public wftest::FakeRealView {
    public:
        using FakeRealView::FakeRealView;
        bool canGoToNextPage() const override { return false; }
    };
    auto* last = new AtTheEnd(c->getContentViewForTab());
    last->setGeometry(0, 0, 400, 300);
    last->setProperty("displayMode", 0);
    c->toggleOperationsWindow(last, {360, 150});
    EXPECT_FALSE(c->isFlipOverlayShown());
    c->toggleOperationsWindow(last, {20, 150});
    EXPECT_TRUE(c->isFlipOverlayShown());
    EXPECT_EQ(c->flipOverlayDirection(), 0);
    c->dismissFlipOverlayWindow();
    delete last;

    // Leaving the edges takes the overlay away; so does an open note.
    QWidget* view = readingView(c, 0, false);
    c->toggleOperationsWindow(view, {360, 150});
    ASSERT_TRUE(c->isFlipOverlayShown());
    c->toggleOperationsWindow(view, {200, 150});
    EXPECT_FALSE(c->isFlipOverlayShown());
    ASSERT_TRUE(c->toggleNote(new CNotePopWindow(view, "a note", Qt::yellow, view->mapToGlobal(QPoint(100, 100))),
                              view, false));
    c->toggleOperationsWindow(view, {360, 150});
    EXPECT_FALSE(c->isFlipOverlayShown());
    c->dismissNotePopWindow();
    c->toggleOperationsWindow(view, {360, 150});
    EXPECT_TRUE(c->isFlipOverlayShown());

    // The pointer is always over the turn button while the bubble shows: its
    // arrow must still stand out there (seen over a white page), lighter
    // than the bubble and outlined darker than it.
    auto* turn = c->flipOverlay()->findChild<QToolButton*>(QStringLiteral("turnButton"));
    ASSERT_TRUE(turn);
    turn->setAttribute(Qt::WA_UnderMouse);
    const QImage shot = c->flipOverlay()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage onPage(shot.size(), QImage::Format_ARGB32_Premultiplied);
    onPage.fill(Qt::white);
    QPainter(&onPage).drawImage(0, 0, shot);
    const QRect button(turn->mapTo(c->flipOverlay(), QPoint(0, 0)), turn->size());
    const QPoint middle = button.center();
    int arrow = 0, outline = 255;
    for (int y = middle.y() - 10; y <= middle.y() + 10; ++y)
        for (int x = middle.x() - 10; x <= middle.x() + 10; ++x) {
            arrow = std::max(arrow, qGray(onPage.pixel(x, y)));
            outline = std::min(outline, qGray(onPage.pixel(x, y)));
        }
    const int ground = qGray(onPage.pixel(button.left() + 2, button.top() + 2));
    EXPECT_GT(arrow - ground, 30) << "arrow " << arrow << " on " << ground;
    EXPECT_GT(ground - outline, 60) << "outline " << outline << " on " << ground;
    turn->setAttribute(Qt::WA_UnderMouse, false);

    // The tab going away takes the overlay with it.
    c->windowWillClose();
    EXPECT_FALSE(c->isFlipOverlayShown());
}

TEST_F(BookWindowTest, NotePopUpIsOneAtATimeAndGoesWithTheTab)
{
    BookWindowController* c = wc(show(new CountingBook));
    QWidget* view = readingView(c, 0, false);
    QStringList saved;
    const auto make = [&](const QString& text) {
        auto* pop = new CNotePopWindow(view, text, Qt::yellow, view->mapToGlobal(QPoint(200, 100)));
        QObject::connect(pop, &CNotePopWindow::noteTextChanged, [&saved](const QString& t) { saved.append(t); });
        return pop;
    };
    QPointer<CNotePopWindow> first = make("A <b>plain</b> note");
    ASSERT_TRUE(c->toggleNote(first, view, true));
    ASSERT_TRUE(c->isNotePopShown());
    EXPECT_EQ(c->notePopWindow(), first);
    EXPECT_EQ(first->textView()->toPlainText(), "A <b>plain</b> note");
    EXPECT_EQ(first->textView()->palette().color(QPalette::Base), QColor(Qt::yellow));
    EXPECT_EQ(first->textView()->palette().color(QPalette::Text), QColor(65, 65, 65));

    // While one is open another is refused and goes at once.
    QPointer<CNotePopWindow> second = make("other");
    EXPECT_FALSE(c->toggleNote(second, view, false));
    EXPECT_EQ(c->notePopWindow(), first);
    wftest::flushDeletes();
    EXPECT_TRUE(second.isNull());

    // Taken down by the window (the tab closing); what was typed went to the note.
    first->textView()->setPlainText("changed");
    saved.clear();
    first->textView()->moveCursor(QTextCursor::End);
    first->textView()->insertPlainText("!");
    c->windowWillClose();
    EXPECT_FALSE(c->isNotePopShown());
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(saved.last(), "changed!");
    wftest::flushDeletes();
    EXPECT_TRUE(first.isNull());

    // Once it is gone a new one opens; one that fades is no longer open.
    QPointer<CNotePopWindow> third = make("third");
    ASSERT_TRUE(c->toggleNote(third, view, false));
    third->startFade();
    EXPECT_FALSE(c->isNotePopShown());
    EXPECT_TRUE(wftest::waitUntil([&] { return third.isNull(); }, 5000));
}

TEST_F(BookWindowTest, ProgressSheetFromStartToEnd)
{
    BookWindowController* c = wc(show(new CountingBook));
    c->setProgressValue(3);  // nothing shown: nothing happens
    c->endProgress();
    c->showProgress(200, "Exporting pages");
    CProgressController* sheet = c->progressController();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->isAnimating());
    EXPECT_EQ(sheet->message(), "Exporting pages");
    EXPECT_EQ(sheet->maxValue(), 200);
    c->setProgressValue(50);
    EXPECT_EQ(sheet->value(), 50);
    // Shown again while open: the same sheet, new values.
    c->showProgress(10, "Printing");
    EXPECT_EQ(c->progressController(), sheet);
    EXPECT_EQ(sheet->message(), "Printing");
    QPointer<CProgressController> gone = sheet;
    c->endProgress();
    EXPECT_EQ(c->progressController(), nullptr);
    wftest::flushDeletes();
    EXPECT_TRUE(gone.isNull());
}

TEST_F(BookWindowTest, TabDocumentBasics)
{
    // No placement asked and "CPreferTabs" 0: the automatic tabbing mode;
    // 1 and 2 are the user's tabs and windows.
    const struct {
        qint64 prefer;
        TabbingMode mode;
    } modes[] = {{0, TabbingMode::Automatic}, {1, TabbingMode::Preferred}, {2, TabbingMode::Disallowed},
                 {7, TabbingMode::Automatic}};
    for (const auto& m : modes) {
        xdg->defaults().setInteger("CPreferTabs", m.prefer);
        auto* doc = show(new CountingLocation(QUrl("list://localhost/library")));
        EXPECT_EQ(doc->windowController()->tabbingMode(), m.mode) << m.prefer;
    }

    // Before launch sets a current system's code, a subtitle goes into the title.
    ASSERT_LT(AppDelegate::systemVersionCode(), 4352);
    auto* doc = show(new CountingLocation(QUrl("channel://localhost/folder/9")));
    doc->setDocTitle("Shelf");
    doc->setDocSubTitle("12 books");
    EXPECT_EQ(doc->windowController()->title(), "Shelf - 12 books");
    EXPECT_TRUE(doc->windowController()->subtitle().isEmpty());
    EXPECT_EQ(doc->windowController()->hostWindow()->windowTitle(), "Shelf - 12 books");

    // Presentation mode changes only when asked for the other state.
    doc->setPresentationMode(false);
    EXPECT_EQ(doc->presentations, 0);
    doc->setPresentationMode(true);
    doc->setPresentationMode(true);
    EXPECT_EQ(doc->presentations, 1);
    EXPECT_TRUE(doc->inPresentationMode());
    doc->setPresentationMode(false);
    EXPECT_EQ(doc->presentations, 2);
    EXPECT_FALSE(doc->inPresentationMode());

    // The sidebar state flips even while the tab shows no sidebar.
    doc->toggleSidebarShowing();
    EXPECT_TRUE(doc->isSideBarHidden());
    // A closed document is closed once.
    doc->close();
    EXPECT_TRUE(doc->isClosed());
    doc->close();
}

TEST_F(BookWindowTest, PreferencesOfToolbarAndSidebars)
{
    BookWindowController::setPreferenceForSideBar(true);
    EXPECT_TRUE(BookWindowController::getPreferenceForSideBar());
    EXPECT_TRUE(xdg->defaults().boolForKey("notShowingDocSideBar"));
    BookWindowController::setPreferenceForShelfSideBar(true);
    EXPECT_TRUE(xdg->defaults().boolForKey("notShowingShelfSideBar"));
    BookWindowController::setPreferenceForShelfSideBar(false);
    EXPECT_FALSE(BookWindowController::getPreferenceForShelfSideBar());

    xdg->defaults().setDouble("LastShelfContentWidth", 612.5);
    BookWindowController* c = wc(show(new CountingLocation(QUrl("list://localhost/library"))));
    EXPECT_EQ(c->lastShelfContWidth(), 612.5);
    c->setLastShelfContWidth(480);
    EXPECT_EQ(xdg->defaults().doubleForKey("LastShelfContentWidth"), 480);
    EXPECT_FALSE(c->inSimplePresentation());
}

TEST_F(BookWindowTest, TabsGoWhileTheirWindowIsStillWhole)
{
    // A page that goes answers its pending script calls at once, and another
    // tab's page still loading (as at quit) may report in meanwhile: once the
    // tabs went as children, after the window's own members, and such a page
    // reached lists and widgets already gone.
    auto* first = show(new CountingBook);
    auto* second = show(new CountingBook);
    CBookWindow* window = wc(first)->bookWindow();
    ASSERT_TRUE(window);
    ASSERT_EQ(wc(second)->bookWindow(), window);
    QPointer<BookWindowController> later = wc(second);
    bool reported = false;
    QObject::connect(readingView(wc(first), -1, false), &QObject::destroyed, [&] {
        ASSERT_TRUE(later);
        // Still a book window, not a widget half through its destruction.
        ASSERT_TRUE(qobject_cast<CBookWindow*>(later->window()));
        EXPECT_EQ(later->bookWindow(), window);
        second->setDocSubTitle(QStringLiteral("page 3"));
        // What a page that finished loading builds in its tab.
        new QWidget(later->getContentViewForTab());
        reported = true;
    });
    delete window;
    EXPECT_TRUE(reported);
    EXPECT_FALSE(later);
}

TEST(BookWindowTabs, TitlesSharedByTwoBooksCarryTheFoldersThatTellThemApart)
{
    using Tabs = QList<CBookWindow::TabName>;
    const struct {
        const char* what;
        Tabs tabs;
        QStringList shown;
    } cases[] = {
        {"different titles stay bare",
         {{"Emma", "/b/a/emma.epub"}, {"Persuasion", "/b/c/p.epub"}},
         {"Emma", "Persuasion"}},
        {"same title, different folders",
         {{"Emma", "/books/calibre/emma.epub"}, {"Emma", "/books/pandoc/emma.epub"}},
         {"Emma \u2014 calibre", "Emma \u2014 pandoc"}},
        {"parent folders of one name: as many folders as it takes",
         {{"Emma", "/x/one/out/emma.epub"}, {"Emma", "/x/two/out/emma.epub"}, {"Map", "/x/map.cbz"}},
         {"Emma \u2014 one/out", "Emma \u2014 two/out", "Map"}},
        {"one folder, other files: the file names",
         {{"Emma", "/b/emma.epub"}, {"Emma", "/b/emma.mobi"}},
         {"Emma \u2014 emma.epub", "Emma \u2014 emma.mobi"}},
        {"one file twice, and a tab without a file",
         {{"Emma", "/b/emma.epub"}, {"Emma", "/b/./emma.epub"}, {"Emma", ""}},
         {"Emma", "Emma", "Emma"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBookWindow::distinctTabTitles(c.tabs), c.shown) << c.what;
}

TEST_F(BookWindowTest, WindowsAreSizedForReadingThenKeepTheSizeTheUserGaveThem)
{
    // Nothing remembered: most of the screen's height, not too wide, never
    // larger than the screen.
    EXPECT_EQ(CBookWindow::initialSize(QRect(0, 0, 1400, 1000)), QSize(1120, 900));
    EXPECT_EQ(CBookWindow::initialSize(QRect(0, 24, 1920, 1056)), QSize(1187, 950));
    EXPECT_EQ(CBookWindow::initialSize(QRect(0, 0, 600, 400)), QSize(600, 400));

    // The size the user gives a window is the next window's.
    CountingLocation* first = show(new CountingLocation(QUrl("list://localhost/library")));
    QWidget* window = wc(first)->window();
    ASSERT_TRUE(window && window->isVisible());
    window->resize(700, 520);
    QCoreApplication::processEvents();
    EXPECT_EQ(xdg->defaults().doubleForKey(CBookWindow::kWidthKey), 700);
    EXPECT_EQ(xdg->defaults().doubleForKey(CBookWindow::kHeightKey), 520);
    CBookWindow other;
    EXPECT_EQ(other.size(), QSize(700, 520));
    EXPECT_EQ(CBookWindow::initialSize(QRect(0, 0, 640, 500)), QSize(640, 500));
    // A remembered size too small to read in is not taken.
    xdg->defaults().setDouble(CBookWindow::kWidthKey, 100);
    EXPECT_EQ(CBookWindow::initialSize(QRect(0, 0, 1400, 1000)), QSize(1120, 900));
}

} // namespace

#include "book_window_offscreen_test.moc"
