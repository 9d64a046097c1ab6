// The side-bar folders of the library: the fixed ones, their loading and the
// stored chains of first children and next siblings that order them.
#include "library/Database.h"

#include "foundation/NSString_ZOdu.h"
#include "library/DatabaseRows.h"
#include "platform/Notify.h"
#include "platform/Plist.h"

#include <sqlite3.h>

using namespace dbrows;

// ---- folders ----------------------------------------------------------------------------

Folder* Database::folderFromID(qint64 folderId) const
{
    auto it = m_foldersDict.find(folderId);
    return it == m_foldersDict.end() ? nullptr : it->second.get();
}

Folder* Database::folderFromName(const QString& name) const
{
    for (const auto& [id, f] : m_foldersDict) {
        if (f->name() == name)
            return f.get();
    }
    return nullptr;
}

Folder* Database::folderFromFeedURL(const QString& url) const
{
    for (const auto& [id, f] : m_foldersDict) {
        if (f->feedURL() == url)
            return f.get();
    }
    return nullptr;
}

QList<Folder*> Database::arrayOfAllFolders() const
{
    QList<Folder*> out;
    for (const auto& [id, f] : m_foldersDict)
        out.append(f.get());
    return out;
}

qint64 Database::firstFolderId()
{
    auto r = query(QStringLiteral("select first_folder from bookshelf"));
    return firstInteger(r.get(), "first_folder");
}

static bool inCollections(const Folder* parent, qint64 parentId)
{
    return parentId == 2 || (parent && parent->isGroupFolder());
}

bool Database::setFirstChild(qint64 childId, qint64 folderId)
{
    if (folderId == 0)
    {
        executeSQL(QStringLiteral("update bookshelf set first_folder=?"), {childId});
        return true;
    }
    Folder* f = folderFromID(folderId);
    if (!f)
        return false;
    const QString sql = f->isGroupFolder()
                            ? QStringLiteral("update collections set first_child=? where folder_id=?")
                            : QStringLiteral("update folders set first_child=? where folder_id=?");
    executeSQL(sql, {childId, folderId});
    f->setFirstChildId(childId);
    return true;
}

bool Database::setNextSibling(qint64 siblingId, qint64 folderId)
{
    Folder* f = folderFromID(folderId);
    if (!f)
        return false;
    const bool coll = f->isListFolder() || f->isGroupFolder();
    const QString sql = coll ? QStringLiteral("update collections set next_sibling=? where folder_id=?")
                             : QStringLiteral("update folders set next_sibling=? where folder_id=?");
    executeSQL(sql, {siblingId, folderId});
    f->setNextSiblingId(siblingId);
    return true;
}

