// The side bar's commands: its context menu, renaming, duplicating and
// deleting collections and groups, colour tags, watched folders, and what
// is dropped on it (rows moved, books and folders added).
#include "app/CDocumentController.h"
#include "app/CTabDoc.h"
#include "library/Article.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "library/FoldersTree.h"
#include "platform/Alerts.h"
#include "platform/Notify.h"
#include "shelf/HomeShelfViewController.h"
#include "shelf/LibraryOutlineModel.h"
#include "shelf/ShelfDropRules.h"
#include "shelf/ShelfItem.h"
#include "shelf/ShelfLibraryChanges.h"
#include "shelf/ShelfListExport.h"
#include "shelf/ShelfPasteboard.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QPixmap>

namespace {

// Bounds both the number shown in the menu entry and the books opened by openAllBooksInCollection.
constexpr int kMaxBooksOpened = 20;

const char* const kTagColourNames[6] = {"Red", "Orange", "Yellow", "Green", "Blue", "Purple"};

} // namespace

// Returns null where no menu applies: no folder under the index, or the heading of a top group.
// The entries keep the folder's id, not its pointer, and look it up again when chosen, since the
// folder may be deleted while the menu is open. The methods they call accept a null folder.
QMenu* HomeShelfViewController::contextMenuForItem(const QModelIndex& index, QWidget* parent)
{
    const BaseNode* node = m_model->baseNodeOf(index);
    Folder* folder = m_model->folderOf(index);
    if (!node || !folder || folder->isTopGroupFolder())
        return nullptr;
    Database* db = Database::sharedDatabase();
    auto* menu = new QMenu(parent);
    menu->setTitle(QStringLiteral("Library context menu"));
    const QUrl location(node->urlString());
    QPointer<HomeShelfViewController> self(this);
    menu->addAction(tr("Open in New Tab"), this, [location] {
        if (auto* c = CDocumentController::sharedDocumentController())
            c->openNewDocumentInTabWithURL(location);
    });
    menu->addAction(tr("Open in New Window"), this, [location] {
        if (auto* c = CDocumentController::sharedDocumentController())
            c->openNewDocumentInWindowWithURL(location);
    });
    const qint64 id = folder->itemId();
    if (folder->isFinderFolder()) {
        menu->addSeparator();
        menu->addAction(tr("Remove from Side Bar"), this, [this, id] {
            if (Database* d = Database::sharedDatabase())
                removeFolderFromSideBar(d->folderFromID(id));
        });
    }
    if (folder->isListFolder() || folder->isGroupFolder()) {
        // Stays 0 for a group or without a database, which leaves out the entries for opening
        // books.
        const int count = folder->isListFolder() && db ? int(db->bookIdsInFolder(id).size()) : 0;
        if (count > 0) {
            menu->addSeparator();
            // A collection of 35 books shows 20 here, one of 7 shows 7.
            menu->addAction(QStringLiteral("%1 (%2)").arg(tr("Open Books in Collection")).arg(std::min(count, kMaxBooksOpened)),
                            this, [this, id] {
                                if (Database* d = Database::sharedDatabase())
                                    openAllBooksInCollection(d->folderFromID(id));
                            });
        }
        // The recent folder cannot be renamed, duplicated or deleted, but the entries outside this
        // block do not depend on that.
        if (id != Database::kRecentFolder) {
            menu->addSeparator();
            // A persistent index follows its row if others are added or moved while the menu is
            // open, and turns invalid if the row goes. renameReadingList checks for that.
            const QPersistentModelIndex row(index);
            menu->addAction(tr("Rename"), this, [this, row] { renameReadingList(row); });
            if (folder->isListFolder())
                menu->addAction(tr("Duplicate"), this, [this, id] {
                    if (Database* d = Database::sharedDatabase())
                        duplicateReadingList(d->folderFromID(id));
                });
            menu->addAction(tr("Delete"), this, [this, id] {
                if (Database* d = Database::sharedDatabase())
                    removeReadingList(d->folderFromID(id));
            });
        }
        if (folder->isListFolder()) {
            menu->addSeparator();
            QMenu* colours = menu->addMenu(tr("Color tag"));
            colours->setTitle(tr("Color tag"));
            QAction* remove = colours->addAction(tr("Remove"), this, [this, id] {
                if (Database* d = Database::sharedDatabase())
                    setCollectionColor(d->folderFromID(id), 0);
            });
            // Tag 0 means no colour, so there is something to remove only above 0.
            remove->setEnabled(folder->colorTag() > 0);
            for (int run = 0; run < 3; ++run) {
                colours->addSeparator();
                for (int c = 0; c < 6; ++c) {
                    // Tags run from 1 to 18, the six colour names repeating in each run: Red of
                    // the first run is 1, Yellow of the second is 6 + 2 + 1 = 9, Purple of the
                    // last is 18.
                    const int tag = run * 6 + c + 1;
                    QAction* a = colours->addAction(QIcon(QPixmap::fromImage(Folder::tagFolderImageWithIndex(tag))),
                                                    tr(kTagColourNames[c]), this, [this, id, tag] {
                                                        if (Database* d = Database::sharedDatabase())
                                                            setCollectionColor(d->folderFromID(id), tag);
                                                    });
                    a->setCheckable(true);
                    // The enabling below reads the check mark, so it must be set first. The list's
                    // own tag thus stays enabled although it is in use.
                    a->setChecked(folder->colorTag() == tag);
                    // A tag belongs to one list at a time.
                    a->setEnabled(a->isChecked() || Folder::folderIdWithColorTag(tag) == 0);
                }
            }
            if (count > 0) {
                menu->addSeparator();
                menu->addAction(tr("Export List..."), this, [this, id] {
                    if (Database* d = Database::sharedDatabase())
                        exportReadingList(d->folderFromID(id));
                });
            }
        }
    }
    return menu;
}

