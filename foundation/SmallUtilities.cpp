/*
 * Finds and builds menu items by action id, lists folders, reads desktop settings and shows simple
 * alerts. The functions keep no state of their own: menus and windows are looked up afresh on each
 * call, and platform helpers do the reading, routing and display. A lookup goes from the main menu
 * through its submenus to the item, and a missing bar, submenu or match comes back as null, which
 * the copying function passes on.
 */
#include "foundation/SmallUtilities.h"

#include "platform/ActionRouter.h"
#include "platform/Alerts.h"
#include "platform/OpenWith.h"
#include "platform/Plist.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace wf::SmallUtilities {

bool isScriptMenuShown()
{
    const QString path = QDir::homePath() + QStringLiteral("/Library/Preferences/com.apple.systemuiserver.plist");
    const QVariantList extras = Plist::readFile(path).toMap().value(QStringLiteral("menuExtras")).toList();
    for (const QVariant& e : extras)
        if (e.toString().endsWith(QLatin1String("Script Menu.menu")))
            return true;
    return false;
}

QString defaultBrowserName()
{
    return OpenWith::defaultBrowserName();
}

// menuWidget() is asked rather than menuBar(), since QMainWindow::menuBar() creates an empty bar
// when the window has none.
QMenuBar* mainMenu()
{
    if (auto* active = qobject_cast<QMainWindow*>(QApplication::activeWindow()); active && active->menuWidget())
        return qobject_cast<QMenuBar*>(active->menuWidget());
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<QMainWindow*>(w); main && qobject_cast<QMenuBar*>(main->menuWidget()))
            return qobject_cast<QMenuBar*>(main->menuWidget());
    return nullptr;
}

namespace {

// Looks at this one list; items in deeper submenus are not reached.
QAction* findIn(const QList<QAction*>& items, QByteArrayView action)
{
    for (QAction* item : items)
        if (ActionRouter::actionOf(item) == action)
            return item;
    return nullptr;
}

} // namespace

QAction* menuItemForAction(QMenu* menu, QByteArrayView action)
{
    if (!menu)
        return nullptr;
    // The menu's own items serve just as holders of submenus; an action carried directly by one of
    // them is not matched.
    for (QAction* item : menu->actions())
        if (QAction* found = item->menu() ? findIn(item->menu()->actions(), action) : nullptr)
            return found;
    return nullptr;
}

QAction* menuItemForAction(QMenuBar* bar, QByteArrayView action)
{
    if (!bar)
        return nullptr;
    for (QAction* top : bar->actions())
        if (QAction* found = top->menu() ? findIn(top->menu()->actions(), action) : nullptr)
            return found;
    return nullptr;
}

QAction* mainMenuItemForAction(QByteArrayView action)
{
    return menuItemForAction(mainMenu(), action);
}

QAction* newMenuItem(const QString& title, QByteArrayView action, QObject* parent)
{
    return ActionRouter::makeAction(title, action, 0, parent);
}

QAction* menuItemCopyForAction(QByteArrayView action, QObject* parent)
{
    // Just the text is taken from the found item; its enabled or checked state is not passed on.
    const QAction* item = mainMenuItemForAction(action);
    return item ? newMenuItem(item->text(), action, parent) : nullptr;
}

void collectDirectoryEntries(const QString& folder, QMap<QString, QString>& entries, bool wantFolders,
                             const QStringList& extensions)
{
    const QDir dir(folder);
    if (!dir.exists())
        return;
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (info.fileName() == QLatin1String(".DS_Store") || info.isDir() != wantFolders)
            continue;
        if (!extensions.isEmpty() && !extensions.contains(info.suffix(), Qt::CaseInsensitive))
            continue;
        // For "a.tar.gz" the key is "a.tar", while the suffix tested above is "gz". An entry with
        // the same key replaces the earlier one, even one left from a previous call, since the map
        // is not cleared.
        entries.insert(info.completeBaseName(), info.absoluteFilePath());
    }
}

void runAlertPanel(const QString& title, const QString& message)
{
    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.message = title;
    request.informativeText = message;
    Alerts::run(request);
}

void beginAlertSheet(const QString& title, const QString& message)
{
    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.message = title;
    request.informativeText = message;
    // Null when no window of the application is active.
    request.parent = QApplication::activeWindow();
    Alerts::run(request);
}

} // namespace wf::SmallUtilities
