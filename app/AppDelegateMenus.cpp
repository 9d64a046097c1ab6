// The application delegate's menus and commands: the menus filled each time
// they open (recently closed tabs, recently visited books, book folders,
// reading lists and the lists to add a book to, text encodings, Open With),
// the application's commands, the open panel, and the responder chain.
#include "app/AppDelegate.h"
#include "app/BookBookmarks.h"

#include "app/CDocumentController.h"
#include "app/CPreferenceController.h"
#include "app/CTabDoc.h"
#include "app/CTextEncodingMenu.h"
#include "app/HelpWindow.h"
#include "app/IRealView.h"
#include "app/LibraryLists.h"
#include "app/MainMenu.h"
#include "app/WrenfieldDoc.h"
#include "formats/BookFormats.h"
#include "library/Article.h"
#include "library/Folder.h"
#include "library/FoldersTree.h"
#include "platform/Alerts.h"
#include "platform/OpenWith.h"
#include "platform/StoredNames.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QDesktopServices>
#include <QSysInfo>
#include <QUrlQuery>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>

// Fills the menus that are made at opening time and carries out the commands their items start.
// installActionChain registers the callbacks: at opening, fillMenu asks numberOfItemsInMenu for
// the count and updateItem for each item, both deciding by the menu's id. updateItem leaves a
// command name and a represented object on the item through ActionRouter, and the command method
// of that name later reads the object back, so the type stored and the type read must agree. The
// count and the items also share one layout: a change to either function needs the same change in
// the other.
Q_DECLARE_METATYPE(ShelfHistoryPtr)
Q_DECLARE_METATYPE(ShelfVisitedHistoryPtr)

namespace {

// The menus of app/MainMenu.h filled here.
constexpr QByteArrayView kRecentlyClosed = "recentlyClosedMenu";
constexpr QByteArrayView kRecentlyVisited = "recentlyVisitedMenu";
constexpr QByteArrayView kBookFolders = "bookFoldersMenu";
constexpr QByteArrayView kReadingLists = "readingListsMenu";
constexpr QByteArrayView kEncodings = "encodingMenu";
constexpr QByteArrayView kBookmarks = "bookmarksMenu";
constexpr QByteArrayView kOpenWith = "openWithMenu";
constexpr QByteArrayView kAddToList = "addToListMenu";
constexpr QByteArrayView kAddAllToList = "addAllToListMenu";
constexpr QByteArrayView kCollectionPop = "collection_pop";
// A child index follows these two prefixes: "groupsub_rlm_3" is the submenu for child 3 of the
// reading lists. updateItem puts such ids together and suffixNumber takes them apart.
constexpr QByteArrayView kReadingListGroupPrefix = "groupsub_rlm_";
constexpr QByteArrayView kAddToGroupPrefix = "groupsub_atm_";
// The rest of such an id is the file's URL, which openWithFile turns back into a path.
constexpr QByteArrayView kOpenWithURLPrefix = "owurl:";

// Returned by reference so that setOpenPanelRunner can assign to the one stored function, which is
// made at the first call.
AppDelegate::OpenPanelRunner& openPanelRunner()
{
    static AppDelegate::OpenPanelRunner runner;
    return runner;
}

QIcon folderIcon()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
    // Styles belong to QApplication. Under a plain QCoreApplication the fallback is skipped and
    // the icon may stay null.
    if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    return icon;
}

// A folder's own picture (a list of a colour tag shows its colour); the
// folder icon for a folder without one.
QIcon folderMenuIcon(const Folder* folder)
{
    const QImage image = folder ? folder->image() : QImage();
    return image.isNull() ? folderIcon() : QIcon(QPixmap::fromImage(image));
}

// May be null while there is no tree; the callers in this part test for it.
EntryNode* readingListsNode()
{
    return FoldersTree::topNode(1);
}

// Counts child 0, the recent books, as well. The menus that add a book leave that child out, and
// their arithmetic below depends on it being counted here.
int readingListCount()
{
    EntryNode* node = readingListsNode();
    return node ? node->countOfChildren() : 0;
}

// The number that follows a prefix in a menu id; -1 when there is none.
int suffixNumber(const QByteArray& id, QByteArrayView prefix)
{
    if (!id.startsWith(prefix))
        return -1;
    // An empty or non-numeric rest fails the conversion and a negative number is refused:
    // "groupsub_rlm_12" gives 12, while "groupsub_rlm_" and "groupsub_rlm_-2" give -1.
    bool ok = false;
    const int n = id.mid(prefix.size()).toInt(&ok);
    return ok && n >= 0 ? n : -1;
}

// The children of reading-list child n (a group of lists).
EntryNode* readingListChild(int n)
{
    EntryNode* node = readingListsNode();
    return node ? node->childByIndex(n) : nullptr;
}

