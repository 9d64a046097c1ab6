#pragma once
// The application's menu bar: one table of items, the same bar on every
// window. Each item carries an action id and a tag and names no receiver:
// the responder chain (platform/ActionRouter.h) finds who performs it and
// validates it when its menu opens. Submenus named by an id that has no
// items of its own in the table ("recentlyClosedMenu", "openWithMenu", ...)
// are filled each time they open by the application's menu filler, so they
// always show the current state.
//
// A command whose work is not built yet has no row here: a later feature
// adds its rows to the table (and, when it is optional, a test of when it
// shows), and nothing else.
//
// Interface thread.
#include <QByteArray>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class QMainWindow;
class QMenu;
class QMenuBar;
class QWidget;

struct MainMenuItem {
    // The menu the item is in (a top menu or a submenu id).
    const char* menu;
    // Null: a separator.
    const char* title = nullptr;
    const char* action = nullptr;
    int tag = 0;
    QKeySequence shortcut = {};
    // The item opens this submenu.
    const char* submenu = nullptr;
    // Whether the item is on the menus at all (a feature present in this
    // run); null: always.
    bool (*shown)() = nullptr;
};

namespace MainMenu {

// The menus, in the order of the bar; then every submenu with its title.
struct MenuTitle {
    const char* id;
    const char* title;
};
const QList<MenuTitle>& menuTitles();
const QList<MainMenuItem>& items();

// Makes the bar for the window (a QMainWindow gets it as its menu bar;
// another widget gets it as its layout's menu bar).
QMenuBar* install(QWidget* window);
// The id of a menu of the bar ("file", "recentlyVisitedMenu", ...).
QByteArray menuId(const QMenu* menu);
// The menu of that id in the window's bar; null when it has none.
QMenu* findMenu(QWidget* window, const QByteArray& id);

// Fills the menus without items of their own when they open.
using MenuFiller = std::function<void(QMenu* menu)>;
void setMenuFiller(MenuFiller filler);
// How many items a filled menu has now: an item opening an empty one is
// disabled.
using MenuCounter = std::function<int(const QMenu* menu)>;
void setMenuCounter(MenuCounter counter);
// Makes a menu of that id filled on opening (also menus outside the bar:
// the toolbar's collection menu, a library item's Open With menu).
void makeFilledMenu(QMenu* menu, const QByteArray& id);

// The keys of Find Next (backwards: Find Previous): Ctrl+G (Shift+Ctrl+G)
// first, then the platform's own. Each tab's page takes them, so that they
// work also where the menu bar is hidden (presentation); the menu shows the
// first.
QList<QKeySequence> findAgainKeys(bool backwards);

// What the items' presence depends on.
bool pdfBooksOpen();
bool pageScaledBooksOpen();
bool chmBooksOpen();
bool libraryListsKept();
bool bookFoldersKept();
bool bookmarksKept();

} // namespace MainMenu
