// The application's menus: the bar offers only commands that exist, every
// item is validated by the window and the tab in front, and the menus filled
// when they open show the state of that moment.
#include "app/AppDelegate.h"
#include "app/BookSheets.h"
#include "app/HelpWindow.h"
#include "platform/Alerts.h"
#include "app/CDocumentController.h"
#include "app/CPreferenceController.h"
#include "app/CTextEncodingMenu.h"
#include "app/LibraryLists.h"
#include "app/MainMenu.h"
#include "app/ShelfHistory.h"
#include "app/ViewCommands.h"
#include "app/WrenfieldDoc.h"
#include "formats/chm/CHMDocument.h"
#include "library/Article.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "library/FoldersTree.h"
#include "reader/BookWindowController.h"
#include "reader/CBookWindow.h"
#include "support/LaunchedApp.h"
#include "support/DarkPalette.h"
#include "support/StandInReaders.h"
#include "support/TestDesktopEntries.h"
#include "shelf/ShelfDoc.h"
#include "support/TestSupport.h"
#include "platform/StoredNames.h"
#include "platform/TextEncoding.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QUrlQuery>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

// The actions of a menu's items, separators as "-", submenus as "<id>".
QStringList itemsOf(QMenu* menu)
{
    // Separators are tested first and submenus second, so a submenu is listed by its id even when
    // it is hidden; only plain items are dropped for being invisible. The list can therefore be
    // shorter than menu->actions(), and an index into one is an index into the other only while
    // nothing is hidden.
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            out.append("-");
        else if (a->menu())
            out.append("<" + QString::fromLatin1(MainMenu::menuId(a->menu())) + ">");
        else if (a->isVisible())
            out.append(a->text());
    }
    return out;
}

// Searches the whole tree of children under the window, so items inside submenus are found too,
// and returns the first match. A negative tag means any tag will do; pass one when several items
// share an action, as the page colour items do. Null means the window has no such item, which the
// tests use to check that a command was left out.
QAction* itemWithAction(QWidget* window, const char* action, int tag = -1)
{
    for (QAction* a : window->findChildren<QAction*>())
        if (wf::ActionRouter::actionOf(a) == action && (tag < 0 || wf::ActionRouter::tagOf(a) == tag))
            return a;
    return nullptr;
}

// A library's reading lists as the library window keeps them, in memory.
struct FakeLists {
    // Being a set, it holds a pair once however often it is added, while the log keeps a line for
    // each call made through the services.
    QSet<QPair<qint64, qint64>> members;  // (book id, list id)
    QStringList log;
    // Fills in three entries of the program-wide service table and leaves the others as they are.
    // The functions capture this object, so it must stay where it is and outlive each call made
    // through them.
    void install()
    {
        LibraryListServices& s = LibraryLists::services();
        s.isBookInList = [this](qint64 book, qint64 list) { return members.contains({book, list}); };
        s.addBookToList = [this](Article* book, Folder* list) {
            members.insert({book->itemId(), list->itemId()});
            log.append("add " + list->name());
        };
        s.removeBookFromList = [this](Article* book, Folder* list) {
            members.remove({book->itemId(), list->itemId()});
            log.append("remove " + list->name());
        };
    }
    // Empties the whole table, not just the three entries made by install(). That also drops a
    // function a test has put there itself, such as an addBooksToList that refers to the test's
    // local variables.
    ~FakeLists() { LibraryLists::services() = {}; }
};

// Launches a fresh application for each test, with a database, a folders tree and an encoding
// menu, but without reading lists. Tests open books through openBook(), which changes the tab in
// front, and then look either at a bar they install in a window of their own or at a menu from
// filled(). A change to the lists in the database has to be followed by rebuildTree() before a
// menu is filled again.
class MenusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The launch comes first because every later step of the set-up goes through the
        // application or replaces something program-wide.
        app.emplace();
        // The tests give the reading lists of their own (FakeLists), not
        // the library window's.
        LibraryLists::services() = {};
        // The tree on the next line is built on the open database. A fatal failure here makes
        // GoogleTest skip the test's body, so no test runs on a half-made application.
        ASSERT_TRUE(app->services()->openDatabase());
        app->services()->buildFoldersTree();
        app->services()->createTextEncodingMenu();
        books = app->folder("books");
    }
    void TearDown() override { app.reset(); }

    // Writes a small text file under the given name and opens it, so the extension alone tells the
    // program which kind of book it is. The checks inside don't stop the test, because ASSERT
    // can't be used in a function that returns a value; a failed open gives null, and callers must
    // check for it before using the book.
    WrenfieldDoc* openBook(const QString& name)
    {
        const QString path = books + "/" + name;
        EXPECT_TRUE(wftest::writeFile(path, "book " + name.toUtf8()));
        wf::Error error;
        CTabDoc* doc = CDocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(
            QUrl::fromLocalFile(path), true, &error);
        EXPECT_NE(doc, nullptr) << error.reason.toStdString();
        return qobject_cast<WrenfieldDoc*>(doc);
    }
    // A menu of that id, filled now as it would be when it opens.
    QMenu* filled(const QByteArray& id)
    {
        // The fixture owns the menus until it is destroyed, so a returned pointer and its actions
        // stay valid while further menus are made; the vector may move its unique_ptrs but not the
        // menus themselves. Each call makes a new menu, so one filled earlier keeps showing the
        // state of its own moment and has to be asked for again after a change.
        menus.push_back(std::make_unique<QMenu>());
        QMenu* menu = menus.back().get();
        // The menu gets its id before it is filled, since fillMenu() is handed only the menu and
        // must learn from it what to put in.
        MainMenu::makeFilledMenu(menu, id);
        app->delegate()->fillMenu(menu);
        return menu;
    }
    // Replaces the shared tree with one read from the database again. Tests call it after adding
    // list folders and before filling menus that should show them; pointers to folders got from
    // addListFolder() are still used after it.
    static void rebuildTree()
    {
        FoldersTree::setShared(std::make_unique<FoldersTree>(Database::sharedDatabase()))->initialiseFoldersTree();
    }

    // Declared before the application so that the readers exist before it is launched and are
    // still there when it has gone.
    wftest::StandInReaders readers;
    // Optional, so that the application starts in SetUp() and ends in TearDown() instead of living
    // exactly as long as the fixture object.
    std::optional<wftest::LaunchedApp> app;
    std::vector<std::unique_ptr<QMenu>> menus;
    QString books;
};

} // namespace