// The text is cleared as well, because some styles draw a separator's text as a section heading.
void makeSeparator(QAction* item)
{
    item->setText(QString());
    item->setSeparator(true);
}

// The file of an "owurl:" menu or of the book in front.
QString openWithFile(const QByteArray& id, const QUrl& current)
{
    // A URL that is not a local file gives an empty path, which numberOfItemsInMenu takes as no
    // items.
    if (id.startsWith(kOpenWithURLPrefix))
        return QUrl(QString::fromUtf8(id.mid(kOpenWithURLPrefix.size()))).toLocalFile();
    return current.toLocalFile();
}

} // namespace

// ---- the menus ---------------------------------------------------------------------------------------

QUrl AppDelegate::currentBookURL() const
{
    // A book tab's file, or the book selected in a library tab.
    CTabDoc* current = currentDocument();
    // A book tab decides alone: when its file is not local the answer is empty, and the selection
    // is not looked at.
    if (auto* book = qobject_cast<WrenfieldDoc*>(current))
        return book->fileURL().isLocalFile() ? book->fileURL() : QUrl();
    Article* selected = current ? current->commandBook() : nullptr;
    const QUrl url = selected ? selected->fileURL() : QUrl();
    return url.isLocalFile() ? url : QUrl();
}

// Looks the file up in owmenuDict first and asks the system only at a miss. Both the count and
// each item come through here, so one opening of the menu builds the list at most once, and the
// two work from the same entries.
QList<wf::OpenWith::MenuEntry> AppDelegate::getOpenWithMenu(const QUrl& url)
{
    const QString key = url.toString(QUrl::FullyEncoded);
    if (key.isEmpty())
        return {};
    // A search rather than value(), so that a stored empty list counts as found and is not asked
    // for again.
    auto found = owmenuDict.constFind(key);
    if (found != owmenuDict.cend())
        return found.value();
    const QList<wf::OpenWith::MenuEntry> entries =
        wf::OpenWith::menuEntriesForFile(url.toLocalFile(), tr(" (Default)"));
    owmenuDict.insert(key, entries);
    return entries;
}

// Gives the number of items fillMenu will create. It runs without changing a menu, so it also
// serves as the counter registered in installActionChain. An unknown id gives 0.
int AppDelegate::numberOfItemsInMenu(const QMenu* menu) const
{
    const QByteArray id = MainMenu::menuId(menu);
    // The cap leaves the first entries of the list in the menu; updateItem reads the same list by
    // the same index.
    if (id == kRecentlyClosed)
        return int(std::min<qsizetype>(closedTabGroups().size(), kMaxClosedTabGroups));
    if (id == kRecentlyVisited)
        return int(std::min<qsizetype>(visitedTabEntries().size(), kMaxVisitedEntries));
    if (id == kBookFolders) {
        // The service is a function that may not be set yet; the menu is then empty.
        const auto& items = LibraryLists::services().bookFolderItems;
        return items ? int(items().size()) : 0;
    }
    if (id == kReadingLists)
        return readingListCount();
    if (id == kBookmarks) {
        auto* book = qobject_cast<WrenfieldDoc*>(currentDocument());
        return book && book->bookmarks() ? int(book->bookmarks()->count()) : 0;
    }
    if (const int n = suffixNumber(id, kReadingListGroupPrefix); n >= 0) {
        EntryNode* group = readingListChild(n);
        return group ? group->countOfChildren() : 0;
    }
    if (const int n = suffixNumber(id, kAddToGroupPrefix); n >= 0) {
        EntryNode* group = readingListChild(n);
        return group ? group->countOfChildren() : 0;
    }
    // The two extra items are Auto Detect and the separator under it. They are there even when
    // there is no encoding list.
    if (id == kEncodings) {
        const CTextEncodingMenu* encodings = CTextEncodingMenu::shared();
        return (encodings ? encodings->getNumberOfEncodings() : 0) + 2;
    }
    if (id == kOpenWith || id.startsWith(kOpenWithURLPrefix)) {
        const QString file = openWithFile(id, currentBookURL());
        if (file.isEmpty())
            return 0;
        // Counting is const, but the lookup may add to the cache of entries, hence the cast.
        const auto entries = const_cast<AppDelegate*>(this)->getOpenWithMenu(QUrl::fromLocalFile(file));
        // A separator sets the default application apart, but only if something follows it: a
        // default and two others make 4 items, a default alone makes 1.
        const bool separated = entries.size() >= 2 && entries.first().isDefault;
        return int(entries.size()) + (separated ? 1 : 0);
    }
    if (id == kAddToList || id == kAddAllToList) {
        const int n = readingListCount();
        // "New Reading List..." stands alone when there is nothing but the recent books. Otherwise
        // a separator and the lists from child 1 on follow: with 3 children that is 1 + 1 + 2 = 4
        // items.
        return n < 2 ? 1 : n + 1;
    }
    if (id == kCollectionPop) {
        const int n = readingListCount();
        // As above with one more for the button's title item: 3 children make 5 items.
        return n < 2 ? 2 : n + 2;
    }
    return 0;
}

