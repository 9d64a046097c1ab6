#pragma once
// A handful of plain functions for menus, alerts, folder listings and the
// desktop's settings: the shared toolbox of the application's code. Menu
// items are found by the action id they carry (platform/ActionRouter.h),
// never by their titles.
//
// Interface thread (the menus and alerts); collectDirectoryEntries and the
// readers of settings may run anywhere.
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>

class QAction;
class QMenu;
class QMenuBar;
class QObject;
class QWidget;

namespace wf::SmallUtilities {

// Whether the desktop shows the script menu among its menu extras (the
// "menuExtras" of "~/Library/Preferences/com.apple.systemuiserver.plist");
// false when that list is missing or empty.
bool isScriptMenuShown();
// The file name (without extension) of the application that opens web
// addresses; empty when there is none.
QString defaultBrowserName();

// The application's main menu: the menu bar of the active window, else of
// the first window that has one; null when there is none.
QMenuBar* mainMenu();
// The first item of the submenus of the main menu (or of the menu), in
// order, that carries the action; null when none does.
QAction* mainMenuItemForAction(QByteArrayView action);
QAction* menuItemForAction(QMenu* menu, QByteArrayView action);
QAction* menuItemForAction(QMenuBar* bar, QByteArrayView action);
// A new item with the title of the main menu's item of the action and that
// action, without a shortcut; null when no main-menu item carries it.
QAction* menuItemCopyForAction(QByteArrayView action, QObject* parent);
// A new item with the title and action, without a shortcut.
QAction* newMenuItem(const QString& title, QByteArrayView action, QObject* parent);

// Stores in entries the full path of every entry of the folder whose
// folder-ness is wantFolders, under its name without extension; with
// extensions only names of those extensions (any case). ".DS_Store" is
// never taken. Nothing when the folder can't be read.
void collectDirectoryEntries(const QString& folder, QMap<QString, QString>& entries, bool wantFolders,
                             const QStringList& extensions = {});

// A modal alert with the title, the message and one "OK" button; the sheet
// form is the same alert on the main window.
void runAlertPanel(const QString& title, const QString& message);
void beginAlertSheet(const QString& title, const QString& message);

inline int noResult()
{
    return 0;
}

} // namespace wf::SmallUtilities
