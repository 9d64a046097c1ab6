// The toolbox of menus, folder listings and desktop settings.
#include "foundation/SmallUtilities.h"
#include "platform/ActionRouter.h"
#include "platform/Plist.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace utils = wf::SmallUtilities;

// Keys are file names without their extension, and values are full paths. The extension matches in
// any case, so "pdf" also finds "Two.PDF", while the directory "folder.pdf" is left out because
// files were asked for.
TEST(SmallUtilities, CollectsTheEntriesOfAKindAndExtension)
{
    QTemporaryDir dir;
    for (const char* name : {"one.pdf", "Two.PDF", "notes.txt", ".DS_Store"})
        ASSERT_TRUE(wftest::writeFile(dir.filePath(name), "x"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.pdf"));

    QMap<QString, QString> files;
    utils::collectDirectoryEntries(dir.path(), files, false, {"pdf"});
    EXPECT_EQ(files, (QMap<QString, QString>{{"one", dir.filePath("one.pdf")}, {"Two", dir.filePath("Two.PDF")}}));
    QMap<QString, QString> folders;
    // With the flag true only directories are collected, and their key loses its suffix too:
    // "folder.pdf" becomes "folder".
    utils::collectDirectoryEntries(dir.path(), folders, true);
    EXPECT_EQ(folders.keys(), QStringList{"folder"});
    QMap<QString, QString> none;
    // A missing directory adds nothing to the map.
    utils::collectDirectoryEntries(dir.filePath("missing"), none, false);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(utils::noResult(), 0);
}

TEST(SmallUtilities, MenuItemsAreFoundByTheirAction)
{
    QMainWindow window;
    auto* file = window.menuBar()->addMenu("File");
    auto* open = wf::ActionRouter::makeAction("Open...", "openDocument", 0, file);
    file->addAction(open);
    auto* sub = file->addMenu("Recent");
    sub->addAction(wf::ActionRouter::makeAction("One", "openVisitedHistory", 0, sub));
    window.show();
    // The main menu lookup is given no window, so the one with the menu bar is shown and made
    // active first.
    QApplication::setActiveWindow(&window);

    EXPECT_EQ(utils::mainMenuItemForAction("openDocument"), open);
    // Only the items of the submenus are looked at, not deeper ones.
    EXPECT_EQ(utils::mainMenuItemForAction("openVisitedHistory"), nullptr);
    // Starting from the File menu itself, the search does reach the item inside Recent, one level
    // down.
    EXPECT_EQ(utils::menuItemForAction(file, "openVisitedHistory")->text(), "One");
    EXPECT_EQ(utils::menuItemCopyForAction("noSuchAction", &window), nullptr);
    // The copy keeps the text and the action name but carries no shortcut.
    QAction* copy = utils::menuItemCopyForAction("openDocument", &window);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), "Open...");
    EXPECT_TRUE(copy->shortcut().isEmpty());
    EXPECT_EQ(wf::ActionRouter::actionOf(copy), "openDocument");
}

TEST(SmallUtilities, TheScriptMenuIsShownWhenItIsAmongTheMenuExtras)
{
    wftest::ScopedXdg xdg;
    // The environment is shared by the whole process, so the old value is kept to be put back at
    // the end.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", xdg.root().toUtf8());
    // No preferences file exists yet under the new home, which counts as not shown.
    EXPECT_FALSE(utils::isScriptMenuShown());
    const QString plist = xdg.root() + "/Library/Preferences/com.apple.systemuiserver.plist";
    QDir().mkpath(QFileInfo(plist).path());
    // A file that lists only other extras still gives false; the answer changes once "Script
    // Menu.menu" is in the list.
    ASSERT_TRUE(wf::Plist::writeFile(plist, QVariantMap{{"menuExtras", QVariantList{"/System/Clock.menu"}}}));
    EXPECT_FALSE(utils::isScriptMenuShown());
    ASSERT_TRUE(wf::Plist::writeFile(
        plist, QVariantMap{{"menuExtras", QVariantList{"/System/Clock.menu", "/System/Script Menu.menu"}}}));
    EXPECT_TRUE(utils::isScriptMenuShown());
    qputenv("HOME", home);
}