// Each branch follows one menu's layout as counted in numberOfItemsInMenu. The lists are read
// afresh for each item, so an index that has no entry any more leaves the item untouched instead
// of failing.
bool AppDelegate::updateItem(QMenu* menu, QAction* item, int index)
{
    const QByteArray id = MainMenu::menuId(menu);
    CTabDoc* current = currentDocument();
    Article* currentBook = current ? current->commandBook() : nullptr;
    // 0 means that there is no book; the test for a tick below asks for an id above 0.
    const qint64 currentBookId = currentBook ? currentBook->itemId() : 0;
    const LibraryListServices& lists = LibraryLists::services();

    if (id == kRecentlyClosed) {
        // value() answers a null pointer for an index past the end.
        const ShelfHistoryPtr group = closedTabGroups().value(index);
        if (!group)
            return true;
        const qsizetype tabs = group->numberOfItems();
        item->setText(QStringLiteral("%1 - %2").arg(tabs == 1 ? tr("1 Tab") : tr("%1 Tabs").arg(tabs),
                                                    group->timeString()));
        wf::ActionRouter::setAction(item, "openHistoryTabs", 0);
        // The group itself is kept, not its index, so the choice opens what the item showed even
        // if the closed list has changed since.
        wf::ActionRouter::setRepresentedObject(item, QVariant::fromValue(group));
        return true;
    }
    if (id == kRecentlyVisited) {
        const ShelfVisitedHistoryPtr entry = visitedTabEntries().value(index);
        if (!entry)
            return true;
        const QVariantMap book = entry->item();
        const QString title = book.value(wf::History::Title).toString();
        // The item is checkable only while it is checked, so an unchecked one shows no empty box.
        item->setCheckable(entry->inOpenStatus());
        item->setChecked(entry->inOpenStatus());
        QString url = book.value(wf::History::Url).toString();
        url = url.section(QStringLiteral("?applesecurityscope="), 0, 0);
        // Books of one title (editions, formats) are told apart by their
        // files' names.
        const QList<ShelfVisitedHistoryPtr> shown = visitedTabEntries().mid(0, kMaxVisitedEntries);
        // The entry counts itself, so more than 1 means that another one has the same title. Only
        // entries within the menu's limit are compared; a namesake beyond it causes no longer
        // text.
        const bool repeated = std::count_if(shown.cbegin(), shown.cend(), [&](const ShelfVisitedHistoryPtr& other) {
                                  return other && other->item().value(wf::History::Title) == title;
                              }) > 1;
        item->setText(repeated ? Article::titleWithFileName(title, QFileInfo(QUrl(url).path()).fileName()) : title);
        item->setIcon(WrenfieldDoc::iconForBookFile(QUrl(url).path()));
        wf::ActionRouter::setAction(item, "openVisitedHistory", 0);
        wf::ActionRouter::setRepresentedObject(item, QVariant::fromValue(entry));
        return true;
    }
    if (id == kBookFolders) {
        const QList<Article*> items = lists.bookFolderItems ? lists.bookFolderItems() : QList<Article*>();
        Article* folder = items.value(index);
        if (!folder)
            return true;
        item->setText(folder->title());
        item->setIcon(folderIcon());
        wf::ActionRouter::setAction(item, "openBookFolder", 0);
        // Stored as a QObject pointer because openBookFolder asks for that exact type and then
        // casts to Article; storing an Article pointer would need that reader changed too.
        wf::ActionRouter::setRepresentedObject(item, QVariant::fromValue<QObject*>(folder));
        return true;
    }
    // Serves both levels: suffixNumber gives -1 for the top menu and the child's index for a
    // group's submenu, and the parent node is chosen by that.
    if (id == kReadingLists || suffixNumber(id, kReadingListGroupPrefix) >= 0) {
        const int group = suffixNumber(id, kReadingListGroupPrefix);
        EntryNode* parent = group >= 0 ? readingListChild(group) : readingListsNode();
        EntryNode* node = parent ? parent->childByIndex(index) : nullptr;
        Folder* folder = node ? node->folder() : nullptr;
        if (!node || !folder)
            return true;
        // Child 0 of the top level has its name looked up in the translations; other names are
        // shown as the node gives them.
        item->setText(group < 0 && index == 0 ? tr(qPrintable(node->nodeName())) : node->nodeName());
        item->setIcon(folderMenuIcon(folder));
        wf::ActionRouter::setAction(item, "openReadingList", 0);
        // The id rather than the folder pointer: openReadingList searches for the folder again, so
        // a list deleted in the meantime is simply not found.
        wf::ActionRouter::setRepresentedObject(item, folder->itemId());
        // Only the top level makes submenus, so groups open one level deep; a group within a group
        // stays a plain item.
        if (group < 0 && folder->isGroupFolder()) {
            auto* sub = new QMenu(item->text(), menu);
            // The index in the id is what readingListChild will be asked for when the submenu
            // fills. data() can be read as a C string here because the prefix is a view of a whole
            // literal.
            MainMenu::makeFilledMenu(sub, QByteArray(kReadingListGroupPrefix.data()) + QByteArray::number(index));
            item->setMenu(sub);
        }
        return true;
    }
    // Four kinds of menu share this branch: adding one book, adding all tabs, the pull-down
    // button, and the submenu of a group under one of these.
    if (id == kAddToList || id == kAddAllToList || id == kCollectionPop || suffixNumber(id, kAddToGroupPrefix) >= 0) {
        // A group's submenu has an id that says nothing of where it hangs. Its parent menu tells
        // which command the items get and whether they tick; this works because the submenu is
        // created below with that menu as its parent.
        const int groupIndex = suffixNumber(id, kAddToGroupPrefix);
        // The menu whose template the items copy, and whether it ticks lists holding the book.
        const QByteArray owner = groupIndex >= 0 ? MainMenu::menuId(qobject_cast<QMenu*>(menu->parent())) : id;
        const bool all = owner == kAddAllToList;
        // Adding all tabs concerns several books, so no single book's lists are ticked there.
        const bool ticks = owner == kAddToList || owner == kCollectionPop;
        const char* action = all ? "addAllBooksToReadingList" : "addBookToReadingList";
        // Fills in one list or group. The number k is used only for the id of a group's submenu
        // and must be the node's index among the reading lists, not the item's position in the
        // menu.
        const auto listItem = [&](EntryNode* node, int k) {
            Folder* folder = node ? node->folder() : nullptr;
            if (!folder)
                return;
            item->setText(node->nodeName());
            item->setIcon(folderMenuIcon(folder));
            // A group only opens its submenu: it returns before a command is set.
            if (folder->isGroupFolder() && groupIndex < 0) {
                auto* sub = new QMenu(item->text(), menu);
                MainMenu::makeFilledMenu(sub, QByteArray(kAddToGroupPrefix.data()) + QByteArray::number(k));
                item->setMenu(sub);
                return;
            }
            wf::ActionRouter::setAction(item, action, 0);
            wf::ActionRouter::setRepresentedObject(item, folder->itemId());
            // Without a current book or without the service, no list is ticked.
            const bool in = ticks && currentBookId > 0 && lists.isBookInList &&
                            lists.isBookInList(currentBookId, folder->itemId());
            item->setCheckable(in);
            item->setChecked(in);
        };
        // Inside a group there is no "New" item and no separator, so the item's index is the
        // child's index.
        if (groupIndex >= 0) {
            EntryNode* group = readingListChild(groupIndex);
            listItem(group ? group->childByIndex(index) : nullptr, index);
            return true;
        }
        const bool pop = id == kCollectionPop;
        if (pop && index == 0) {
            // The pull-down button's own title item.
            item->setVisible(false);
            return true;
        }
        // Takes the hidden title item out of the count, so both layouts read alike: 0 is "New", 1
        // the separator, 2 onwards child k - 1. Item 3 of the pull-down gives k = 2 and so child
        // 1.
        const int k = pop ? index - 1 : index;
        if (k == 0) {
            item->setText(all ? tr("New Reading List with All Tabs...") : tr("New Reading List..."));
            // The same command as the list items, but with 1 in place of 0 and no represented
            // list.
            wf::ActionRouter::setAction(item, action, 1);
        } else if (k == 1) {
            makeSeparator(item);
        } else {
            // Child 0, the recent books, is never offered.
            listItem(readingListChild(k - 1), k - 1);
        }
        return true;
    }
    if (id == kBookmarks) {
        auto* book = qobject_cast<WrenfieldDoc*>(current);
        BookBookmarks* marks = book ? book->bookmarks() : nullptr;
        if (!marks)
            return true;
        // In page order, as the sidebar lists them.
        PageBookmarkList sorted = marks->bookmarks();
        // Sorts a copy. The sort is stable, so several bookmarks on one page keep their order from
        // one item to the next; as the list is sorted anew for each item, an unsteady order could
        // show one twice and miss another.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const PageBookmark& a, const PageBookmark& b) { return a->pageIndex() < b->pageIndex(); });
        const PageBookmark bm = sorted.value(index);
        if (!bm)
            return true;
        const qint64 page = qint64(bm->pageIndex());
        // A bookmark may point past the book's pages. It is still listed, but its label is not
        // asked for, its text says so and the item is disabled.
        const bool inBook = marks->isPageInBook(page);
        // The book's own page label goes before the number: index 11 shows "Page xii" if the page
        // is labelled so, otherwise "Page 12", since indexes start at 0.
        QString title = QStringLiteral("%1 %2").arg(tr("Page"), [&] {
            const QString own = inBook ? marks->pageOwnLabel(page) : QString();
            return own.isEmpty() ? QString::number(page + 1) : own;
        }());
        if (!inBook)
            title += QStringLiteral(" (%1)").arg(tr("not in the book"));
        const auto& timeOf = PageBookmarks::services().timeString;
        const QString time = timeOf ? timeOf(bm) : QString();
        if (!time.isEmpty())
            title += QStringLiteral(" - ") + time;
        item->setText(title);
        item->setToolTip(bm->label());
        if (const auto& image = PageBookmarks::services().menuImage)
            item->setIcon(QIcon(QPixmap::fromImage(image())));
        IRealView* view = book->realView();
        // Hides the outer variable of this name, the tab in front, until the end of this branch.
        // It ticks the bookmarks of the page in view.
        const bool current = view && view->currentPageIndex() == bm->pageIndex();
        item->setCheckable(current);
        item->setChecked(current);
        item->setEnabled(inBook);
        wf::ActionRouter::setAction(item, "jumpToBookmark", 0);
        wf::ActionRouter::setRepresentedObject(item, QVariant::fromValue(bm));
        return true;
    }
    if (id == kEncodings) {
        if (index == 0) {
            item->setText(tr("Auto Detect"));
            item->setToolTip(QString());
            CTextEncodingMenu::setEncodingNameOf(item, QString());
            wf::ActionRouter::setAction(item, "changeTextEncoding", 0);
        } else if (index == 1) {
            makeSeparator(item);
        } else if (const CTextEncodingMenu* encodings = CTextEncodingMenu::shared()) {
            encodings->updateItem(item, index);
            // The encodings are numbered from 1, as 0 is Auto Detect: menu item 2 passes 1.
            // updateItem of the encoding list, in contrast, gets the menu index unchanged.
            wf::ActionRouter::setAction(item, "changeTextEncoding", index - 1);
        }
        return true;
    }
    if (id == kOpenWith || id.startsWith(kOpenWithURLPrefix)) {
        const QString file = openWithFile(id, currentBookURL());
        const auto entries = getOpenWithMenu(QUrl::fromLocalFile(file));
        const bool separated = entries.size() >= 2 && entries.first().isDefault;
        // The same condition as in the count. Past the separator the entry is one behind the item:
        // item 2 is entry 1, while item 0, the default, needs no shift.
        if (separated && index == 1) {
            makeSeparator(item);
            return true;
        }
        const int e = separated && index > 1 ? index - 1 : index;
        if (e < 0 || e >= entries.size())
            return true;
        const wf::OpenWith::MenuEntry& entry = entries.at(e);
        item->setText(entry.title);
        // An application's icon is either the full path of an image or a name to look up in the
        // icon theme.
        QIcon icon = QFileInfo(entry.app.icon).isAbsolute() ? QIcon(entry.app.icon) : QIcon::fromTheme(entry.app.icon);
        item->setIcon(icon);
        wf::ActionRouter::setAction(item, "openWithApp", 0);
        // openWithApp reads these two keys and does nothing when one of them is empty.
        wf::ActionRouter::setRepresentedObject(
            item, QVariantMap{{QStringLiteral("file"), file}, {QStringLiteral("app"), entry.app.id}});
        return true;
    }
    return true;
}