bool HomeShelfViewController::canDeleteItem(const QModelIndex& index) const
{
    // Ids below 100 are kept from deletion: 99 is refused, 100 allowed. removeReadingList tests
    // the same bound again, as the menu calls it directly.
    return m_model->folderIdOf(index) >= 100;
}

void HomeShelfViewController::deleteItem(const QModelIndex& index)
{
    if (!canDeleteItem(index))
        return;
    Folder* folder = m_model->folderOf(index);
    // Only collections and groups are deleted here; a watched folder leaves through
    // removeFolderFromSideBar.
    if (folder && (folder->isListFolder() || folder->isGroupFolder()))
        removeReadingList(folder);
}

void HomeShelfViewController::renameReadingList(const QModelIndex& index)
{
    // The row may have gone since the menu opened, which leaves the index invalid. Otherwise this
    // only starts the editor in the row and returns before a new name is typed.
    if (index.isValid() && m_model->isEditable(index))
        m_sideOutlineView->edit(index);
}

void HomeShelfViewController::duplicateReadingList(Folder* list)
{
    if (!list || !list->isListFolder())
        return;
    // A list "Novels" asks for a copy named "Novels-Duplicated" (the suffix is translated), under
    // the same parent.
    const QString name = QStringLiteral("%1-%2").arg(list->name(), tr("Duplicated"));
    wf::ShelfLibrary::createListFolder(this, name, wf::ShelfLibrary::kNewListLocation, list->itemId(),
                                       list->parentId(), list->itemId());
}

