// The side-bar folders of the library: the fixed ones, their loading and the
// stored chains of first children and next siblings that order them.
#include "library/Database.h"

#include "foundation/NSString_ZOdu.h"
#include "library/DatabaseRows.h"
#include "platform/Notify.h"
#include "platform/Plist.h"

#include <QSet>

#include <sqlite3.h>

using namespace dbrows;

namespace {

// Whether the children of the parent are rows of `collections`: those of
// Collections and of its groups.
bool holdsCollections(const Folder* parent, qint64 parentId)
{
    // The id is tested by itself, so the answer is right for Collections even when its Folder is
    // not loaded and parent is null.
    return parentId == Database::kCollectionsFolder || (parent && parent->isGroupFolder());
}

} // namespace

// ---- folders ----------------------------------------------------------------------------

Folder* Database::folderFromID(qint64 folderId) const
{
    // The map keeps ownership; callers get a borrowed pointer, or null for an unknown id.
    auto it = m_foldersDict.find(folderId);
    return it == m_foldersDict.end() ? nullptr : it->second.get();
}

Folder* Database::folderFromName(const QString& name) const
{
    // The match is exact and includes case. The map runs by ascending id, so of two folders with
    // one name the smaller id wins.
    for (const auto& [id, f] : m_foldersDict) {
        if (f->name() == name)
            return f.get();
    }
    return nullptr;
}

Folder* Database::folderFromFeedURL(const QString& url) const
{
    for (const auto& [id, f] : m_foldersDict) {
        // An empty url matches the first folder without a location, so callers should ask with a
        // real one.
        if (f->feedURL() == url)
            return f.get();
    }
    return nullptr;
}

QList<Folder*> Database::arrayOfAllFolders() const
{
    // The list is a copy of the pointers, so a caller can add folders while it goes through it.
    QList<Folder*> out;
    for (const auto& [id, f] : m_foldersDict)
        out.append(f.get());
    return out;
}

qint64 Database::firstFolderId()
{
    // The head of the top-level chain has no parent Folder to hold it. It lives in bookshelf,
    // where setFirstChild writes it for parent 0, and is read afresh at each call.
    auto r = query(QStringLiteral("select first_folder from bookshelf"));
    return firstInteger(r.get(), "first_folder");
}

// Writes the row only, with both links 0; addFolder sets the links afterwards. Returns the new id,
// or -1 when the insert fails.
qint64 Database::createFolderOnDatabase(const QString& name, Folder* parent, qint64 folderId, qint64 type,
                                        const QString& url)
{
    const qint64 parentId = parent ? parent->itemId() : 0;
    int rc;
    if (holdsCollections(parent, parentId)) {
        // In collections the status tells a group (1) from a list (0). The type column there holds
        // the colour tag, as initFolderArray reads it, so the type argument is not stored and the
        // column starts at 0.
        const qint64 status = url == QLatin1String("group") ? 1 : 0;
        // An id of 0 asks SQLite to choose one. It has to be left out of the statement, since a
        // bound 0 would be stored as the id itself.
        if (folderId != 0)
            rc = executeSQL(QStringLiteral("insert into collections (folder_id, parent_id, foldername, status, "
                                           "type, next_sibling, first_child) values(?, ?, ?, ?, 0, 0, 0)"),
                            {folderId, parentId, name, status});
        else
            rc = executeSQL(QStringLiteral("insert into collections (parent_id, foldername, status, type, "
                                           "next_sibling, first_child) values(?, ?, ?, 0, 0, 0)"),
                            {parentId, name, status});
    } else {
        if (folderId != 0)
            rc = executeSQL(QStringLiteral("insert into folders (folder_id, foldername, parent_id, type, flags, "
                                           "next_sibling, first_child, list_url) values(?, ?, ?, ?, 0, 0, 0, ?)"),
                            {folderId, name, parentId, type, emptyIfNull(url)});
        else
            rc = executeSQL(QStringLiteral("insert into folders (foldername, parent_id, type, flags, "
                                           "next_sibling, first_child, list_url) values(?, ?, ?, 0, 0, 0, ?)"),
                            {name, parentId, type, emptyIfNull(url)});
    }
    if (rc != SQLITE_OK)
        return -1;
    // The row id serves as the folder id, which holds as long as folder_id is the table's integer
    // primary key.
    return m_sqlDatabase->lastInsertRowId();
}

