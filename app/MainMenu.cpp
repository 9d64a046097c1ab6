/*
 * Builds the application's menu bar from one static table of rows and keeps it in step with what
 * the program can do at the moment. install makes a menu for each title, and buildMenu collects
 * the rows that carry the menu's id, calling itself for a row that names a submenu. An id with no
 * rows becomes a filled menu, whose items come from the registered filler each time it is about to
 * show. Row conditions are asked once, while a menu is built, so formats and services have to be
 * registered before install. The filler and counter are looked up at each opening and may be set
 * later.
 */
#include "app/MainMenu.h"
#include "app/PageBookmarks.h"

#include "app/CPrefDefaults.h"
#include "app/LibraryLists.h"
#include "formats/BookFormats.h"
#include "platform/ActionRouter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace MainMenu {

namespace {

// The id ties a QMenu back to the table: menuId reads it, and findMenu searches by it.
const char* const kMenuIdProperty = "wfMenu";
// Set once a menu has its filling connection. It keeps makeFilledMenu from connecting twice and
// tells offersSomething that the items must be filled in before they can be judged.
const char* const kFilledProperty = "wfFilled";

// The one filler shared by all windows' menus. Being a local static it is made on first use, so
// start-up code may set it whatever the order of static initialisation. The reference lets
// setMenuFiller write the same object that the menus read.
MenuFiller& filler()
{
    static MenuFiller f;
    return f;
}

// Kept the same way as the filler. It is optional: with a counter, offersSomething can tell that a
// menu would be empty without filling it.
MenuCounter& counter()
{
    static MenuCounter c;
    return c;
}

// The context has to be the one used in the QT_TRANSLATE_NOOP marks of the tables. With another,
// the lookup finds nothing and the English text comes back.
QString trMenu(const char* text)
{
    return QCoreApplication::translate("MainMenu", text);
}

bool hasFormatOfKind(wf::BookKind kind)
{
    for (const wf::BookFormat& f : wf::BookFormats::allFormats())
        if (f.kind == kind)
            return true;
    return false;
}

} // namespace

// Ctrl+G (with Shift for backwards) always leads, followed by the platform's own keys. For
// platform keys F3 and Ctrl+G the result is Ctrl+G, F3. The list is never empty, and buildMenu
// relies on that when it shows the first key.
QList<QKeySequence> findAgainKeys(bool backwards)
{
    QList<QKeySequence> keys =
        QKeySequence::keyBindings(backwards ? QKeySequence::FindPrevious : QKeySequence::FindNext);
    const QKeySequence ctrlG(backwards ? QKeyCombination(Qt::CTRL | Qt::SHIFT | Qt::Key_G)
                                       : QKeyCombination(Qt::CTRL | Qt::Key_G));
    // Removed before it is put in front, so that a platform which binds Ctrl+G itself doesn't get
    // it twice.
    keys.removeAll(ctrlG);
    keys.prepend(ctrlG);
    return keys;
}

// The table holds the address of this and the other conditions, not their answers. They are
// therefore asked when a menu is built, not when the table is first made.
bool pdfBooksOpen()
{
    return hasFormatOfKind(wf::BookKind::Pdf);
}

bool pageScaledBooksOpen()
{
    return hasFormatOfKind(wf::BookKind::Pdf) || hasFormatOfKind(wf::BookKind::Comic);
}

// Asks for the format by its type name, where the two conditions above go by the kind of book.
bool chmBooksOpen()
{
    return wf::BookFormats::formatForType(QStringLiteral("CHM")).has_value();
}

// True only when all three functions for a single book (the membership test, adding, removing) are
// registered.
bool libraryListsKept()
{
    return LibraryLists::services().hasLists();
}

bool bookmarksKept()
{
    return PageBookmarks::services().available();
}

// The cast is needed because std::function converts to bool only explicitly.
bool bookFoldersKept()
{
    return bool(LibraryLists::services().bookFolderItems);
}