void HomeShelfViewController::removeReadingList(Folder* folder)
{
    Database* db = Database::sharedDatabase();
    FoldersTree* tree = FoldersTree::shared();
    if (!db || !folder || folder->itemId() < 100)
        return;
    // Kept because the alert below lets other work run while it waits, after which the folder
    // pointer may no longer hold.
    const qint64 id = folder->itemId();
    const bool isGroup = folder->isGroupFolder();
    const QList<Folder*> children = isGroup ? db->arrayOfChildFolders(folder) : QList<Folder*>();
    // A group counts as holding something when it has child folders, a collection when it has
    // books. An empty one is deleted without a question.
    const bool holdsAnything = isGroup ? !children.isEmpty() : !db->booksForListFolderId(id).isEmpty();
    if (holdsAnything) {
        wf::AlertRequest r;
        r.message = (isGroup ? tr("Are you sure to delete the collection group:")
                             : tr("Are you sure to delete the collection:")) +
                    QStringLiteral(" \"%1\"?").arg(folder->name());
        r.buttons = {tr("Delete"), tr("Cancel")};
        r.cancelButton = 1;
        r.parent = window();
        // Anything but the Delete button leaves everything as it was.
        if (wf::Alerts::run(r) != wf::Alerts::FirstButton)
            return;
    }
    // Looked up again after the question; if the folder has gone meanwhile, there is nothing left
    // to do.
    folder = db->folderFromID(id);
    if (!folder)
        return;
    // Read now, since the folder cannot be asked once it is deleted.
    const bool tagged = folder->colorTag() > 0;
    qint64 prev = db->getFolderPreviousSibling(folder);
    // A group gives its lists to the collections group, in order, after
    // the group's own predecessor.
    for (Folder* list : children) {
        // With group G after P and holding A and B, A goes after P and then B after A, giving P,
        // A, B, G. Passing the same predecessor each time would turn the order round.
        if (tree)
            tree->moveFolders({list->itemId(), Database::kCollectionsFolder, prev});
        // After the loop this is the last list moved out, which now stands just before the group,
        // so deleteFolder below gets the group's predecessor as it is after the moves.
        prev = list->itemId();
    }
    // Posted before the deletion, so a listener can still find the folder by its id.
    wf::Notify::post(wf::ShelfNotices::kShelfChanged, nullptr,
                     {{QStringLiteral("action"), wf::ShelfNotices::kRemoveReadingList},
                      {QStringLiteral("list"), id}});
    db->deleteFolder(folder, prev);
    // Deleting a list without a tag changes no colours, so the reload is skipped.
    if (tagged)
        m_shelfView->reloadColorTags();
}

void HomeShelfViewController::removeFolderFromSideBar(Folder* folder)
{
    Database* db = Database::sharedDatabase();
    if (!db || !folder || !folder->isFinderFolder())
        return;
    // No question is asked here, unlike for a collection that holds books. The notice goes out
    // first, while the folder's id can still be looked up.
    wf::Notify::post(wf::ShelfNotices::kShelfChanged, this,
                     {{QStringLiteral("action"), wf::ShelfNotices::kRemoveItemFromLibrary},
                      {QStringLiteral("folder"), folder->itemId()}});
    db->deleteFolder(folder, -1);
}

void HomeShelfViewController::setCollectionColor(Folder* folder, int tag)
{
    Database* db = Database::sharedDatabase();
    if (!db || !folder || !folder->isListFolder())
        return;
    // Tag 0 takes the colour away. That a tag belongs to one list is not tested here: the menu
    // sees to it by disabling tags in use, and another caller has to do the same.
    db->setColorTag(tag, folder->itemId());
    m_shelfView->reloadColorTags();
}

QString HomeShelfViewController::exportReadingList(Folder* list)
{
    Database* db = Database::sharedDatabase();
    if (!db || !list || !list->isListFolder())
        return {};
    QList<std::pair<QString, Article*>> rows;
    for (qint64 id : db->bookIdsInFolder(list->itemId()))
        if (Article* book = db->articleFromBookId(id))
            rows.append({shelfItemDisplayName(book), book});
    return ShelfListExport::exportList(listLinesToldApart(rows), list->name(), window());
}

void HomeShelfViewController::openAllBooksInCollection(Folder* list)
{
    Database* db = Database::sharedDatabase();
    if (!db || !list)
        return;
    const QList<qint64> ids = db->bookIdsInFolder(list->itemId());
    int opened = 0;
    for (qint64 id : ids) {
        // Only books that gave an item count towards the limit: of 25 ids whose first 3 give none,
        // the 4th to the 23rd are opened.
        if (opened >= kMaxBooksOpened)
            break;
        if (ShelfItemPtr item = makeShelfItem(db->articleFromBookId(id))) {
            m_shelfView->openItem(item, 1);
            ++opened;
        }
    }
}

// ---- drops ------------------------------------------------------------------------------------