// Walks the table the bar is made from instead of an installed bar, so items left out for want of
// a format or service are checked as well. It is enough that one of the five possible responders
// knows the action.
TEST_F(MenusTest, EveryItemOfTheBarHasACommandBehindIt)
{
    // Whoever answers an action: the application, a window, a book or its
    // view, or a library tab.
    auto* book = new WrenfieldDoc;
    BookWindowController window(book);
    ShelfDoc library;
    for (const MainMenuItem& item : MainMenu::items()) {
        // Entries without an action have no command of their own to look for.
        if (!item.action)
            continue;
        SCOPED_TRACE(item.action);
        // This asks whether a command exists at all, not whether it could be done now; the
        // validation tests below cover that.
        EXPECT_TRUE(app->delegate()->respondsToAction(item.action) || window.respondsToAction(item.action) ||
                    wf::ActionRouter::hasCommand(book, item.action) || ViewCommands::isViewCommand(item.action) ||
                    wf::ActionRouter::hasCommand(&library, item.action));
    }
    // The checks above are EXPECTs, so a failed one doesn't leave the test before the book is
    // freed.
    delete book;
}

// Installs the bar twice, first with the page formats and list services taken away and then with
// both present, and compares which items were made.
TEST_F(MenusTest, TheBarOffersTheCommandsOfTheFormatsAndServicesPresent)
{
    const auto bar = [] {
        // A new window for each call, so that the checks look at a bar installed under the formats
        // and services of that moment.
        auto w = std::make_unique<QMainWindow>();
        MainMenu::install(w.get());
        return w;
    };
    {
        // Only reflowable books of one page: no PDF, comic or CHM books.
        const QList<wf::BookFormat> saved = wf::BookFormats::allFormats();
        // The list of formats is shared by the whole program. The full one is kept in saved and
        // must be put back before the block ends, so the checks in between are EXPECTs, which
        // can't leave early.
        QList<wf::BookFormat> pages;
        for (const wf::BookFormat& f : saved)
            if (f.typeName == "EPUB" || f.typeName == "MOBI")
                pages.append(f);
        wf::BookFormats::restoreFormats(pages);
        auto w = bar();
        // An item that needs no special format must be there; otherwise the nulls expected below
        // could just mean that the bar is empty.
        EXPECT_NE(itemWithAction(w.get(), "openDocument"), nullptr);
        EXPECT_EQ(itemWithAction(w.get(), "rotateLeft"), nullptr);
        EXPECT_EQ(itemWithAction(w.get(), "setAutoScaleWin"), nullptr);
        EXPECT_EQ(MainMenu::findMenu(w.get(), "encodingMenu"), nullptr);
        EXPECT_EQ(itemWithAction(w.get(), "toggleCHMTraditionalLayout"), nullptr);
        // Missing for another reason than the items above: SetUp() cleared the list services and
        // FakeLists isn't installed yet.
        EXPECT_EQ(MainMenu::findMenu(w.get(), "addToListMenu"), nullptr);
        wf::BookFormats::restoreFormats(saved);
    }
    // Installed before the second bar is made, because the menus for adding to a list are expected
    // only when the services exist.
    FakeLists lists;
    lists.install();
    auto w = bar();
    EXPECT_NE(itemWithAction(w.get(), "rotateLeft"), nullptr);
    EXPECT_NE(itemWithAction(w.get(), "setAutoScaleWin"), nullptr);
    EXPECT_NE(MainMenu::findMenu(w.get(), "encodingMenu"), nullptr);
    EXPECT_NE(itemWithAction(w.get(), "toggleCHMTraditionalLayout"), nullptr);
    EXPECT_NE(MainMenu::findMenu(w.get(), "addToListMenu"), nullptr);
    // With everything present no top-level menu may be dropped for being empty.
    EXPECT_EQ(w->menuBar()->actions().size(), MainMenu::menuTitles().size());
    // A left-out item leaves no doubled or dangling separator.
    for (QMenu* menu : w->findChildren<QMenu*>()) {
        const QStringList items = itemsOf(menu);
        SCOPED_TRACE(MainMenu::menuId(menu).toStdString());
        // value() gives an empty string for an index outside the list, so a menu that has no items
        // until it is opened passes both checks.
        EXPECT_NE(items.value(0), "-");
        EXPECT_NE(items.value(items.size() - 1), "-");
        // Two separators in a row would join to something like "Open,-,-,Close", which contains
        // "-,-"; a single one gives "Open,-,Close", which doesn't.
        EXPECT_EQ(items.join(',').indexOf("-,-"), -1);
    }
}

// Uses one bar throughout and changes what is in front of it: nothing, then a book, then the
// preferences window. The same items must change their answer without being made again.
TEST_F(MenusTest, ItemsAreValidatedByTheWindowInFront)
{
    auto w = std::make_unique<QMainWindow>();
    MainMenu::install(w.get());
    wf::ActionRouter& router = wf::ActionRouter::shared();
    // No book: the application's commands only.
    EXPECT_TRUE(router.validate(itemWithAction(w.get(), "newDocumentInTab")));
    EXPECT_FALSE(router.validate(itemWithAction(w.get(), "printDocument")));
    EXPECT_FALSE(router.validate(itemWithAction(w.get(), "zoomIn")));

    WrenfieldDoc* book = openBook("alpha.epub");
    ASSERT_NE(book, nullptr);
    EXPECT_TRUE(router.validate(itemWithAction(w.get(), "printDocument")));
    EXPECT_TRUE(router.validate(itemWithAction(w.get(), "closeTabWin")));
    // Finding again needs words in the window's search field.
    auto* window = dynamic_cast<BookWindowController*>(book->windowController());
    ASSERT_NE(window, nullptr);
    // The search field of a newly opened book is empty, so there is nothing to find again yet.
    EXPECT_FALSE(router.validate(itemWithAction(w.get(), "findNextAction")));
    window->getSearchField()->setText("harbour");
    EXPECT_TRUE(router.validate(itemWithAction(w.get(), "findPreviousAction")));
    // A submenu offers itself only when something in it can be done now.
    const auto submenuEnabled = [&](const QByteArray& parent, const QByteArray& id) {
        // The signal stands in for opening the parent menu. The state of a submenu's own item is
        // brought up to date when its parent is about to show, so reading it without the signal
        // could give an older answer.
        QMenu* top = MainMenu::findMenu(w.get(), parent);
        emit top->aboutToShow();
        return MainMenu::findMenu(w.get(), id)->menuAction()->isEnabled();
    };
    // Opening alpha.epub above has put an entry in the visited history, while no tab has been
    // closed in this test.
    EXPECT_TRUE(submenuEnabled("file", "recentlyVisitedMenu"));
    EXPECT_FALSE(submenuEnabled("file", "recentlyClosedMenu"));
    EXPECT_FALSE(submenuEnabled("view", "encodingMenu"));  // a CHM book's only
    EXPECT_TRUE(submenuEnabled("view", "pageColorMenu"));
    // The page colour items share one action, so the tag picks the one wanted. With BookStyle set
    // to 3 the item tagged 103 is expected to be the ticked one.
    QAction* night = itemWithAction(w.get(), "setBookPageColorMode", 103);
    app->xdg().defaults().setInteger("BookStyle", 3);
    EXPECT_TRUE(router.validate(night));
    // Read after validate(), as the tick belongs to the state that validation brings up to date.
    EXPECT_TRUE(night->isChecked());

    // The preferences window in front: of the application's commands only a new window.
    CPreferenceWindow* prefs = app->delegate()->preferenceController()->window();
    // The window is shown and then made active by hand. The ASSERT below matters because, if the
    // application still took the book's window for the main one, the following checks would be
    // answered by the book.
    app->delegate()->preferenceController()->showWindow();
    QApplication::setActiveWindow(prefs);
    ASSERT_TRUE(app->delegate()->isPreferencesWindowMain());
    // The search starts at prefs, so these are the items of the preferences window's own bar, not
    // of the bar installed in w.
    EXPECT_TRUE(router.validate(itemWithAction(prefs, "newDocumentInWindow")));
    EXPECT_FALSE(router.validate(itemWithAction(prefs, "newDocumentInTab")));
    EXPECT_FALSE(router.validate(itemWithAction(prefs, "printDocument")));
    EXPECT_TRUE(router.validate(itemWithAction(prefs, "terminate")));
    // Its own close commands close it.
    QAction* close = itemWithAction(prefs, "closeTabWin");
    EXPECT_TRUE(router.validate(close));
    EXPECT_TRUE(router.trigger(close));
    EXPECT_FALSE(prefs->isVisible());
}