// The order here is the order on the bar. Each id must match the menu field of its rows in
// items(), or the menu would be taken for a filled one. Titles are only marked for translation
// here; install translates them.
const QList<MenuTitle>& menuTitles()
{
    static const QList<MenuTitle> titles = {
        {"file", QT_TRANSLATE_NOOP("MainMenu", "&File")},
        {"edit", QT_TRANSLATE_NOOP("MainMenu", "&Edit")},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "&View")},
        {"go", QT_TRANSLATE_NOOP("MainMenu", "&Go")},
        {"bookmarks", QT_TRANSLATE_NOOP("MainMenu", "&Bookmarks")},
        {"library", QT_TRANSLATE_NOOP("MainMenu", "&Library")},
        {"help", QT_TRANSLATE_NOOP("MainMenu", "&Help")},
    };
    return titles;
}

// Rows of one menu appear in the order they stand here. A row without a title is a separator, and
// a row with a submenu id opens that submenu and uses no action, tag or key. The tag tells apart
// rows that share an action: the four page layouts all call changeBookLayoutFromMenu, with 100 to
// 103. A separator may have a condition too, as the one after Undo and Redo does, so that it goes
// when they go.
const QList<MainMenuItem>& items()
{
    using K = QKeySequence;
    // Made on the first call, which must come after the application object exists: the standard
    // keys are looked up in the platform's theme.
    static const QList<MainMenuItem> table = {
        // ---- File
        {"file", QT_TRANSLATE_NOOP("MainMenu", "New Tab"), "newDocumentInTab", 0, K(K::AddTab)},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "New Window"), "newDocumentInWindow", 0, K(K::New)},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "Open..."), "openDocument", 0, K(K::Open)},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "Open Recent"), nullptr, 0, {}, "recentlyVisitedMenu"},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "Recently Closed Tabs"), nullptr, 0, {}, "recentlyClosedMenu"},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "Open With"), nullptr, 0, {}, "openWithMenu"},
        {"file"},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "Close Tab"), "closeTabWin", 0, K(K::Close)},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "Close Window"), "closeWindow", 0, K(Qt::CTRL | Qt::SHIFT | Qt::Key_W)},
        {"file"},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "Export PDF..."), "saveDocumentToPDF", 100,
         K(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "Export Notes..."), "exportDocumentNotes", 200},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "Export Notes as FDF..."), "exportNotesToFDF", 0, {}, nullptr,
         &pdfBooksOpen},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "Import Notes from FDF..."), "importNotesFromFDF", 0, {}, nullptr,
         &pdfBooksOpen},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "Print..."), "printDocument", 0, K(K::Print)},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "Print Notes..."), "printNotes", 0},
        {"file"},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "Show in File Manager"), "showBookInFinder", 0,
         K(Qt::CTRL | Qt::ALT | Qt::Key_R)},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "Book Info..."), "editMetaInfo", 0, K(Qt::CTRL | Qt::Key_I)},
        {"file"},
        {"file", QT_TRANSLATE_NOOP("MainMenu", "Quit"), "terminate", 0, K(K::Quit)},

        // ---- Edit
        {"edit", QT_TRANSLATE_NOOP("MainMenu", "Undo"), "undo", 0, K(K::Undo), nullptr, &pdfBooksOpen},
        {"edit", QT_TRANSLATE_NOOP("MainMenu", "Redo"), "redo", 0, K(K::Redo), nullptr, &pdfBooksOpen},
        {"edit", nullptr, nullptr, 0, {}, nullptr, &pdfBooksOpen},
        {"edit", QT_TRANSLATE_NOOP("MainMenu", "Copy"), "copy", 0, K(K::Copy)},
        {"edit", QT_TRANSLATE_NOOP("MainMenu", "Remove Annotation"), "deleteActiveAnnotation", 0, {}, nullptr,
         &pdfBooksOpen},
        {"edit", QT_TRANSLATE_NOOP("MainMenu", "Clear All Annotations..."), "clearAllAnnotations", 0, {}, nullptr,
         &pdfBooksOpen},
        {"edit"},
        {"edit", QT_TRANSLATE_NOOP("MainMenu", "Find in Book"), "startToFind", 10, K(K::Find)},
        // (Their keys, Ctrl+G and Shift+Ctrl+G with the platform's own, are the
        // tab's, findAgainKeys: the menu shows them.)
        {"edit", QT_TRANSLATE_NOOP("MainMenu", "Find Next"), "findNextAction", 0},
        {"edit", QT_TRANSLATE_NOOP("MainMenu", "Find Previous"), "findPreviousAction", 0},
        {"edit", QT_TRANSLATE_NOOP("MainMenu", "Use Selection for Find"), "startToFind", 50, K(Qt::CTRL | Qt::Key_E)},
        {"edit"},
        {"edit", QT_TRANSLATE_NOOP("MainMenu", "Preferences..."), "showPreferencePanel", 0, K(Qt::CTRL | Qt::Key_Comma)},

        // ---- View
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Single Page"), "changeBookLayoutFromMenu", 100,
         K(Qt::CTRL | Qt::Key_1)},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Single Continuous Pages"), "changeBookLayoutFromMenu", 101,
         K(Qt::CTRL | Qt::Key_2)},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Double Pages"), "changeBookLayoutFromMenu", 102,
         K(Qt::CTRL | Qt::Key_3)},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Double Continuous Pages"), "changeBookLayoutFromMenu", 103,
         K(Qt::CTRL | Qt::Key_4)},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Traditional CHM Layout"), "toggleCHMTraditionalLayout", 0, {},
         nullptr, &chmBooksOpen},
        {"view"},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Zoom In"), "zoomIn", 0, K(K::ZoomIn)},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Zoom Out"), "zoomOut", 0, K(K::ZoomOut)},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Actual Size"), "setActualSize", 0, K(Qt::CTRL | Qt::Key_0)},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Automatically Resize"), "setAutoScaleWin", 0, {}, nullptr,
         &pageScaledBooksOpen},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Rotate Left"), "rotateLeft", 0, K(Qt::CTRL | Qt::Key_L), nullptr,
         &pdfBooksOpen},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Rotate Right"), "rotateRight", 0, K(Qt::CTRL | Qt::Key_R), nullptr,
         &pdfBooksOpen},
        {"view"},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Page Color"), nullptr, 0, {}, "pageColorMenu"},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Reading Font"), nullptr, 0, {}, "fontMenu"},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Text Encoding"), nullptr, 0, {}, "encodingMenu", &chmBooksOpen},
        {"view"},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Show or Hide Sidebar"), "toggleSidebarShowing", 0,
         K(Qt::CTRL | Qt::ALT | Qt::Key_S)},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Sidebar"), nullptr, 0, {}, "sidebarMenu"},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Show or Hide Toolbar"), "toggleToolbar", 0},
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Enter Presentation"), "togglePresentationMode", 0, K(Qt::Key_F11)},
        {"view"},
        // Its tools are those the reading view in front draws.
        {"view", QT_TRANSLATE_NOOP("MainMenu", "Annotation Tools"), nullptr, 0, {}, "annotationToolsMenu"},

        {"annotationToolsMenu", QT_TRANSLATE_NOOP("MainMenu", "Line"), "changeNotationToolFromMenu", 100},
        {"annotationToolsMenu", QT_TRANSLATE_NOOP("MainMenu", "Rectangle"), "changeNotationToolFromMenu", 101},
        {"annotationToolsMenu", QT_TRANSLATE_NOOP("MainMenu", "Ellipse"), "changeNotationToolFromMenu", 102},
        {"annotationToolsMenu", QT_TRANSLATE_NOOP("MainMenu", "Text"), "changeNotationToolFromMenu", 103},
        {"annotationToolsMenu", QT_TRANSLATE_NOOP("MainMenu", "Note"), "changeNotationToolFromMenu", 104},
        {"annotationToolsMenu", QT_TRANSLATE_NOOP("MainMenu", "Link"), "changeNotationToolFromMenu", 105},
        {"annotationToolsMenu", QT_TRANSLATE_NOOP("MainMenu", "Highlight"), "changeNotationToolFromMenu", 106},
        {"annotationToolsMenu", QT_TRANSLATE_NOOP("MainMenu", "Strike Through"), "changeNotationToolFromMenu", 107},
        {"annotationToolsMenu", QT_TRANSLATE_NOOP("MainMenu", "Underline"), "changeNotationToolFromMenu", 108},
        {"annotationToolsMenu", QT_TRANSLATE_NOOP("MainMenu", "Freehand"), "changeNotationToolFromMenu", 109},
        {"annotationToolsMenu"},
        {"annotationToolsMenu", QT_TRANSLATE_NOOP("MainMenu", "Colors..."), "showFrontColorPanel", 0},
        {"annotationToolsMenu", QT_TRANSLATE_NOOP("MainMenu", "Font..."), "showFontsPanelForActiveAnnotation", 0},

        {"pageColorMenu", QT_TRANSLATE_NOOP("MainMenu", "White"), "setBookPageColorMode", 100},
        {"pageColorMenu", QT_TRANSLATE_NOOP("MainMenu", "Sepia"), "setBookPageColorMode", 101},
        {"pageColorMenu", QT_TRANSLATE_NOOP("MainMenu", "Green"), "setBookPageColorMode", 102},
        {"pageColorMenu", QT_TRANSLATE_NOOP("MainMenu", "Night"), "setBookPageColorMode", 103},

        {"fontMenu", QT_TRANSLATE_NOOP("MainMenu", "Book's Own Font"), "setBookPageFontMode", 100},
        {"fontMenu"},
        {"fontMenu", "Georgia", "setBookPageFontMode", 101},
        {"fontMenu", "Palatino", "setBookPageFontMode", 102},
        {"fontMenu", "Times New Roman", "setBookPageFontMode", 103},
        {"fontMenu", "Arial", "setBookPageFontMode", 104},
        {"fontMenu", "Helvetica Neue", "setBookPageFontMode", 105},
        {"fontMenu", "Lucida Grande", "setBookPageFontMode", 106},
        {"fontMenu", "Geneva", "setBookPageFontMode", 107},
        {"fontMenu", "Verdana", "setBookPageFontMode", 108},
        // Titled with the font chosen in the font panel, once there is one.
        {"fontMenu", QT_TRANSLATE_NOOP("MainMenu", "Chosen Font"), "setBookPageFontMode", 100 + kCustomTextFontIndex},
        {"fontMenu"},
        {"fontMenu", QT_TRANSLATE_NOOP("MainMenu", "Other Font..."), "changeTextFont", 0},

        {"sidebarMenu", QT_TRANSLATE_NOOP("MainMenu", "Contents"), "changeSidebarTabGroup", 100},
        {"sidebarMenu", QT_TRANSLATE_NOOP("MainMenu", "Notes"), "changeSidebarTabGroup", 101},
        {"sidebarMenu", QT_TRANSLATE_NOOP("MainMenu", "Search Results"), "changeSidebarTabGroup", 102},
        {"sidebarMenu", QT_TRANSLATE_NOOP("MainMenu", "Bookmarks"), "changeSidebarTabGroup", 103},
        {"sidebarMenu", QT_TRANSLATE_NOOP("MainMenu", "Page Thumbnails"), "changeSidebarTabGroup", 104},

        // ---- Go
        {"go", QT_TRANSLATE_NOOP("MainMenu", "Back"), "goBack", 0, K(K::Back)},
        {"go", QT_TRANSLATE_NOOP("MainMenu", "Forward"), "goForward", 0, K(K::Forward)},
        {"go", QT_TRANSLATE_NOOP("MainMenu", "Beginning of the Book"), "goHome", 0, K(Qt::CTRL | Qt::Key_Home)},
        {"go", QT_TRANSLATE_NOOP("MainMenu", "End of the Book"), "goToLastPage", 0, K(Qt::CTRL | Qt::Key_End)},
        {"go"},
        // Ctrl+Page Up and Down go to the neighbouring tabs, as in other tabbed programs.
        {"go", QT_TRANSLATE_NOOP("MainMenu", "Previous Page"), "goToPreviousPage", 0, K(Qt::ALT | Qt::Key_PageUp)},
        {"go", QT_TRANSLATE_NOOP("MainMenu", "Next Page"), "goToNextPage", 0, K(Qt::ALT | Qt::Key_PageDown)},
        {"go", QT_TRANSLATE_NOOP("MainMenu", "Go to Page..."), "goToDocPage", 0, K(Qt::CTRL | Qt::ALT | Qt::Key_G)},
        {"go"},
        {"go", QT_TRANSLATE_NOOP("MainMenu", "Add to Reading List"), nullptr, 0, {}, "addToListMenu",
         &libraryListsKept},
        {"go", QT_TRANSLATE_NOOP("MainMenu", "Add All Tabs to Reading List"), nullptr, 0, {}, "addAllToListMenu",
         &libraryListsKept},
        {"go", QT_TRANSLATE_NOOP("MainMenu", "Reload Book..."), "reloadTheBook", 0, {}},

        // ---- Bookmarks
        {"bookmarks", QT_TRANSLATE_NOOP("MainMenu", "Insert Bookmark"), "toggleBookmarkAction", 0,
         K(Qt::CTRL | Qt::Key_D), nullptr, &bookmarksKept},
        // Not Ctrl+Alt and an arrow: desktops take those to switch workspaces.
        {"bookmarks", QT_TRANSLATE_NOOP("MainMenu", "Previous Bookmark"), "goToPreviousBookmark", 0,
         K(Qt::CTRL | Qt::SHIFT | Qt::Key_Up), nullptr, &bookmarksKept},
        {"bookmarks", QT_TRANSLATE_NOOP("MainMenu", "Next Bookmark"), "goToNextBookmark", 0,
         K(Qt::CTRL | Qt::SHIFT | Qt::Key_Down), nullptr, &bookmarksKept},
        {"bookmarks"},
        {"bookmarks", QT_TRANSLATE_NOOP("MainMenu", "Export Bookmarked Pages..."), "exportBookmarksToPDF", 600, {},
         nullptr, &bookmarksKept},
        {"bookmarks", QT_TRANSLATE_NOOP("MainMenu", "Print Bookmarked Pages..."), "printBookmarkedPages", 700, {},
         nullptr, &bookmarksKept},
        {"bookmarks", QT_TRANSLATE_NOOP("MainMenu", "Clear All Bookmarks..."), "clearAllBookmarks", 0, {}, nullptr,
         &bookmarksKept},
        {"bookmarks"},
        {"bookmarks", QT_TRANSLATE_NOOP("MainMenu", "This Book's Bookmarks"), nullptr, 0, {}, "bookmarksMenu",
         &bookmarksKept},

        // ---- Library
        {"library", QT_TRANSLATE_NOOP("MainMenu", "Library"), "openBooksLibrary", 0,
         K(Qt::CTRL | Qt::SHIFT | Qt::Key_L)},
        {"library", QT_TRANSLATE_NOOP("MainMenu", "All Notes"), "goNotes", 0, {}},
        {"library"},
        {"library", QT_TRANSLATE_NOOP("MainMenu", "Open Book Folder"), nullptr, 0, {}, "bookFoldersMenu",
         &bookFoldersKept},
        {"library", QT_TRANSLATE_NOOP("MainMenu", "Reading Lists"), nullptr, 0, {}, "readingListsMenu"},
        {"library", QT_TRANSLATE_NOOP("MainMenu", "All Bookmarks"), "goBookmarks", 0,
         K(Qt::CTRL | Qt::SHIFT | Qt::Key_B), nullptr, &bookmarksKept},
        {"library"},
        {"library", QT_TRANSLATE_NOOP("MainMenu", "New Collection"), "createReadingList", 0,
         K(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        {"library", QT_TRANSLATE_NOOP("MainMenu", "New Collection Group"), "createGroupFolder", 0, {}},
        {"library", QT_TRANSLATE_NOOP("MainMenu", "Import Book Folders..."), "importBooksToLibrary", 0, {}},

        // ---- Help
        {"help", QT_TRANSLATE_NOOP("MainMenu", "Wrenfield Help"), "visitOnlineHelp", 0, K(K::HelpContents)},
        {"help", QT_TRANSLATE_NOOP("MainMenu", "Send Feedback..."), "mailFeedback", 0, {}},
        {"help", QT_TRANSLATE_NOOP("MainMenu", "Acknowledgements"), "visitOnlineCredits", 0, {}},
        {"help"},
        {"help", QT_TRANSLATE_NOOP("MainMenu", "About Wrenfield"), "handleAbout", 0, {}},
    };
    return table;
}