// Chooses a free name and the neighbours, inserts the row, loads the Folder, then links it.
// afterChild names the sibling to follow; a negative value means the end of the chain and 0 its
// start.
Folder* Database::addFolder(qint64 parentId, qint64 folderId, qint64 afterChild, const QString& folderName,
                            qint64 type, const QString& url)
{
    if (!m_sqlDatabase)
        return nullptr;
    QString name = folderName;
    // Names are kept apart across all folders, not just siblings, because folderFromName knows no
    // parent. With "News" and "News (1)" taken, the new folder becomes "News (2)".
    if (folderFromName(name)) {
        for (qint64 n = 1;; ++n) {
            const QString candidate = QStringLiteral("%1 (%2)").arg(folderName).arg(n);
            if (!folderFromName(candidate)) {
                name = candidate;
                break;
            }
        }
    }
    Folder* parent = folderFromID(parentId);
    const bool coll = holdsCollections(parent, parentId);
    qint64 prev = 0;
    qint64 next = 0;
    bool decided = false;
    if (afterChild >= 1) {
        // A predecessor under another parent would splice two chains.
        if (Folder* a = folderFromID(afterChild); a && a->parentId() == parentId) {
            prev = afterChild;
            next = a->nextSiblingId();
            decided = true;
        }
    } else if (afterChild < 0) {
        // The last child is the one that links to nothing. A parent without children gives 0, and
        // the folder then becomes the first child below.
        const QString sql = coll ? QStringLiteral("select folder_id from collections where parent_id=? and next_sibling=0")
                                 : QStringLiteral("select folder_id from folders where parent_id=? and next_sibling=0");
        auto r = query(sql, {parentId});
        const qint64 last = firstInteger(r.get(), "folder_id");
        if (last != 0) {
            prev = last;
            next = 0;
            decided = true;
        }
    }
    // Also reached when afterChild is unknown or belongs to another parent: the new folder goes to
    // the start, and the former first child becomes its next sibling.
    if (!decided) {
        prev = 0;
        if (parentId == 0)
            next = firstFolderId();
        else
            next = parent ? parent->firstChildId() : 0;
    }

    // A group is passed on as the word "group", from which createFolderOnDatabase sets the status
    // of the row.
    qint64 newId = createFolderOnDatabase(name, parent, folderId, type,
                                          type == Folder::Group ? QStringLiteral("group") : url);
    if (newId < 0)
        return nullptr;
    // The first list made directly under Collections is lifted to kFirstCollectionId, which keeps
    // the ids below it for built-in lists. SQLite goes on from the largest id, so later ones
    // follow by themselves. This must come before the linking, while no other row refers to the
    // old id.
    if (folderId == 0 && parentId == kCollectionsFolder && newId < kFirstCollectionId) {
        executeSQL(QStringLiteral("update collections set folder_id=? where folder_id=?"), {kFirstCollectionId, newId});
        newId = kFirstCollectionId;
    }
    auto folder = std::make_unique<Folder>(newId, parentId, name, type);
    folder->setDatabase(this);
    if (coll)
        folder->setStatus(url == QLatin1String("group") || type == Folder::Group ? 1 : 0);
    Folder* f = folder.get();
    // The folder must be in the map before it is linked: setNextSibling looks it up there and
    // writes nothing when it is missing.
    m_foldersDict[newId] = std::move(folder);
    // To put 12 between 10 and 11, 12 is first linked to 11, then 10 to 12. Without a predecessor
    // the parent's first child is changed instead.
    if (next > 0)
        setNextSibling(next, newId);
    if (prev >= 1)
        setNextSibling(newId, prev);
    else
        setFirstChild(newId, parentId);
    // The flag is set near the end of initFolderArray, so folders added before the loading is done
    // are not announced.
    if (m_initializedfoldersDict)
        wf::Notify::post(QStringLiteral("MA_Notify_FolderAdded"), this,
                         {{QStringLiteral("folder"), QVariant::fromValue(newId)}});
    return f;
}