// Adds to the closed and visited histories directly, without opening any tab, and fills a new menu
// after each change.
TEST_F(MenusTest, RecentMenusShowTheHistoryOfTheMoment)
{
    EXPECT_EQ(app->delegate()->numberOfItemsInMenu(filled("recentlyClosedMenu")), 0);
    ShelfHistory::insertNewHistoryWithTabs({QVariantMap{{"url", "list://localhost/library"}}});
    // The group added last comes first in the menu: the one with two tabs stands at index 0 and
    // the older one with a single tab at index 1. The text begins with the number of tabs, in the
    // singular for one.
    ShelfHistory::insertNewHistoryWithTabs(
        {QVariantMap{{"url", "list://localhost/library"}}, QVariantMap{{"url", "list://localhost/recent"}}});
    QMenu* closed = filled("recentlyClosedMenu");
    ASSERT_EQ(closed->actions().size(), 2);
    EXPECT_TRUE(closed->actions().at(0)->text().startsWith("2 Tabs - "));
    EXPECT_TRUE(closed->actions().at(1)->text().startsWith("1 Tab - "));
    // Reopening a group takes it from the list: the next menu has one fewer.
    EXPECT_TRUE(wf::ActionRouter::shared().trigger(closed->actions().at(0)));
    // Only the group with two tabs was triggered, so of the two groups one is left, both in the
    // history and in a menu filled afresh. The menu in closed still has its two items.
    EXPECT_EQ(closedTabGroups().size(), 1);
    EXPECT_EQ(filled("recentlyClosedMenu")->actions().size(), 1);

    updateVisitedEntryForArticle(7, "file:///books/one.epub", "One");
    // The second address carries a query, which must not get into the text of the item.
    updateVisitedEntryForArticle(8, "file:///books/two.epub?applesecurityscope=abc", "Two");
    // One of the two entries is now closed and the other isn't, so exactly one of the ticks
    // checked below may be set.
    markVisitedEntryClosed(visitedTabEntries().value(1));
    QMenu* visited = filled("recentlyVisitedMenu");
    ASSERT_EQ(itemsOf(visited), (QStringList{"One", "Two"}));
    EXPECT_FALSE(visited->actions().at(0)->isChecked());
    EXPECT_TRUE(visited->actions().at(1)->isChecked());

    // Two books of one title (an edition in two formats): told apart by
    // their files' names; a title said once stays bare.
    updateVisitedEntryForArticle(11, "file:///books/walden.epub", "Walden");
    // The name shown is the decoded last part of the path, without the query:
    // "Walden%20(1854).azw3?..." becomes "Walden (1854).azw3".
    updateVisitedEntryForArticle(12, "file:///other/Walden%20(1854).azw3?applesecurityscope=abc", "Walden");
    QStringList texts = itemsOf(filled("recentlyVisitedMenu"));
    // Sorted because the order isn't what is being checked here. The sort is case-sensitive, which
    // puts "Walden (1854).azw3" before "walden.epub" in the expected list.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"One", "Two", "Walden — Walden (1854).azw3", "Walden — walden.epub"}));
}