// Empty for a null menu and for one that was never given an id.
QByteArray menuId(const QMenu* menu)
{
    return menu ? menu->property(kMenuIdProperty).toByteArray() : QByteArray();
}

// Replaces any earlier filler. Menus already built use the new one from their next opening, since
// they call filler() afresh each time.
void setMenuFiller(MenuFiller f)
{
    filler() = std::move(f);
}

void setMenuCounter(MenuCounter c)
{
    counter() = std::move(c);
}

// Turns any menu into one whose items are supplied at opening. It may be called again for the same
// menu: the id is replaced, but the filling connection isn't made twice.
void makeFilledMenu(QMenu* menu, const QByteArray& id)
{
    if (!menu)
        return;
    menu->setProperty(kMenuIdProperty, id);
    if (!menu->property(kFilledProperty).toBool()) {
        menu->setProperty(kFilledProperty, true);
        // Filled first, then validated (the router's handler comes second).
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
            // With no filler set, the menu opens with whatever items it already has.
            if (filler())
                filler()(menu);
        });
    }
    // Qt runs slots in the order they were connected, so attaching has to stay below the connect.
    // The other way round, the router would validate the items of the previous opening.
    wf::ActionRouter::shared().attachMenu(menu);
}

namespace {

// What a submenu would offer if it opened now: something enabled, only
// disabled items, or nothing at all (every item hidden: not offered here).
// Its items are left enabled and shown again afterwards, as when a menu
// closes, so that their shortcuts still reach the router.
enum class Offer { Something, Disabled, Nothing };

// Works as a trial opening: fill, validate, note the result, release. Two visible but disabled
// items give Disabled, and the parent greys the submenu. If validation hides both, the answer is
// Nothing and the submenu isn't shown.
Offer offersSomething(QMenu* sub)
{
    if (sub->property(kFilledProperty).toBool()) {
        // A count of zero settles the matter without making any items. Any other count doesn't
        // prove that an item is enabled, so the menu is still filled and validated.
        if (counter() && counter()(sub) == 0)
            return Offer::Disabled;
        // The filler runs here and again when the submenu really opens, so it must cope with a
        // menu it has filled before.
        if (filler())
            filler()(sub);
    }
    // True once something can be chosen, while shown below only says that something can be seen.
    // The two together decide between the three answers.
    bool any = false;
    bool shown = false;
    for (QAction* item : sub->actions()) {
        if (item->isSeparator())
            continue;
        // A group's submenu offers what its own items offer: a list of
        // lists none of which can take anything is nothing to choose.
        if (QMenu* inner = item->menu()) {
            if (item->isVisible()) {
                shown = true;
                // Once something enabled is found, the remaining inner menus aren't tried, which
                // saves filling them. An inner menu that is merely disabled counts as shown but
                // not as a choice.
                any = any || offersSomething(inner) == Offer::Something;
            }
            continue;
        }
        // An item without an action name isn't the router's to validate, so being visible is
        // enough for it to count.
        if (wf::ActionRouter::actionOf(item).isEmpty()) {
            if (item->isVisible())
                any = shown = true;
            continue;
        }
        // Validated before visibility is read, because validation may hide the item.
        const bool enabled = wf::ActionRouter::shared().validate(item);
        if (item->isVisible()) {
            shown = true;
            any = any || enabled;
        }
    }
    // Must follow the loop: the release puts the items back, after which their state no longer
    // tells what validation found. The answer is already held in any and shown.
    wf::ActionRouter::shared().releaseMenu(sub);
    if (any)
        return Offer::Something;
    // The condition is "shown or no items at all". An empty menu is therefore Disabled and stays
    // visible in grey, while one holding only separators or hidden items is Nothing.
    return shown || sub->actions().isEmpty() ? Offer::Disabled : Offer::Nothing;
}

// The keys of an item: its own, and for Zoom In also Ctrl+= — "+" is a
// shifted key on most keyboards, and the unshifted one beside "-" is the
// key a reader reaches for. (The menu shows the first.)
QList<QKeySequence> keysOf(const MainMenuItem& entry)
{
    QList<QKeySequence> keys{entry.shortcut};
    // Some platform themes bind no key to Quit and Ctrl+F4 alone to Close;
    // every Linux reader's hands know Ctrl+Q and Ctrl+W, so those come first.
    const QByteArrayView action(entry.action);
    const QKeySequence usual = action == "terminate"     ? QKeySequence(QKeyCombination(Qt::CTRL | Qt::Key_Q))
                               : action == "closeTabWin" ? QKeySequence(QKeyCombination(Qt::CTRL | Qt::Key_W))
                                                         : QKeySequence();
    if (!usual.isEmpty()) {
        // Taken out before it is put first, so it can't appear twice. A theme that gives Close
        // Ctrl+F4 ends up with Ctrl+W, Ctrl+F4, and one that gives Ctrl+W keeps the single key.
        keys.removeAll(usual);
        keys.prepend(usual);
        keys.removeAll(QKeySequence());
    }
    if (QByteArrayView(entry.action) == "zoomIn") {
        const QKeySequence plain(QKeyCombination(Qt::CTRL | Qt::Key_Equal));
        // A theme may already give Ctrl+= as its Zoom In key; it isn't added a second time.
        if (!keys.contains(plain))
            keys.append(plain);
    }
    return keys;
}

// Makes the menu for an id together with its submenus, and never returns null. The menu belongs to
// parent, and submenus belong to the menu that opens them. The recursion ends because submenu ids
// lead down to menus without submenus, so a row must not name a menu it is itself inside.
QMenu* buildMenu(const QByteArray& id, const QString& title, QWidget* parent)
{
    auto* menu = new QMenu(title, parent);
    menu->setProperty(kMenuIdProperty, id);
    menu->setObjectName(QString::fromLatin1(id));
    // Counted without asking the rows' conditions. A menu whose rows are all left out is thus an
    // empty menu of the table, not one for the filler.
    bool hasItems = false;
    for (const MainMenuItem& entry : items())
        hasItems = hasItems || id == entry.menu;
    if (!hasItems) {
        makeFilledMenu(menu, id);
        return menu;
    }
    // A submenu with nothing to offer now (no items, or none enabled) is
    // offered disabled, and one whose every item is not offered is hidden.
    // (Before the menu's own validation, which then tidies the separators.)
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        for (QAction* a : menu->actions()) {
            if (QMenu* sub = a->menu()) {
                // Opening a menu tries out each of its submenus, filled ones included, even if the
                // reader never enters them. A slow filler is felt here unless the counter can
                // answer zero first.
                const Offer offer = offersSomething(sub);
                a->setVisible(offer != Offer::Nothing);
                a->setEnabled(offer == Offer::Something);
            }
        }
    });
    wf::ActionRouter::shared().attachMenu(menu);
    // Starts as true so that no separator opens the menu, and stays true across rows left out, so
    // that two never meet. Without bookmark services, for example, every titled row of the
    // Bookmarks menu is skipped and neither of its separators is added.
    bool lastWasSeparator = true;
    for (const MainMenuItem& entry : items()) {
        if (id != entry.menu || (entry.shown && !entry.shown()))
            continue;
        if (!entry.title) {
            if (!lastWasSeparator)
                menu->addSeparator();
            lastWasSeparator = true;
            continue;
        }
        lastWasSeparator = false;
        // A title without a translation comes back unchanged. The font names in the table aren't
        // marked for translation and rely on this.
        QString text = QCoreApplication::translate("MainMenu", entry.title);
        // Keys that work without being the item's own are shown all the same
        // (after a tab, where the menu shows an item's key).
        for (const bool backwards : {false, true})
            if (QByteArrayView(entry.action) == (backwards ? "findPreviousAction" : "findNextAction"))
                text += QLatin1Char('\t') + findAgainKeys(backwards).constFirst().toString(QKeySequence::NativeText);
        // The row's own condition was asked above, so a submenu that is left out isn't built at
        // all.
        if (entry.submenu) {
            QMenu* sub = buildMenu(entry.submenu, text, menu);
            menu->addMenu(sub);
            continue;
        }
        QAction* item = wf::ActionRouter::makeAction(text, entry.action, entry.tag, menu);
        wf::ActionRouter::keepOwnTitle(item);
        // Rows without a key set none. The find-again items also stay without one here; their key
        // is only part of the text.
        if (!entry.shortcut.isEmpty())
            item->setShortcuts(keysOf(entry));
        // Roles are set outright because Qt would otherwise guess one from the item's text, and on
        // macOS move the item to the application menu. NoRole keeps the other items where the
        // table puts them.
        if (QByteArrayView(entry.action) == "showPreferencePanel")
            item->setMenuRole(QAction::PreferencesRole);
        else if (QByteArrayView(entry.action) == "terminate")
            item->setMenuRole(QAction::QuitRole);
        else if (QByteArrayView(entry.action) == "handleAbout")
            item->setMenuRole(QAction::AboutRole);
        else
            item->setMenuRole(QAction::NoRole);
        menu->addAction(item);
    }
    // No separator closes a menu.
    const QList<QAction*> actions = menu->actions();
    // Happens when every row after a separator was left out. One check is enough, since the loop
    // never adds two separators in a row. The removed action is still the menu's child and is
    // deleted with it.
    if (!actions.isEmpty() && actions.last()->isSeparator())
        menu->removeAction(actions.last());
    return menu;
}