// The parent and the scheme of the URL decide the type. Only some kinds keep a location, and an
// unknown scheme gives null with nothing created.
Folder* Database::addListFolder(const QString& name, qint64 folderId, qint64 parentId, qint64 afterChild,
                                const QString& urlIn)
{
    QString url = urlIn;
    QString folderName = name;
    qint64 type;
    QString location;  // the folder's location, when it keeps one
    if (url.startsWith(QLatin1String("file:"))) {
        url = wf::NSString_ZOdu::urlStringByRemovingSecurityScope(url);
        if (!url.endsWith(QLatin1Char('/')))
            url += QLatin1Char('/');
    }
    if (parentId == 0) {
        type = Folder::TopGroup;
        location = url;
    } else if (url.startsWith(QLatin1String("list://"))) {
        // This one address stands for the built-in folder of the Library group, which gets a fixed
        // name and another location whatever the caller passed.
        if (url == QLatin1String("list://localhost/library/Books")) {
            type = Folder::LibBooks;
            folderName = QStringLiteral("Folders");
            location = QStringLiteral("channel://localhost/folder/4");
        } else {
            type = Folder::List;
            // Of the plain lists, only the recent one keeps its address. The collections table has
            // no column for it, so initFolderArray sets it again by id.
            if (url == QLatin1String("list://localhost/recent"))
                location = url;
        }
    } else if (url.startsWith(QLatin1String("glist://"))) {
        type = Folder::Group;
    } else if (url.startsWith(QLatin1String("file://"))) {
        type = Folder::Finder;
        location = url;
    } else if (url.startsWith(QLatin1String("bmlist://"))) {
        type = Folder::BookmarkList;
        location = url;
    } else if (url.startsWith(QLatin1String("nlist://"))) {
        type = Folder::NotesList;
        location = url;
    } else {
        return nullptr;
    }
    Folder* f = addFolder(parentId, folderId, afterChild, folderName, type, location);
    // addFolder has put the location at most into the row; the Folder in memory still needs it.
    if (f && !location.isEmpty())
        f->setFeedURL(location);
    return f;
}

bool Database::createDefaultFolders()
{
    // The resource "Shelf": one dictionary per top group (Library,
    // Collections, Reading), each with the entries whose first gives the
    // built-in folder of that group.
    const QVariantMap shelf = wf::Plist::readFile(QStringLiteral(":/Shelf.dict")).toMap();
    const QVariantList groups = shelf.value(QStringLiteral("entries")).toList();
    // A missing resource or group gives an empty map, and the loaders below then use their own
    // default names and addresses.
    auto firstEntry = [&](int group) -> QVariantMap {
        if (group >= groups.size())
            return {};
        const QVariantList entries = groups.at(group).toMap().value(QStringLiteral("entries")).toList();
        return entries.isEmpty() ? QVariantMap() : entries.first().toMap();
    };
    // The order matters: each top group names the one before it as its predecessor, and a group
    // must be loaded before its children so that their links can be written.
    if (!addListFolder(QStringLiteral("Library"), kLibraryFolder, 0, 0, QStringLiteral("list://localhost/library")))
        return false;
    if (!addListFolder(QStringLiteral("Collections"), kCollectionsFolder, 0, kLibraryFolder,
                       QStringLiteral("list://localhost/collections")))
        return false;
    if (!addListFolder(QStringLiteral("Reading"), kReadingFolder, 0, kCollectionsFolder,
                       QStringLiteral("list://localhost/actions")))
        return false;
    if (!loadLibraryGroupBooks(firstEntry(0)) || !loadBookmarkGroup(firstEntry(2)))
        return false;
    // A cloud.db from another machine brings the recent list with the other
    // lists: it is kept as it is, and the loading links Collections to them.
    auto r = query(QStringLiteral("select count(*) from collections where folder_id=?"), {kRecentFolder});
    // Should the count itself fail, the list is created as if there were none.
    if (r && r->rowCount() > 0 && r->rowAtIndex(0).stringForColumnAtIndex(0).toLongLong() > 0)
        return true;
    return loadListGroupRecent(firstEntry(1));
}

bool Database::loadLibraryGroupBooks(const QVariantMap& entry)
{
    // Placed at the start of the Library chain, which getFolderEntryFromLibraryGroup relies on: it
    // searches the siblings after this folder.
    return addListFolder(entry.value(QStringLiteral("list"), QStringLiteral("Folders")).toString(), kLibBooksFolder,
                         kLibraryFolder, 0,
                         entry.value(QStringLiteral("url"), QStringLiteral("list://localhost/library/Books")).toString());
}

bool Database::loadListGroupRecent(const QVariantMap& entry)
{
    return addListFolder(entry.value(QStringLiteral("list"), QStringLiteral("Recent Books")).toString(), kRecentFolder,
                         kCollectionsFolder, 0,
                         entry.value(QStringLiteral("url"), QStringLiteral("list://localhost/recent")).toString());
}

bool Database::loadBookmarkGroup(const QVariantMap& entry)
{
    // Bookmarks comes first because Notes is linked behind it by id.
    if (!addListFolder(QStringLiteral("Bookmarks"), kBookmarksFolder, kReadingFolder, 0,
                       entry.value(QStringLiteral("url"), QStringLiteral("bmlist://localhost/all")).toString()))
        return false;
    return addListFolder(QStringLiteral("Notes"), kNotesFolder, kReadingFolder, kBookmarksFolder,
                         QStringLiteral("nlist://localhost/all"));
}