// Follows the lists from the database through the rebuilt tree into the menus, and then a book in
// and out of a list by way of the services in FakeLists.
TEST_F(MenusTest, ReadingListsAndTheListsToAddABookTo)
{
    FakeLists lists;
    lists.install();
    Database* db = Database::sharedDatabase();
    // One child (the recent books, never offered): the template alone.
    EXPECT_EQ(itemsOf(filled("addToListMenu")), QStringList{"New Reading List..."});
    // Two items now, and five further down, after three folders have been added and a book is in
    // front.
    EXPECT_EQ(app->delegate()->numberOfItemsInMenu(filled("collection_pop")), 2);

    // Poetry has a list address and Series a glist one. The second is a group, which the menus
    // show as a submenu instead of an item.
    Folder* poetry = db->addListFolder("Poetry", 0, 2, -1, "list://localhost/poetry");
    Folder* series = db->addListFolder("Series", 0, 2, -1, "glist://localhost/series");
    ASSERT_TRUE(poetry && series);
    // Its parent is the id of Series, so it must turn up in the group's submenu and not beside
    // Poetry.
    ASSERT_TRUE(db->addListFolder("Volume One", 0, series->itemId(), -1, "list://localhost/volume"));
    rebuildTree();
    // The number at the end of a group's id isn't its place in the menu: Series is at index 2 here
    // and at index 3 in the menu for adding a book below, yet both ids end in 2.
    EXPECT_EQ(itemsOf(filled("readingListsMenu")), (QStringList{"Recent Books", "Poetry", "<groupsub_rlm_2>"}));
    // The id alone is enough to fill a group's submenu; it needn't be reached through its parent
    // menu.
    EXPECT_EQ(itemsOf(filled("groupsub_rlm_2")), QStringList{"Volume One"});
    // Each list shows its folder's own picture (a group its group's).
    const auto showsPictureOf = [](QAction* item, const Folder* folder) {
        // Both pictures are brought to one pixel format, since images that look alike could
        // otherwise differ by format alone. The icon is asked for at the size of the folder's
        // picture to avoid scaling, and a folder without a picture counts as a failure, not as a
        // match.
        const QImage want = folder->image().convertToFormat(QImage::Format_ARGB32);
        return !want.isNull() && item->icon().pixmap(want.size()).toImage().convertToFormat(QImage::Format_ARGB32) == want;
    };
    EXPECT_TRUE(showsPictureOf(filled("readingListsMenu")->actions().at(1), poetry));
    EXPECT_TRUE(showsPictureOf(filled("readingListsMenu")->actions().at(2), series));

    WrenfieldDoc* book = openBook("alpha.epub");
    // The article is needed as well as the book, because its id is half of the key in members.
    ASSERT_TRUE(book && book->article());
    // Put into the set directly and not through the service, so the log stays empty and later
    // holds only what the menu items did.
    lists.members.insert({book->article()->itemId(), poetry->itemId()});
    QMenu* add = filled("addToListMenu");
    // Unlike the menu of reading lists, this one begins with the template and a separator and
    // leaves out Recent Books, so Poetry is at index 2.
    EXPECT_EQ(itemsOf(add), (QStringList{"New Reading List...", "-", "Poetry", "<groupsub_atm_2>"}));
    EXPECT_TRUE(add->actions().at(2)->isChecked());
    EXPECT_TRUE(showsPictureOf(add->actions().at(2), poetry));
    EXPECT_EQ(app->delegate()->numberOfItemsInMenu(filled("collection_pop")), 5);
    // The book in the list leaves it; out of it, it joins.
    EXPECT_TRUE(wf::ActionRouter::shared().trigger(add->actions().at(2)));
    // The menu in add was filled before the book left the list, so the tick has to be read from a
    // new one. The next trigger uses a new menu for the same reason.
    EXPECT_FALSE(filled("addToListMenu")->actions().at(2)->isChecked());
    EXPECT_TRUE(wf::ActionRouter::shared().trigger(filled("addToListMenu")->actions().at(2)));
    // The same item did both: it removed the book while the list held it, and added it when the
    // list didn't.
    EXPECT_EQ(lists.log, (QStringList{"remove Poetry", "add Poetry"}));
}

// Go > Add to Reading List and Add All Tabs: offered when a list can take
// something now. In a library tab with no book selected nothing can join a
// list, whatever lists there are (a group of lists included).
TEST_F(MenusTest, TheListsToAddToAreOfferedOnlyWhenABookCanJoinOne)
{
    // Nothing is put in members, so no book in this test is in a list to begin with.
    FakeLists lists;
    lists.install();
    Database* db = Database::sharedDatabase();
    // A group with a list inside, next to a plain list, so that the refusals below can't be put
    // down to a lack of lists.
    Folder* series = db->addListFolder("Series", 0, 2, -1, "glist://localhost/series");
    ASSERT_TRUE(series);
    ASSERT_TRUE(db->addListFolder("Volume One", 0, series->itemId(), -1, "list://localhost/volume"));
    ASSERT_TRUE(db->addListFolder("Poetry", 0, 2, -1, "list://localhost/poetry"));
    rebuildTree();
    auto w = std::make_unique<QMainWindow>();
    MainMenu::install(w.get());
    const auto offered = [&](const QByteArray& id) {
        // As when the Go menu is opened, its submenus are updated first. A submenu counts as
        // offered only if it is both visible and enabled.
        emit MainMenu::findMenu(w.get(), "go")->aboutToShow();
        QAction* item = MainMenu::findMenu(w.get(), id)->menuAction();
        return item->isVisible() && item->isEnabled();
    };

    // Gives a library tab in front with no book selected and no book open beside it.
    auto* library = qobject_cast<ShelfDoc*>(CDocumentController::sharedDocumentController()->newDocumentInWindow());
    ASSERT_NE(library, nullptr);
    EXPECT_FALSE(offered("addToListMenu"));
    EXPECT_FALSE(offered("addAllToListMenu"));

    // A book in front can join them.
    ASSERT_NE(openBook("alpha.epub"), nullptr);
    // With a book in front both menus are offered: one takes that book, the other the books of all
    // tabs.
    EXPECT_TRUE(offered("addToListMenu"));
    EXPECT_TRUE(offered("addAllToListMenu"));

    // Back in the library's tab with four books beside it: nothing is
    // selected to add, but the tabs' books can all go to a list.
    for (const char* name : {"beta.epub", "gamma.epub", "delta.epub"})
        ASSERT_NE(openBook(name), nullptr);
    // Opening the books has put the last of them in front, so the library is brought back. The
    // ASSERT that follows makes sure of it; with a book still in front, offered() would answer for
    // the wrong tab.
    library->showWindows();
    ASSERT_EQ(app->delegate()->currentDocument(), library);
    EXPECT_FALSE(offered("addToListMenu"));
    ASSERT_TRUE(offered("addAllToListMenu"));
    QList<qint64> added;
    // FakeLists leaves this service out, so the test supplies its own, which refers to the local
    // list added. It is removed with the rest of the table when lists is destroyed.
    LibraryLists::services().addBooksToList = [&](const QList<Article*>& books, Folder* list) {
        EXPECT_EQ(list->name(), "Poetry");
        for (Article* b : books)
            added.append(b->itemId());
    };
    QAction* poetry = nullptr;
    // Looked up by its text, so the test doesn't depend on where the list stands in the menu.
    for (QAction* a : filled("addAllToListMenu")->actions())
        if (a->text() == "Poetry")
            poetry = a;
    ASSERT_NE(poetry, nullptr);
    EXPECT_TRUE(wf::ActionRouter::shared().trigger(poetry));
    // The four books are alpha, beta, gamma and delta. The library's own tab has no book to give.
    EXPECT_EQ(added.size(), 4);
}