// Escape in a menu of the bar gives the keys back to where they were. Qt
// leaves the menu bar in keyboard mode instead, which this style doesn't
// show: the arrows then walk the menu titles unseen, and the page no longer
// turns until it is clicked.
class MenuEscape : public QObject {
public:
    // The bar is also the parent, so the filter goes when the bar does and needs no deleting.
    explicit MenuEscape(QMenuBar* bar) : QObject(bar), m_bar(bar) {}

    // install passes the bar's top menus; their submenus get no filter of their own.
    void watch(QMenu* menu) { menu->installEventFilter(this); }

protected:
    // Doesn't swallow the key: the menu still receives Escape and closes itself. The filter only
    // arranges what follows.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            // Guarded because the bar may be destroyed between the key press and the timer.
            QPointer<QMenuBar> bar(m_bar);
            // After the menu has closed and handed the bar the focus.
            QTimer::singleShot(0, bar, [bar] {
                // Without the focus, the bar has no keyboard mode to leave and nothing is sent.
                if (bar && bar->hasFocus()) {
                    // This second Escape goes to the bar itself, which then ends its keyboard mode
                    // and returns the focus. sendEvent delivers at once and doesn't take the event
                    // over, so it can live on the stack. The filter isn't installed on the bar and
                    // so doesn't see it.
                    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QCoreApplication::sendEvent(bar, &escape);
                }
            });
        }
        return QObject::eventFilter(watched, e);
    }