// Returns the new folder's id, or 0 when the article is no directory, has no guid, is already in
// the group or cannot be added. prev has the meaning of afterChild in addFolder, so 0 would put
// the directory ahead of the built-in folder.
qint64 Database::addDirToLibraryGroup(Article* dir, qint64 prev)
{
    if (!dir || dir->type() != QLatin1String("dir") || dir->guid().isEmpty())
        return 0;
    if (getFolderEntryFromLibraryGroup(dir->guid()))
        return 0;
    Folder* f = addListFolder(dir->title(), 0, kLibraryFolder, prev, dir->guid());
    return f ? f->itemId() : 0;
}

Folder* Database::getFolderEntryFromLibraryGroup(const QString& location)
{
    const Folder* books = folderFromID(kLibBooksFolder);
    QSet<qint64> seen;  // a damaged chain ends where it repeats
    // Follows the stored sibling links from the built-in folder, which is itself not compared. A
    // link to a folder that is not loaded ends the search with null.
    for (qint64 id = books ? books->nextSiblingId() : 0; id > 0 && !seen.contains(id);) {
        seen.insert(id);
        Folder* f = folderFromID(id);
        if (!f)
            break;
        if (f->feedURL() == location)
            return f;
        id = f->nextSiblingId();
    }
    return nullptr;
}

// Loads both tables into one map, then mends the links; it does nothing once the flag is set. The
// ids of the two tables must not overlap, as a collections row would replace the folder loaded
// under the same id.
void Database::initFolderArray()
{
    if (m_initializedfoldersDict || !m_sqlDatabase)
        return;
    // This destroys the folders made so far, so pointers from earlier addFolder calls are no
    // longer valid.
    m_foldersDict.clear();
    if (auto r = query(QStringLiteral("select folder_id, parent_id, foldername,  type, flags, next_sibling, "
                                      "first_child, list_url from folders order by folder_id"))) {
        for (const SQLRow row : *r) {
            const qint64 id = row.stringForColumnAtIndex(0).toLongLong();
            auto f = std::make_unique<Folder>(id, row.stringForColumnAtIndex(1).toLongLong(),
                                              emptyIfNull(row.stringForColumnAtIndex(2)),
                                              row.stringForColumnAtIndex(3).toLongLong());
            f->setDatabase(this);
            f->setNextSiblingId(row.stringForColumnAtIndex(5).toLongLong());
            f->setFirstChildId(row.stringForColumnAtIndex(6).toLongLong());
            const QString location = row.stringForColumnAtIndex(7);
            // A row without a stored location falls back to the address the Folder gives for
            // itself.
            f->setFeedURL(location.isEmpty() ? f->url() : location);
            m_foldersDict[id] = std::move(f);
        }
    }
    if (auto r = query(QStringLiteral("select folder_id, parent_id, foldername, status, type, next_sibling, "
                                      "first_child from collections order by folder_id"))) {
        for (const SQLRow row : *r) {
            const qint64 id = row.stringForColumnAtIndex(0).toLongLong();
            const qint64 status = row.stringForColumnAtIndex(3).toLongLong();
            auto f = std::make_unique<Folder>(id, row.stringForColumnAtIndex(1).toLongLong(),
                                              emptyIfNull(row.stringForColumnAtIndex(2)),
                                              status < 1 ? Folder::List : Folder::Group);
            f->setDatabase(this);
            f->setNextSiblingId(row.stringForColumnAtIndex(5).toLongLong());
            f->setFirstChildId(row.stringForColumnAtIndex(6).toLongLong());
            f->setStatus(status);
            f->setColorTag(row.stringForColumnAtIndex(4).toLongLong());
            if (id == kRecentFolder)
                f->setFeedURL(QStringLiteral("list://localhost/recent"));
            m_foldersDict[id] = std::move(f);
        }
    }
    if (Folder* root = libraryRoot()) {
        root->clearCache();
        root->markFolderEmpty();
        // Items decoded before the folders were loaded stay the one object.
        for (Article* a : std::as_const(m_articles)) {
            // Only items with a positive id are put into the root's cache.
            if (a->itemId() > 0)
                root->addArticleToCache(a);
        }
    }
    // Both tables must be loaded by now: the repair takes a parent that is not in the map for gone
    // and would move its children elsewhere. The flag follows it, so that the folders count as
    // loaded once their links agree.
    repairFolderTree();
    m_initializedfoldersDict = true;
    startAccessLibraryFolders();
}