// Library > Import Book Folders asks for folders from any tab: the library
// takes them whatever is in front.
TEST_F(MenusTest, ImportBookFoldersIsOfferedWhateverTabIsInFront)
{
    // One item is validated twice, first with the library in front and then with a book.
    auto w = std::make_unique<QMainWindow>();
    MainMenu::install(w.get());
    QAction* import = itemWithAction(w.get(), "importBooksToLibrary");
    ASSERT_NE(import, nullptr);
    auto* library = qobject_cast<ShelfDoc*>(CDocumentController::sharedDocumentController()->newDocumentInWindow());
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(wf::ActionRouter::shared().validate(import));
    ASSERT_NE(openBook("alpha.epub"), nullptr);
    // Without this, an open that left the library in front would make the last check repeat the
    // first one.
    ASSERT_NE(app->delegate()->currentDocument(), library);
    EXPECT_TRUE(wf::ActionRouter::shared().validate(import));
}

// Looks at the two menus made up from lists outside the bar's table: the bundled encodings, and
// the programs on the desktop that can open the file.
TEST_F(MenusTest, EncodingsAndOpenWithOfTheBookInFront)
{
    const CTextEncodingMenu* encodings = CTextEncodingMenu::shared();
    ASSERT_NE(encodings, nullptr);
    QMenu* menu = filled("encodingMenu");
    // The two extra actions are Auto Detect and the separator. The first encoding is therefore at
    // index 2, while its tag is 1.
    ASSERT_EQ(menu->actions().size(), encodings->getNumberOfEncodings() + 2);
    EXPECT_EQ(menu->actions().at(0)->text(), "Auto Detect");
    EXPECT_TRUE(menu->actions().at(1)->isSeparator());
    EXPECT_EQ(menu->actions().at(2)->toolTip(), encodings->items().first().name);
    EXPECT_EQ(wf::ActionRouter::tagOf(menu->actions().at(2)), 1);
    EXPECT_EQ(wf::ActionRouter::actionOf(menu->actions().at(2)), "changeTextEncoding");

    wftest::ScopedDesktop desktop;
    // Both programs handle EPUB, but only the first is named as the default in the list written
    // below, and that is what sets it apart in the menu.
    desktop.install("calibre.desktop", "Name=Calibre\nExec=calibre %f\nMimeType=application/epub+zip;\n");
    desktop.install("alpha.desktop", "Name=Alpha Books\nExec=alpha %f\nMimeType=application/epub+zip;\n");
    desktop.writeMimeApps("[Default Applications]\napplication/epub+zip=calibre.desktop\n");
    // No book in front: nothing to open elsewhere.
    EXPECT_EQ(app->delegate()->numberOfItemsInMenu(filled("openWithMenu")), 0);
    WrenfieldDoc* book = openBook("alpha.epub");
    ASSERT_NE(book, nullptr);
    QMenu* openWith = filled("openWithMenu");
    // The default comes first and is marked, with a separator after it, so the other program is at
    // index 2.
    EXPECT_EQ(itemsOf(openWith), (QStringList{"Calibre (Default)", "-", "Alpha Books"}));
    // The item carries the file and the program's desktop id, which is enough to open the book
    // without asking again which tab is in front.
    const QVariantMap represented = wf::ActionRouter::representedObject(openWith->actions().at(2)).toMap();
    EXPECT_EQ(represented.value("file").toString(), book->fileURL().toLocalFile());
    EXPECT_EQ(represented.value("app").toString(), "alpha.desktop");

    // Made once per file for the run; another file sees what is installed now.
    desktop.install("beta.desktop", "Name=Beta\nExec=beta %f\nMimeType=application/epub+zip;\n");
    // Still Calibre, the separator and Alpha Books: the menu for this file keeps the programs
    // found the first time, so Beta is missing.
    EXPECT_EQ(itemsOf(filled("openWithMenu")).size(), 3);
    const QString other = books + "/other.epub";
    ASSERT_TRUE(wftest::writeFile(other, "PK"));
    // Here the file is named in the menu's id and not taken from the tab in front, which is still
    // alpha.epub. Nothing has been looked up for this file before, so Beta is included.
    EXPECT_EQ(itemsOf(filled("owurl:" + QUrl::fromLocalFile(other).toEncoded())),
              (QStringList{"Calibre (Default)", "-", "Alpha Books", "Beta"}));
}

// A CHM book's encodings: Auto Detect is ticked while the book keeps no
// encoding (also when an earlier build kept that item's text as one), and
// choosing it asks to read the book again with none; an encoding item
// asks for its own name.
TEST_F(MenusTest, AutoDetectIsTheChoiceOfACHMBookThatKeepsNoEncoding)
{
    // This test reads a real CHM file, so the format is registered here instead of relying on the
    // made-up books that openBook() writes.
    wf::BookFormats::registerFormat(wf::chmBookFormat());
    const QString path = books + "/few.chm";
    // Works on a copy, which keeps the fixture in the source tree out of the application's reach.
    ASSERT_TRUE(QFile::copy(WF_SOURCE_DIR "/tests/fixtures/chm/few.chm", path));
    wf::Error error;
    auto* book = qobject_cast<WrenfieldDoc*>(
        CDocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path),
                                                                                       true, &error));
    ASSERT_TRUE(book && book->isCHMBook()) << error.reason.toStdString();
    QStringList asked;
    // The table of sheet makers is program-wide and the replacement below writes to the local list
    // asked. The guard puts the old maker back even when an ASSERT leaves the test early, so no
    // later call can reach a list that is gone.
    auto& sheets = BookSheets::makers();
    const auto saved = sheets.makeEncodingSheet;
    const auto restore = qScopeGuard([&] { sheets.makeEncodingSheet = saved; });
    // Records the encoding asked for and shows nothing, so the test neither waits for an answer
    // nor reads the book again.
    sheets.makeEncodingSheet = [&asked](QWidget*, WrenfieldDoc*, const QString& encoding) { asked << encoding; };

    const CTextEncodingMenu::Item first = CTextEncodingMenu::shared()->items().first();
    const auto ticked = [&] {
        // Collects every ticked item, so a second tick by mistake fails the comparison too. The
        // conditions must keep their order: canDealWithAction() is asked first, and the tick is
        // read only afterwards, since the menu is new and its items have to be validated.
        QStringList on;
        for (QAction* item : filled("encodingMenu")->actions())
            if (!item->isSeparator() && book->canDealWithAction("changeTextEncoding", item) == 1 &&
                item->isChecked())
                on << item->text();
        return on;
    };
    // Three ways of keeping no encoding: no preference at all, the item's own text, and an empty
    // name.
    const struct {
        const char* stored;  // null: none kept
        QString tickedItem;
    } cases[] = {{nullptr, "Auto Detect"}, {"Auto Detect", "Auto Detect"}, {"", "Auto Detect"}};
    for (const auto& c : cases) {
        // Null and the empty string are separate cases: null removes the preference, while ""
        // stores one with nothing in it.
        if (c.stored)
            book->setPreference(QString::fromUtf8(c.stored), wf::BookPreference::CustomEncodingName);
        else
            book->removePreferenceWithKey(wf::BookPreference::CustomEncodingName);
        EXPECT_EQ(ticked(), QStringList{c.tickedItem}) << (c.stored ? c.stored : "(none)");
    }
    // Stored in capitals to check that the name is matched without regard to case. The list
    // expected next holds one title only, so Auto Detect must lose its tick as well.
    book->setPreference(first.name.toUpper(), wf::BookPreference::CustomEncodingName);
    EXPECT_EQ(ticked(), QStringList{first.title});

    QMenu* menu = filled("encodingMenu");
    // Index 0 is Auto Detect, which asks with no name, and index 2 is the first encoding, which
    // asks with its own.
    book->changeTextEncoding(menu->actions().at(0));
    book->changeTextEncoding(menu->actions().at(2));
    EXPECT_EQ(asked, (QStringList{QString(), first.name}));
    EXPECT_TRUE(asked.first().isEmpty());
}