bool HomeShelfViewController::sideBarDrop(const QMimeData* data, Qt::DropAction action, int row,
                                          const QModelIndex& parent, bool perform)
{
    // Runs with perform false to ask whether the drop is allowed, and with true to carry it out;
    // both go through the same checks, and true means accepted. The side bar's own rows are tried
    // first, then books of the library, then file paths, so a drag that carries several kinds is
    // taken as the first of them.
    Q_UNUSED(action);
    using namespace wf::ShelfPasteboard;
    using namespace wf::ShelfDropRules;
    Database* db = Database::sharedDatabase();
    if (!db || !data)
        return false;
    Target target;
    Folder* targetFolder = m_model->folderOf(parent);
    if (parent.isValid() && targetFolder) {
        target.hasRow = true;
        target.isTopGroup = targetFolder->isTopGroupFolder();
        target.isGroup = targetFolder->isGroupFolder();
        target.isList = targetFolder->isListFolder();
        target.isFinderFolder = targetFolder->isFinderFolder();
        target.folderId = targetFolder->itemId();
        target.topIndex = m_model->indexPathOf(parent).value(0, -1);
    }
    // The folder of the row before the drop point, for watched folders.
    auto rowBefore = [&]() -> qint64 {
        // Row -1 is a drop on the item itself and 0 one before its first child; neither has a row
        // before it. For row 3 the answer is the folder at row 2.
        if (row < 1)
            return -1;
        const qint64 id = m_model->folderIdOf(m_model->index(row - 1, 0, parent));
        return id > 0 ? id : -1;
    };

    if (declares(data, kNodesType)) {
        QList<Row> rows;
        // The data only tells the type; the ids come from the application's own pasteboard. An id
        // with no row in the side bar any more is passed over.
        for (qint64 id : getObjectsOfAnyType().folderIds) {
            const QModelIndex i = m_model->indexOfFolder(id);
            Folder* f = m_model->folderOf(i);
            if (!f)
                continue;
            rows.append({m_model->indexPathOf(i), id, f->parentId(), f->isListFolder(), f->isGroupFolder()});
        }
        if (validateRowDrop(target, row, rows) == Operation::None)
            return false;
        if (!perform)
            return true;
        const Row& dragged = rows.first();
        int at = row;
        // A drop on a group itself goes to its end: with 4 children, the position becomes 4 and
        // the predecessor is the child at row 3.
        if (at < 0 && target.isGroup)
            at = m_model->rowCount(parent);
        // Stays 0 when no row comes before the drop point, as for a drop at row 0.
        qint64 pred = 0;
        if (at >= 1) {
            pred = m_model->folderIdOf(m_model->index(at - 1, 0, parent));
            // After itself is where it is already.
            if (pred == dragged.folderId)
                return true;
        }
        const QList<int> oldPath = dragged.indexPath;
        if (FoldersTree* tree = FoldersTree::shared())
            tree->moveFolders({dragged.folderId, target.folderId, pred});
        // Posted after the move, because the new path is looked up here, while the old one was
        // taken before the move changed it.
        wf::Notify::post(wf::ShelfNotices::kShelfChanged, nullptr,
                         {{QStringLiteral("action"), wf::ShelfNotices::kMovingFolder},
                          {QStringLiteral("indexPath"),
                           QVariant::fromValue(m_model->indexPathOf(m_model->indexOfFolder(dragged.folderId)))},
                          {QStringLiteral("oldPath"), QVariant::fromValue(oldPath)}});
        return true;
    }

    if (declares(data, kFileItemsType)) {
        const ShelfItemList items = getObjectsOfAnyType().items;
        // An empty list must stop here, as all_of below is true for no items and would report a
        // drop made up of folders.
        if (items.isEmpty())
            return false;
        Files files;
        files.count = int(items.size());
        files.allDirectories = std::all_of(items.begin(), items.end(), [](const ShelfItemPtr& i) { return i->isDir(); });
        if (validateFileDrop(target, row, files) == Operation::None)
            return false;
        if (perform)
            wf::ShelfLibrary::addItemsToListFolder({{}, items}, targetFolder, rowBefore(), this);
        return true;
    }

    const QStringList paths = filePaths(data);
    if (paths.isEmpty())
        return false;
    Files files;
    files.count = int(paths.size());
    files.allDirectories = allPathsAreDirectories(paths);
    // Tells the rules that these files come from outside the library, unlike the books handled
    // above.
    files.fromDesktop = true;
    if (validateFileDrop(target, row, files) == Operation::None)
        return false;
    if (perform) {
        QList<QUrl> urls;
        // Built from the path rather than parsed as an address, so a file "C#.pdf" keeps its name
        // instead of having the part after "#" taken for a fragment.
        for (const QString& p : paths)
            urls.append(QUrl::fromLocalFile(p));
        importURLs(urls, targetFolder, rowBefore());
    }
    return true;
}