void AppDelegate::fillMenu(QMenu* menu)
{
    if (!menu)
        return;
    // Made afresh at each opening: the items and the submenus of the last one go.
    for (QMenu* sub : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        sub->deleteLater();
    // Deletes the items too, as each is created below with this menu as its owner. The submenus
    // are not covered by this and are released in the loop above, by deleteLater, so that one
    // still handling an event is not destroyed under it.
    menu->clear();
    const int n = numberOfItemsInMenu(menu);
    for (int i = 0; i < n; ++i) {
        auto* item = new QAction(menu);
        menu->addAction(item);
        updateItem(menu, item, i);
    }
}

// ---- the responder chain ------------------------------------------------------------------------------

bool AppDelegate::isPreferencesWindowMain() const
{
    // Visible is not enough: it must be the active window, so with a book window in front the
    // normal chain applies.
    return m_preferenceController && m_preferenceController->window()->isVisible() &&
           QApplication::activeWindow() == m_preferenceController->window();
}

CPreferenceController* AppDelegate::preferenceController()
{
    if (!m_preferenceController)
        m_preferenceController = std::make_unique<CPreferenceController>();
    return m_preferenceController.get();
}

// Hands three callbacks to the router and the main menu. They can outlive this object, so each
// holds a guarded pointer and gives an empty result, or does nothing, once the delegate is gone.
void AppDelegate::installActionChain()
{
    QPointer<AppDelegate> self(this);
    wf::ActionRouter::shared().setChainProvider([self]() -> QList<wf::IActionResponder*> {
        if (!self)
            return {};
        QList<wf::IActionResponder*> chain;
        if (self->isPreferencesWindowMain()) {
            // The preferences window takes the place of both the document and its window, so their
            // commands don't reach a book behind it.
            chain << self->m_preferenceController->window();
        } else {
            chain << self->currentDocument();
            if (ITabWindowController* wc = CTabDoc::mainWindowController())
                chain << wc->actionResponder();
        }
        // The application comes last, after the responders that are closer to what the reader
        // sees.
        chain << self.data();
        return chain;
    });
    MainMenu::setMenuFiller([self](QMenu* menu) {
        if (self)
            self->fillMenu(menu);
    });
    // Counts without building items, for callers that only need to know how many there are.
    MainMenu::setMenuCounter([self](const QMenu* menu) { return self ? self->numberOfItemsInMenu(menu) : 0; });
}

// The router looks for a command of that name on this object, so there is no list of names to keep
// up here.
bool AppDelegate::respondsToAction(QByteArrayView action) const
{
    return wf::ActionRouter::hasCommand(this, action);
}

void AppDelegate::performAction(QByteArrayView action, QAction* item)
{
    wf::ActionRouter::invokeCommand(this, action, item);
}

namespace {

// The first book among the tabs of the window that shows the document.
WrenfieldDoc* firstBookOfWindow(const CTabDoc* shown)
{
    // Goes through the open documents in the controller's order and takes the first book in that
    // window that has an article; a book tab without one is passed over.
    const CDocumentController* controller = CDocumentController::sharedDocumentController();
    QWidget* window = shown ? shown->window() : nullptr;
    if (!controller || !window)
        return nullptr;
    for (CTabDoc* doc : controller->documents())
        if (auto* book = qobject_cast<WrenfieldDoc*>(doc); book && book->window() == window && book->article())
            return book;
    return nullptr;
}

} // namespace

// 1 offers the command, 0 disables it. The preferences window is tested first, so while it is in
// front the window's books make no difference.
int AppDelegate::validateAction(QByteArrayView action, QAction* item)
{
    Q_UNUSED(item);
    // Quitting is the application's, whatever window is in front.
    if (isPreferencesWindowMain())
        return action == "newDocumentInWindow" || action == "terminate" ? 1 : 0;
    // The same search as the command itself makes, so an item that is offered has a book to work
    // from.
    if (action == "addAllBooksToReadingList")
        return firstBookOfWindow(currentDocument()) ? 1 : 0;
    return 1;
}

// ---- commands ----------------------------------------------------------------------------------------

void AppDelegate::newDocumentInTab(QObject*)
{
    m_services->newDocumentInTab();
}

void AppDelegate::newDocumentInWindow(QObject*)
{
    if (CDocumentController* c = CDocumentController::sharedDocumentController())
        c->newDocumentInWindow();
}

// Qt's file dialog takes the patterns from the parentheses: the extensions epub and pdf give
// "Books (*.epub *.pdf)". A translation must keep the parentheses and the %1 within them.
QString AppDelegate::openPanelFilter()
{
    QStringList patterns;
    for (const QString& ext : wf::BookFormats::allExtensions())
        patterns.append(QStringLiteral("*.") + ext);
    return tr("Books (%1)").arg(patterns.join(QLatin1Char(' ')));
}

void AppDelegate::setOpenPanelRunner(OpenPanelRunner runner)
{
    openPanelRunner() = std::move(runner);
}

void AppDelegate::openDocument(QObject*)
{
    QWidget* parent = QApplication::activeWindow();
    QStringList files;
    // A runner set from outside replaces the whole dialog, the starting folder included.
    if (openPanelRunner()) {
        files = openPanelRunner()(openPanelFilter(), parent);
    } else {
        const QString folder = m_lastOpenFolder.isEmpty() ? QDir::homePath() : m_lastOpenFolder;
        QFileDialog dialog(parent, tr("Open Book"), folder, openPanelFilter());
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (dialog.exec() == QDialog::Accepted)
            files = dialog.selectedFiles();
    }
    // Cancelling leaves the remembered folder as it was.
    if (files.isEmpty())
        return;
    m_lastOpenFolder = QFileInfo(files.constFirst()).absolutePath();
    // Made absolute first, because a replacement runner may answer relative paths, which would
    // make relative URLs.
    for (const QString& file : files)
        m_services->openDocumentWithContentsOfURL(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
}

void AppDelegate::openHistoryTabs(QObject* sender)
{
    // Takes the group updateItem stored on the item and passes it to the overload that does the
    // work.
    openHistoryTabs(wf::ActionRouter::representedObject(sender).value<ShelfHistoryPtr>());
}

void AppDelegate::openVisitedHistory(QObject* sender)
{
    const auto entry = wf::ActionRouter::representedObject(sender).value<ShelfVisitedHistoryPtr>();
    CDocumentController* c = CDocumentController::sharedDocumentController();
    if (!entry || !c)
        return;
    // The request holds its own copy of the entry and asks for the controller again, so it still
    // works if it runs after this command has returned.
    c->performOpenRequest([entry] {
        if (CDocumentController* c = CDocumentController::sharedDocumentController())
            c->openDocumentWithVisitedHistory(entry);
    });
}

void AppDelegate::openBooksLibrary(QObject*)
{
    // The books folder, the same address importBooksToLibrary opens when the window has no library
    // tab.
    m_services->openDocumentWithContentsOfURL2(QUrl(QStringLiteral("channel://localhost/folder/4")));
}

void AppDelegate::goBookmarks(QObject*)
{
    const QUrl bookmarks(QStringLiteral("channel://localhost/folder/6"));
    // One bookmarks tab is enough: an open one comes forward.
    if (CDocumentController* c = CDocumentController::sharedDocumentController())
        for (CTabDoc* doc : c->documents())
            if (doc->url() == bookmarks) {
                // Returns at the first match, so no second tab is made.
                doc->showWindows();
                return;
            }
    m_services->openDocumentWithContentsOfURL2(bookmarks);
}

void AppDelegate::goNotes(QObject*)
{
    m_services->openDocumentWithContentsOfURL2(QUrl(QStringLiteral("channel://localhost/folder/99")));
}

void AppDelegate::openBookFolder(QObject* sender)
{
    // Nothing stored, or an object that is not an Article, casts to null and ends the command.
    auto* item = qobject_cast<Article*>(wf::ActionRouter::representedObject(sender).value<QObject*>());
    if (!item)
        return;
    const QUrl url = item->fileURL();
    if (!url.isEmpty())
        m_services->openDocumentWithContentsOfURL2(url);
}

void AppDelegate::importBooksToLibrary(QObject* sender)
{
    CDocumentController* c = CDocumentController::sharedDocumentController();
    if (!c)
        return;
    // The menu item and the tab may both be gone by the time the request runs: fillMenu deletes
    // the items of a menu when it opens again. Guarded pointers turn null instead of dangling.
    QPointer<QObject> item(sender);
    QPointer<CTabDoc> shown(currentDocument());
    c->performOpenRequest([item, shown] {
        CDocumentController* c = CDocumentController::sharedDocumentController();
        if (!c)
            return;
        // A library tab of the window in front takes the folders; without
        // one, the books folder opens, where they will show.
        CTabDoc* library = nullptr;
        // With the tab gone or none in front there is no window, so no library tab matches and the
        // books folder is opened.
        QWidget* window = shown ? shown->window() : nullptr;
        // A library tab is known by having this command itself. The loop does not stop at a match,
        // so the last such tab of the window is taken.
        for (CTabDoc* doc : c->documents())
            if (window && doc->window() == window && wf::ActionRouter::hasCommand(doc, "importBooksToLibrary"))
                library = doc;
        if (!library)
            library = c->openDocumentWithContentsOfURL2(QUrl(QStringLiteral("channel://localhost/folder/4")));
        if (!library)
            return;
        library->showWindows();
        // The command of the same name on the library tab, not this one, so it does not come back
        // here.
        wf::ActionRouter::invokeCommand(library, "importBooksToLibrary", item);
    });
}

void AppDelegate::addAllBooksToReadingList(QObject* sender)
{
    // Any book of the window gathers them all, as from its own tab.
    if (WrenfieldDoc* book = firstBookOfWindow(currentDocument()))
        book->addAllBooksToReadingList(sender);
}

// Turns the stored id back into a folder by searching all of them. An id that no folder has opens
// nothing.
void AppDelegate::openReadingList(QObject* sender)
{
    const qint64 id = wf::ActionRouter::representedObject(sender).toLongLong();
    const QList<Folder*> all = folders();
    for (Folder* folder : all) {
        if (folder->itemId() == id) {
            m_services->openDocumentWithContentsOfURL2(QUrl(folder->url()));
            return;
        }
    }
}

void AppDelegate::showPreferencePanel(QObject*)
{
    preferenceController()->showWindow();
}

void AppDelegate::handleAbout(QObject*)
{
    const QString version = tr("Version %1").arg(QCoreApplication::applicationVersion());
    // The text is shown as HTML, so the version is escaped before it goes in.
    QMessageBox::about(QApplication::activeWindow(), tr("About Wrenfield"),
                       QStringLiteral("<b>Wrenfield</b><br>%1<br><br>%2")
                           .arg(version.toHtmlEscaped(),
                                tr("A reader and library of e-books: PDF, EPUB, MOBI, CHM, FB2 and comics.")));
}

void AppDelegate::visitOnlineHelp(QObject*)
{
    HelpWindow::showPage(QString::fromLatin1(HelpWindow::kContentsPage));
}

void AppDelegate::visitOnlineCredits(QObject*)
{
    HelpWindow::showPage(QString::fromLatin1(HelpWindow::kAcknowledgementsPage));
}

// Builds a mailto URL with the address as its path; mailFeedback relies on that when it shows the
// address with url.path().
QUrl AppDelegate::feedbackMailURL()
{
    const QString address = feedbackAddress();
    if (address.isEmpty())
        return {};
    // The version built, whoever made the application object.
    const QString version = QStringLiteral(WF_VERSION);
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    QUrlQuery query;
    // The values are percent-encoded before they go in, so that signs such as & or % stay part of
    // the text; a space is passed as %20 and a line break as %0A.
    query.addQueryItem(QStringLiteral("subject"),
                       QString::fromUtf8(QUrl::toPercentEncoding(tr("Wrenfield %1 feedback").arg(version))));
    // Begins with empty lines, which leave room for the reader's words above the dashes.
    const QString body = QStringLiteral("\n\n--\nWrenfield %1, Qt %2, %3")
                             .arg(version, QString::fromLatin1(qVersion()), QSysInfo::prettyProductName());
    query.addQueryItem(QStringLiteral("body"), QString::fromUtf8(QUrl::toPercentEncoding(body)));
    url.setQuery(query);
    return url;
}

void AppDelegate::mailFeedback(QObject*)
{
    const QUrl url = feedbackMailURL();
    if (url.isEmpty()) {
        // This build names nowhere to write to: a mail would go nowhere.
        wf::AlertRequest request;
        request.message = tr("This copy of Wrenfield names no address for feedback.");
        request.informativeText =
            tr("Please report problems and wishes to whoever provided your copy: your distribution's bug "
               "tracker, or the person who built it for you.");
        request.parent = QApplication::activeWindow();
        wf::Alerts::run(request);
        return;
    }
    // The desktop's opener is started whether or not a mail program is
    // there, and then fails out of sight: without one, the reader gets the
    // address instead.
    const bool mailProgram =
        !wf::OpenWith::applicationsForMimeType(QStringLiteral("x-scheme-handler/mailto")).isEmpty();
    // Opening is tried only if an application for mailto was found; no application and a failed
    // start both lead to the message below.
    if (mailProgram && QDesktopServices::openUrl(url))
        return;
    // No mail program: the address, to write from elsewhere.
    wf::AlertRequest request;
    request.message = tr("No mail program could be started.");
    request.informativeText = tr("Please send your feedback to %1.").arg(url.path());
    request.parent = QApplication::activeWindow();
    wf::Alerts::run(request);
}

void AppDelegate::openWithApp(QObject* sender)
{
    const QVariantMap represented = wf::ActionRouter::representedObject(sender).toMap();
    const QString file = represented.value(QStringLiteral("file")).toString();
    const QString appId = represented.value(QStringLiteral("app")).toString();
    if (file.isEmpty() || appId.isEmpty())
        return;
    // Looked up again at the moment of choice: the entries are kept for the whole run, and the
    // application may have been removed since they were made.
    const std::optional<wf::OpenWith::Application> app = wf::OpenWith::applicationForId(appId);
    QString reason;
    // reason is filled for the message below when the start fails; when the application was not
    // found there is no reason, and the text says so instead.
    if (app && wf::OpenWith::openFileWithApplication(file, *app, &reason))
        return;
    wf::AlertRequest request;
    request.message = tr("The book could not be opened in another application.");
    request.informativeText = app ? reason : tr("The application is no longer installed.");
    request.parent = QApplication::activeWindow();
    wf::Alerts::run(request);
}

// mayQuit is asked only after launch is complete and before a quit has begun, so a second Quit
// during shut-down does not ask again.
void AppDelegate::terminate(QObject*)
{
    // The reader's own quit: notes the disk refuses are asked about first
    // (a quit by a signal can't ask, and goes on as it is).
    if (m_didCompleteInitialisation && !_inQuiting && !m_services->mayQuit())
        return;
    // Posted rather than sent, so this command returns before the quit is handled; eventFilter
    // then sees it as it would any other quit. The event must be on the heap, since the queue
    // deletes it.
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}