private:
    // Not owned. It stays valid for as long as the filter lives, as the bar is the filter's
    // parent.
    QMenuBar* m_bar;
};

} // namespace

// Gives the window a menu bar of its own and returns it, or null without a window. The conditions
// of the rows are settled here, so a format or service registered later shows only in bars
// installed after that.
QMenuBar* install(QWidget* window)
{
    if (!window)
        return nullptr;
    auto* bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("mainMenuBar"));
    auto* escapes = new MenuEscape(bar);
    for (const MenuTitle& m : menuTitles()) {
        // The bar is given as parent because QMenuBar::addMenu doesn't take ownership of the menu.
        QMenu* menu = buildMenu(m.id, trMenu(m.title), bar);
        escapes->watch(menu);
        bar->addMenu(menu);
    }
    // The main window has to be tested first, as it has a layout too. A window that is neither a
    // main window nor has a layout keeps the bar as a plain child that nothing positions.
    if (auto* main = qobject_cast<QMainWindow*>(window))
        main->setMenuBar(bar);
    else if (window->layout())
        window->layout()->setMenuBar(bar);
    return bar;
}

// Finds submenus as well as top menus, because the search goes through all descendants and
// submenus are children of their menus. The first match is returned. The result is null for an
// unknown id and for a menu whose row was left out when the bar was built, so callers must check
// it.
QMenu* findMenu(QWidget* window, const QByteArray& id)
{
    if (!window)
        return nullptr;
    for (QMenu* menu : window->findChildren<QMenu*>())
        if (menuId(menu) == id)
            return menu;
    return nullptr;
}

} // namespace MainMenu