// Needs no launched application: the menu is made here on its own and its items are written into a
// single action.
TEST(TextEncodingMenu, OffersEveryBundledEncodingByItsNameWithTagsFromOne)
{
    const CTextEncodingMenu menu;
    ASSERT_GE(menu.getNumberOfEncodings(), 20);
    QSet<QString> names;
    for (const CTextEncodingMenu::Item& e : menu.items()) {
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_FALSE(e.title.isEmpty());
        // A name the reader can't decode would reload the book into nothing.
        EXPECT_TRUE(wf::TextEncoding::isKnown(e.name));
        // The stored preference is a name, so two encodings with the same one couldn't be told
        // apart when the tick is set.
        EXPECT_FALSE(names.contains(e.name));
        names.insert(e.name);
    }
    // One action is used again for each index; updateItem() writes text, tooltip and tag over what
    // was there and returns false for an index that isn't an encoding.
    QAction item;
    // Items 0 and 1 are the menu's own; the encodings follow with tags 1..n.
    EXPECT_FALSE(menu.updateItem(&item, 1));
    ASSERT_TRUE(menu.updateItem(&item, 2));
    EXPECT_EQ(item.data().toInt(), 1);
    EXPECT_EQ(item.text(), menu.items().first().title);
    EXPECT_EQ(item.toolTip(), menu.items().first().name);
    // Encodings start at index 2, so with n of them the last is at n + 1. With 20 encodings, index
    // 21 gets tag 20 and index 22 is refused.
    const int last = menu.getNumberOfEncodings() + 1;
    ASSERT_TRUE(menu.updateItem(&item, last));
    EXPECT_EQ(item.data().toInt(), menu.getNumberOfEncodings());
    EXPECT_FALSE(menu.updateItem(&item, last + 1));
}


// Sends the drag and drop events straight to the book window, which needs no pointer and no other
// program to drag from.
TEST_F(MenusTest, BooksDroppedOnAWindowOpenInIt)
{
    app->delegate()->doSafeInitialisation();
    WrenfieldDoc* first = openBook("alpha.epub");
    ASSERT_NE(first, nullptr);
    auto* window = qobject_cast<CBookWindow*>(first->window());
    ASSERT_NE(window, nullptr);
    const QString beta = books + "/beta.mobi";
    ASSERT_TRUE(wftest::writeFile(beta, "book beta"));
    ASSERT_TRUE(wftest::writeFile(books + "/notes.txt", "not a book"));

    QMimeData data;
    // Of the four addresses only the first is a local file of a book type. The others are a text
    // file, a folder and a book on the web, and each has to be passed over without spoiling the
    // drop.
    data.setUrls({QUrl::fromLocalFile(beta), QUrl::fromLocalFile(books + "/notes.txt"), QUrl::fromLocalFile(books),
                  QUrl("https://example.org/gamma.epub")});
    EXPECT_EQ(CBookWindow::droppedBookFiles(&data), QStringList{beta});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    // The books may open after the drop event has been handled, so the test waits for the second
    // document instead of counting at once.
    ASSERT_TRUE(wftest::waitUntil([] { return CDocumentController::sharedDocumentController()->documentCount() == 2; }));
    // Two documents and two tabs in this window: the dropped book joined alpha.epub here and
    // didn't get a window of its own.
    EXPECT_EQ(window->count(), 2);

    // Nothing of a drop without books is taken.
    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(books + "/notes.txt")});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Cleared beforehand, so the check reads what the window did and not the state the event was
    // made in.
    refused.setAccepted(false);
    QCoreApplication::sendEvent(window, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// Checks the filter given to the file panel, then opens two files through the menu item with the
// panel replaced.
TEST_F(MenusTest, FileOpenOffersEveryBookTypeAndOpensTheChosenBooks)
{
    const QString filter = AppDelegate::openPanelFilter();
    // The space or closing bracket marks the end of the extension. Without it a short one would be
    // found inside a longer one, as "*.fb" is in "*.fb2".
    for (const QString& ext : wf::BookFormats::allExtensions())
        EXPECT_TRUE(filter.contains("*." + ext + " ") || filter.contains("*." + ext + ")")) << ext.toStdString();

    const QString one = books + "/one.epub";
    const QString two = books + "/two.fb2";
    ASSERT_TRUE(wftest::writeFile(one, "book one"));
    ASSERT_TRUE(wftest::writeFile(two, "book two"));
    QString offered;
    // Takes the place of the panel: it keeps the filter it was given and answers with both files.
    // It refers to local variables, so it is taken away again right after the trigger.
    AppDelegate::setOpenPanelRunner([&](const QString& f, QWidget*) {
        offered = f;
        return QStringList{one, two};
    });
    auto w = std::make_unique<QMainWindow>();
    MainMenu::install(w.get());
    EXPECT_TRUE(wf::ActionRouter::shared().trigger(itemWithAction(w.get(), "openDocument")));
    AppDelegate::setOpenPanelRunner({});
    EXPECT_EQ(offered, filter);
    ASSERT_TRUE(wftest::waitUntil([] { return CDocumentController::sharedDocumentController()->documentCount() == 2; }));
    QStringList titles;
    // Titles are the file names without their extensions, sorted because the order of the
    // documents isn't part of the check.
    for (CTabDoc* doc : CDocumentController::sharedDocumentController()->documents())
        titles.append(doc->titleName());
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"one", "two"}));
}