qint64 Database::createFolderOnDatabase(const QString& name, Folder* parent, qint64 folderId, qint64 type,
                                        const QString& url)
{
    const qint64 parentId = parent ? parent->itemId() : 0;
    int rc;
    if (parentId == 2 || (parent && parent->isGroupFolder())) {
        const qint64 status = url == QLatin1String("group") ? 1 : 0;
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
    return m_sqlDatabase->lastInsertRowId();
}

Folder* Database::addFolder(qint64 parentId, qint64 folderId, qint64 afterChild, const QString& folderName,
                            qint64 type, const QString& url)
{
    if (!m_sqlDatabase)
        return nullptr;
    QString name = folderName;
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
    const bool coll = inCollections(parent, parentId);
    qint64 prev = 0;
    qint64 next = 0;
    bool decided = false;
    if (afterChild >= 1) {
        if (Folder* a = folderFromID(afterChild)) {
            prev = afterChild;
            next = a->nextSiblingId();
            decided = true;
        }
    } else if (afterChild < 0) {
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
    if (!decided) {
        prev = 0;
        if (parentId == 0)
            next = firstFolderId();
        else
            next = parent ? parent->firstChildId() : 0;
    }

    qint64 newId = createFolderOnDatabase(name, parent, folderId, type,
                                          type == Folder::Group ? QStringLiteral("group") : url);
    if (newId < 0)
        return nullptr;
    if (folderId == 0 && parentId == 2 && newId < 100100) {
        executeSQL(QStringLiteral("update collections set folder_id=100100 where folder_id=?"), {newId});
        newId = 100100;
    }
    auto folder = std::make_unique<Folder>(newId, parentId, name, type);
    if (coll)
        folder->setStatus(url == QLatin1String("group") || type == Folder::Group ? 1 : 0);
    Folder* f = folder.get();
    m_foldersDict[newId] = std::move(folder);
    if (next > 0)
        setNextSibling(next, newId);
    if (prev >= 1)
        setNextSibling(newId, prev);
    else
        setFirstChild(newId, parentId);
    if (m_initializedfoldersDict)
        wf::Notify::post(QStringLiteral("MA_Notify_FolderAdded"), this,
                         {{QStringLiteral("folder"), QVariant::fromValue(newId)}});
    return f;
}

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
        if (url == QLatin1String("list://localhost/library/Books")) {
            type = Folder::LibBooks;
            folderName = QStringLiteral("Folders");
            location = QStringLiteral("channel://localhost/folder/4");
        } else {
            type = Folder::List;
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
    if (f && !location.isEmpty())
        f->setFeedURL(location);
    return f;
}

bool Database::createDefaultFolders()
{
    const QVariantMap shelf = wf::Plist::readFile(QStringLiteral(":/Shelf.dict")).toMap();
    const QVariantList groups = shelf.value(QStringLiteral("entries")).toList();
    auto firstEntry = [&](int group) -> QVariantMap {
        if (group >= groups.size())
            return {};
        const QVariantList entries = groups.at(group).toMap().value(QStringLiteral("entries")).toList();
        return entries.isEmpty() ? QVariantMap() : entries.first().toMap();
    };
    if (!addListFolder(QStringLiteral("Library"), 1, 0, 0, QStringLiteral("list://localhost/library")))
        return false;
    if (!addListFolder(QStringLiteral("Collections"), 2, 0, 1, QStringLiteral("list://localhost/collections")))
        return false;
    if (!addListFolder(QStringLiteral("Reading"), 3, 0, 2, QStringLiteral("list://localhost/actions")))
        return false;

    const QVariantMap books = firstEntry(0);
    if (!addListFolder(books.value(QStringLiteral("list"), QStringLiteral("Folders")).toString(), 4, 1, 0,
                       books.value(QStringLiteral("url"), QStringLiteral("list://localhost/library/Books")).toString()))
        return false;
    const QVariantMap recent = firstEntry(1);
    if (!addListFolder(recent.value(QStringLiteral("list"), QStringLiteral("Recent Books")).toString(), 5, 2, 0,
                       recent.value(QStringLiteral("url"), QStringLiteral("list://localhost/recent")).toString()))
        return false;
    const QVariantMap bookmarks = firstEntry(2);
    if (!addListFolder(QStringLiteral("Bookmarks"), 6, 3, 0,
                       bookmarks.value(QStringLiteral("url"), QStringLiteral("bmlist://localhost/all")).toString()))
        return false;
    if (!addListFolder(QStringLiteral("Notes"), 99, 3, 6, QStringLiteral("nlist://localhost/all")))
        return false;
    return true;
}

void Database::initFolderArray()
{
    if (m_initializedfoldersDict || !m_sqlDatabase)
        return;
    m_foldersDict.clear();
    if (auto r = query(QStringLiteral("select folder_id, parent_id, foldername,  type, flags, next_sibling, "
                                      "first_child, list_url from folders order by folder_id"))) {
        for (const SQLRow row : *r) {
            const qint64 id = row.stringForColumnAtIndex(0).toLongLong();
            auto f = std::make_unique<Folder>(id, row.stringForColumnAtIndex(1).toLongLong(),
                                              emptyIfNull(row.stringForColumnAtIndex(2)),
                                              row.stringForColumnAtIndex(3).toLongLong());
            f->setNextSiblingId(row.stringForColumnAtIndex(5).toLongLong());
            f->setFirstChildId(row.stringForColumnAtIndex(6).toLongLong());
            const QString location = row.stringForColumnAtIndex(7);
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
            f->setNextSiblingId(row.stringForColumnAtIndex(5).toLongLong());
            f->setFirstChildId(row.stringForColumnAtIndex(6).toLongLong());
            f->setStatus(status);
            f->setColorTag(row.stringForColumnAtIndex(4).toLongLong());
            if (id == 5)
                f->setFeedURL(QStringLiteral("list://localhost/recent"));
            m_foldersDict[id] = std::move(f);
        }
    }
    if (Folder* root = libraryRoot()) {
        root->clearCache();
        root->markFolderEmpty();
        // Items decoded before the folders were loaded stay the one object.
        for (Article* a : std::as_const(m_articles)) {
            if (a->itemId() > 0)
                root->addArticleToCache(a);
        }
    }
    m_initializedfoldersDict = true;
}