namespace {

// Takes the links the desktop would be asked to open.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls its handler by the name of a slot taking a QUrl. That is why this is
    // a QObject with a declared slot, and why the moc file is included at the end.
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

// Goes through the Help menu in order: the contents and the pages they lead to, the
// acknowledgements, and the feedback mail with and without an address and a mail program.
TEST_F(MenusTest, HelpOffersThePagesFeedbackAndTheLibrariesLicences)
{
    auto w = std::make_unique<QMainWindow>();
    MainMenu::install(w.get());
    QMenu* help = MainMenu::findMenu(w.get(), "help");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(itemsOf(help),
              QStringList({"Wrenfield Help", "Send Feedback...", "Acknowledgements", "-", "About Wrenfield"}));
    wf::ActionRouter& router = wf::ActionRouter::shared();
    for (const char* action : {"visitOnlineHelp", "mailFeedback", "visitOnlineCredits"})
        EXPECT_TRUE(router.validate(itemWithAction(w.get(), action))) << action;
    EXPECT_EQ(itemWithAction(w.get(), "visitOnlineHelp")->shortcut(), QKeySequence(QKeySequence::HelpContents));

    // The help opens on its contents, in a window of its own.
    itemWithAction(w.get(), "visitOnlineHelp")->trigger();
    // Kept for the rest of the test, as the acknowledgements are expected to open in this same
    // window.
    HelpWindow* window = HelpWindow::current();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->source(), HelpWindow::pageURL("index.html"));
    EXPECT_TRUE(window->browser()->toPlainText().contains("Reading a book"));
    // Its window takes the program's Quit key, as the quit command.
    const QList<QAction*> own = window->actions();
    // The key is looked for among the actions added to the window itself, since the help window
    // isn't given the bar installed in w.
    const auto quit = std::find_if(own.begin(), own.end(), [](QAction* a) {
        return a->shortcut() == QKeySequence(QKeySequence::Quit);
    });
    ASSERT_NE(quit, own.end());
    EXPECT_EQ(wf::ActionRouter::actionOf(*quit), "terminate");

    // Every page the help links to is shipped with the program and has text.
    QStringList pages{"index.html"};
    // Links that lead to no page are collected as "page -> target", so one run reports all of
    // them.
    QStringList dead;
    // The list grows while it is walked, so the loop goes by index and reads the size each time;
    // an iterator could be left dangling by an append. A page is added only if it isn't in the
    // list yet, which ends the walk even when pages link back to each other.
    for (int i = 0; i < pages.size(); ++i) {
        window->browser()->setSource(HelpWindow::pageURL(pages.at(i)));
        const QString html = window->browser()->toHtml();
        EXPECT_GT(window->browser()->toPlainText().size(), 100) << pages.at(i).toStdString();
        // Takes links to pages of the help only. An address with a scheme has a colon before
        // ".html" and doesn't match, nor does a link that is just "#part"; "page.html#part" gives
        // "page.html".
        static const QRegularExpression href(QStringLiteral("href=\"([^\"#:]+\\.html)"));
        for (auto it = href.globalMatch(html); it.hasNext();) {
            const QString linked = it.next().captured(1);
            // The pages are looked up among the resources built into the program, so a page that
            // exists only in the source tree counts as dead.
            if (!QFile::exists(":/help/" + linked))
                dead << pages.at(i) + " -> " + linked;
            else if (!pages.contains(linked))
                pages << linked;
        }
    }
    EXPECT_TRUE(dead.isEmpty()) << dead.join(", ").toStdString();
    EXPECT_GE(pages.size(), 5) << pages.join(", ").toStdString();

    // The acknowledgements name every library the program uses, each with
    // its licence.
    itemWithAction(w.get(), "visitOnlineCredits")->trigger();
    ASSERT_EQ(HelpWindow::current(), window);
    EXPECT_EQ(window->source(), HelpWindow::pageURL("credits.html"));
    const QString credits = window->browser()->toPlainText();
    const struct {
        const char* library;
        const char* licence;
    } libraries[] = {{"Qt 6", "GNU Lesser General Public License, version 3"},
                     {"Poppler", "GNU General Public License, version 2 or 3"},
                     {"SQLite", "Public domain"},
                     {"libxml2", "MIT License"},
                     {"ICU", "Unicode License"},
                     {"CHMLib", "GNU Lesser General Public License, version 2.1 or later"},
                     {"libmobi", "GNU Lesser General Public License, version 3 or later"},
                     {"libarchive", "BSD 2-Clause License"},
                     {"libplist", "GNU Lesser General Public License, version 2.1 or later"},
                     {"qpdf", "Apache License, version 2.0"}};
    // The source of the page is read here because the plain text in credits no longer shows which
    // licence belongs to which row.
    QFile page(":/help/credits.html");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // Each piece after the first begins with the content of one table row. The first is whatever
    // stands before the table's rows, and can hold no library.
    const QStringList rows = QString::fromUtf8(page.readAll()).split("<tr>");
    for (const auto& l : libraries) {
        SCOPED_TRACE(l.library);
        EXPECT_TRUE(credits.contains(QString::fromLatin1(l.library)));
        // The licence is on the library's own row.
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const QString& r) {
            // The name must be the whole text of a link, so a library mentioned inside another
            // one's description isn't taken for its row.
            return r.contains(QStringLiteral(">%1</a>").arg(QString::fromLatin1(l.library)));
        });
        // Stops here if there is no such row, because the next line reads through the iterator.
        ASSERT_NE(row, rows.end());
        EXPECT_TRUE(row->contains(QString::fromLatin1(l.licence))) << row->toStdString();
    }
    // A window without tabs closes with the key that closes a tab.
    QPointer<HelpWindow> shown(window);
    // A shortcut needs the active window to be this one, so the test waits for that before
    // pressing the key. The key goes to the browser, where the focus of someone reading would be.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->browser(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    // The QPointer turns null if closing has deleted the window, so close() is called only on one
    // that still exists.
    if (shown)
        shown->close();
    QCoreApplication::processEvents();

    // Feedback: a build that names no address starts no mail, even with a
    // mail program, and says where to report.
    ASSERT_FALSE(qEnvironmentVariable("XDG_DATA_HOME").isEmpty());
    // Programs are installed under XDG_DATA_HOME, which the check above requires to be set; with
    // an empty value this path would start at the root of the file system.
    const QString mailProgram = qEnvironmentVariable("XDG_DATA_HOME") + "/applications/wftest-mail.desktop";
    // Called twice, because the file is removed in between for the case without a mail program.
    // Its command does nothing, so even a real start would be harmless to the test.
    const auto installMailProgram = [&] {
        return wftest::writeFile(mailProgram, "[Desktop Entry]\nType=Application\nName=Mail\nExec=true %u\n"
                                              "MimeType=x-scheme-handler/mailto;\n");
    };
    ASSERT_TRUE(installMailProgram());
    AppDelegate::setFeedbackAddressForTesting(QString());
    // An empty address and no address set for testing are different things: the empty string
    // stands for a build that names none, while nullopt takes the test's setting away.
    auto unset = qScopeGuard([] { AppDelegate::setFeedbackAddressForTesting(std::nullopt); });
    {
        QStringList told;
        // Answers the alert at once with its first button and keeps its text, so trigger() returns
        // without anyone having to close a dialog.
        wf::Alerts::setHandler([&](const wf::AlertRequest& r) {
            told << r.message + "\n" + r.informativeText;
            return int(wf::Alerts::FirstButton);
        });
        // Declared after told, so it runs before told is destroyed and the handler never outlives
        // the list it writes to.
        auto back = qScopeGuard([] { wf::Alerts::setHandler({}); });
        OpenedLinks none;
        // Takes over mailto links, so an attempt to start a mail would end up in none.urls, which
        // has to stay empty.
        QDesktopServices::setUrlHandler("mailto", &none, "open");
        itemWithAction(w.get(), "mailFeedback")->trigger();
        // Removed before none goes out of scope, since the handler is registered for the whole
        // program.
        QDesktopServices::unsetUrlHandler("mailto");
        EXPECT_TRUE(none.urls.isEmpty());
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told.first().contains("no address")) << told.first().toStdString();
        EXPECT_TRUE(told.first().contains("bug tracker")) << told.first().toStdString();
        EXPECT_TRUE(AppDelegate::feedbackMailURL().isEmpty());
    }
    // The packager's address.
    AppDelegate::setFeedbackAddressForTesting(QStringLiteral("wrenfield-feedback@lists.example.org"));
    // Takes away the test's own mail program. The block below hides those of the system as well.
    ASSERT_TRUE(QFile::remove(mailProgram));
    // Without a mail program, the address is given to write to.
    {
        QTemporaryDir noPrograms;
        const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
        // Points the search for installed programs at an empty folder, so a mail program on the
        // machine running the test can't change the result.
        qputenv("XDG_DATA_DIRS", noPrograms.path().toUtf8());
        // Restores the search path as well as the alerts, since the environment is shared by the
        // whole process and would affect the tests that follow.
        auto back = qScopeGuard([&] {
            qputenv("XDG_DATA_DIRS", dataDirs);
            wf::Alerts::setHandler({});
        });
        QStringList told;
        wf::Alerts::setHandler([&](const wf::AlertRequest& r) {
            told << r.message + "\n" + r.informativeText;
            return int(wf::Alerts::FirstButton);
        });
        OpenedLinks none;
        QDesktopServices::setUrlHandler("mailto", &none, "open");
        itemWithAction(w.get(), "mailFeedback")->trigger();
        QDesktopServices::unsetUrlHandler("mailto");
        EXPECT_TRUE(none.urls.isEmpty());
        ASSERT_EQ(told.size(), 1);
        // The path of a mailto address is the recipient, so this checks that the alert shows the
        // address itself.
        EXPECT_TRUE(told.first().contains(AppDelegate::feedbackMailURL().path())) << told.first().toStdString();
    }
    // With one: a new mail to the feedback address naming the version.
    ASSERT_TRUE(installMailProgram());
    // A new receiver for the one case in which a mail is expected; exactly one link must arrive.
    OpenedLinks opened;
    QDesktopServices::setUrlHandler("mailto", &opened, "open");
    itemWithAction(w.get(), "mailFeedback")->trigger();
    QDesktopServices::unsetUrlHandler("mailto");
    ASSERT_EQ(opened.urls.size(), 1);
    const QUrl mail = opened.urls.first();
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_EQ(mail.path(), "wrenfield-feedback@lists.example.org");
    const QUrlQuery query(mail);
    // Fully decoded, so that spaces sent as %20 compare equal to the plain text. The version is
    // joined to the text around it at compile time.
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), QStringLiteral("Wrenfield " WF_VERSION " feedback"));
    EXPECT_TRUE(query.queryItemValue("body", QUrl::FullyDecoded).contains(QStringLiteral("Wrenfield " WF_VERSION)));
}

// Opens the help first and changes the palette afterwards, so it is the already open page that
// must get new link colours.
TEST_F(MenusTest, TheHelpsLinksReadOnADarkPalette)
{
    const QPalette original = QApplication::palette();
    // The palette belongs to the whole application and the help window may still be open. The
    // guard deals with both even if the ASSERT below ends the test early.
    auto restore = qScopeGuard([&] {
        QApplication::setPalette(original);
        if (HelpWindow* open = HelpWindow::current())
            open->close();
        QCoreApplication::processEvents();
    });
    // The perceived lightness (0-1) of the first link of the page shown.
    const auto firstLinkLightness = [] {
        // Walks the page block by block and, within each, fragment by fragment, until one is a
        // link. A page without links gives -1, which fails both checks below.
        const QTextDocument* page = HelpWindow::current()->browser()->document();
        for (QTextBlock b = page->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor()) {
                    const QColor c = it.fragment().charFormat().foreground().color();
                    // A weighted sum in which green counts most and blue least: white gives 1, and
                    // the pure blue used below only 0.0722.
                    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
                }
        return -1.0;
    };
    HelpWindow::showPage(HelpWindow::kContentsPage);
    // Makes sure that there is a link to measure before the palette is changed.
    ASSERT_GE(firstLinkLightness(), 0.0);
    // A dark palette that leaves the links their stock dark blue: the open
    // page is read again with light links.
    QPalette dark = wftest::darkPalette();
    // Light links can't come from the palette itself then: this blue measures about 0.07, far
    // under the 0.5 asked for at the end.
    dark.setColor(QPalette::Link, QColor(0, 0, 255));
    QApplication::setPalette(dark);
    // Lets the palette change reach the help window and the page be read again before the link is
    // measured a second time.
    QCoreApplication::processEvents();
    EXPECT_GT(firstLinkLightness(), 0.5);
}

#include "menus_offscreen_test.moc"
