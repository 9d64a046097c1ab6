// Changing the side-bar folders: names, colour tags, parents, the chains of
// first children and next siblings, deletion; the queries over the loaded
// folders; and the pass that mends the chains when they disagree with the
// parents (a cloud.db from another machine).
//
// Every change is made to the Folder in memory and to its row together.
#include "library/Database.h"

#include "library/DatabaseRows.h"
#include "platform/Notify.h"

#include <QSet>
#include <QtDebug>

#include <algorithm>

#include <sqlite3.h>

using namespace dbrows;

namespace {

// A list or group is a row of `collections`; every other folder one of `folders`.
bool isCollectionsRow(const Folder* f) { return f && (f->isListFolder() || f->isGroupFolder()); }

} // namespace

bool Database::inCollections(const Folder* folder) const { return isCollectionsRow(folder); }

// ---- links ------------------------------------------------------------------------------------

bool Database::setFirstChild(qint64 childId, qint64 folderId)
{
    if (folderId == 0) {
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
    const QString sql = inCollections(f) ? QStringLiteral("update collections set next_sibling=? where folder_id=?")
                                         : QStringLiteral("update folders set next_sibling=? where folder_id=?");
    executeSQL(sql, {siblingId, folderId});
    f->setNextSiblingId(siblingId);
    return true;
}

qint64 Database::getFolderPreviousSibling(const Folder* folder)
{
    if (!folder)
        return 0;
    // The rows and the loaded folders agree: the loaded ones are asked.
    for (const auto& [id, f] : m_foldersDict) {
        if (f->parentId() == folder->parentId() && f->nextSiblingId() == folder->itemId() && id != folder->itemId())
            return id;
    }
    return 0;
}

// ---- names, tags, parents -----------------------------------------------------------------------

bool Database::setFolderName(qint64 folderId, const QString& newName)
{
    Folder* f = folderFromID(folderId);
    if (!f || newName.isNull() || f->name() == newName)
        return false;
    const QString sql = inCollections(f) ? QStringLiteral("update collections set foldername=? where folder_id=?")
                                         : QStringLiteral("update folders set foldername=? where folder_id=?");
    if (executeSQL(sql, {newName, folderId}) != SQLITE_OK)
        return false;
    f->setName(newName);
    emit folderChanged(folderId);
    return true;
}

bool Database::setColorTag(qint64 tag, qint64 folderId)
{
    Folder* f = folderFromID(folderId);
    if (!f || tag < 0 || tag > Folder::kColorTagCount || f->colorTag() == tag)
        return false;
    // One list per tag: the list that had it gives it up, in its row too,
    // so that the tags read back after a restart are the ones shown now.
    if (tag > 0) {
        const qint64 holder = Folder::folderIdWithColorTag(tag);
        if (Folder* other = holder != folderId ? folderFromID(holder) : nullptr) {
            executeSQL(QStringLiteral("update collections set type=0 where folder_id=?"), {holder});
            other->setColorTag(0);
            emit folderChanged(holder);
        }
    }
    if (executeSQL(QStringLiteral("update collections set type=? where folder_id=?"), {tag, folderId}) != SQLITE_OK)
        return false;
    f->setColorTag(tag);
    emit folderChanged(folderId);
    return true;
}

bool Database::setParent(Folder* newParent, qint64 folderId)
{
    Folder* f = folderFromID(folderId);
    if (!f || !newParent || f->parentId() == newParent->itemId())
        return false;
    // Never below itself: that would cut the folder and its children off.
    QSet<qint64> above;
    for (const Folder* up = newParent; up && !above.contains(up->itemId());
         up = up->parentId() ? folderFromID(up->parentId()) : nullptr) {
        if (up == f)
            return false;
        above.insert(up->itemId());
    }
    const QString sql = inCollections(f) ? QStringLiteral("update collections set parent_id=? where folder_id=?")
                                         : QStringLiteral("update folders set parent_id=? where folder_id=?");
    if (executeSQL(sql, {newParent->itemId(), folderId}) != SQLITE_OK)
        return false;
    f->setParent(newParent->itemId());
    return true;
}

// ---- deletion ---------------------------------------------------------------------------------------

void Database::deleteFolderRows(Folder* folder, QList<qint64>& deleted)
{
    const qint64 id = folder->itemId();
    if (folder->isGroupFolder()) {
        // Everything below the group goes with it: lists left behind would
        // have no parent to be shown under.
        QList<Folder*> children;
        for (const auto& [cid, c] : m_foldersDict) {
            if (c->parentId() == id && cid != id)
                children.append(c.get());
        }
        for (Folder* child : std::as_const(children))
            deleteFolderRows(child, deleted);
    }
    if (folder->isListFolder()) {
        folder->setColorTag(0);
        executeSQL(QStringLiteral("delete from collection_books where folder_id=?"), {id});
        executeSQL(QStringLiteral("delete from collections where folder_id=?"), {id});
    } else if (folder->isGroupFolder()) {
        executeSQL(QStringLiteral("delete from collections where folder_id=?"), {id});
    } else {
        executeSQL(QStringLiteral("delete from folders where folder_id=?"), {id});
    }
    folder->clearCache();
    // Whoever holds the folder may still ask it for its id: it lives on,
    // found no more, until the library closes.
    auto it = m_foldersDict.find(id);
    if (it != m_foldersDict.end()) {
        m_deletedFolders.push_back(std::move(it->second));
        m_foldersDict.erase(it);
    }
    deleted.append(id);
}

bool Database::deleteFolder(Folder* folder, qint64 prev)
{
    if (!folder || folderFromID(folder->itemId()) != folder)
        return false;
    if (prev < 0)
        prev = getFolderPreviousSibling(folder);
    const qint64 parentId = folder->parentId();
    const bool outer = !m_inTransaction;
    if (outer)
        beginTransaction();
    if (prev >= 1)
        setNextSibling(folder->nextSiblingId(), prev);
    else
        setFirstChild(folder->nextSiblingId(), parentId);
    QList<qint64> deleted;
    deleteFolderRows(folder, deleted);
    if (outer && !commitTransaction())
        rollbackTransaction();
    if (Folder* parent = folderFromID(parentId); parent && parent->isGroupFolder())
        parent->clearCache();
    for (qint64 id : std::as_const(deleted))
        wf::Notify::post(QStringLiteral("MA_Notify_FolderDeleted"), this,
                         {{QStringLiteral("folder"), QVariant::fromValue(id)}});
    return true;
}

// ---- queries ------------------------------------------------------------------------------------------

QList<Folder*> Database::arrayOfFolders(qint64 parentId) const
{
    QList<Folder*> out;
    for (const auto& [id, f] : m_foldersDict) {
        if (f->parentId() == parentId && id != parentId)
            out.append(f.get());
    }
    std::stable_sort(out.begin(), out.end(), &Folder::folderNameCompare);
    return out;
}

QList<Folder*> Database::arrayOfChildFolders(const Folder* folder) const
{
    QList<Folder*> out;
    if (!folder)
        return out;
    QSet<qint64> seen;
    for (qint64 id = folder->firstChildId(); id > 0 && !seen.contains(id);) {
        seen.insert(id);
        Folder* child = folderFromID(id);
        if (!child)
            break;
        out.append(child);
        id = child->nextSiblingId();
    }
    return out;
}

QList<Folder*> Database::arrayOfSubFolders(const Folder* folder) const
{
    QList<Folder*> out;
    if (!folder)
        return out;
    out.append(folderFromID(folder->itemId()));
    QList<const Folder*> groups{folder};
    QSet<qint64> seen{folder->itemId()};
    while (!groups.isEmpty()) {
        const Folder* g = groups.takeFirst();
        for (const auto& [id, f] : m_foldersDict) {
            if (f->parentId() != g->itemId() || seen.contains(id))
                continue;
            seen.insert(id);
            if (f->isGroupFolder())
                groups.append(f.get());  // its lists stand in its place
            else
                out.append(f.get());
        }
    }
    out.removeAll(nullptr);
    std::stable_sort(out.begin(), out.end(), &Folder::folderIDCompare);
    return out;
}

// ---- mending the tree ----------------------------------------------------------------------------

int Database::repairFolderTree()
{
    if (!m_sqlDatabase)
        return 0;
    int changes = 0;
    const bool outer = !m_inTransaction;
    if (outer)
        beginTransaction();

    // 1. Every folder under a parent that can hold it. A list or group whose
    // parent is gone, is no group, or lies below the folder itself goes under
    // Collections; any other folder without its parent under the top group
    // it belongs to.
    for (const auto& [id, f] : m_foldersDict) {
        if (f->isTopGroupFolder())
            continue;
        const Folder* parent = folderFromID(f->parentId());
        bool sound;
        if (inCollections(f.get())) {
            sound = parent && (parent->itemId() == kCollectionsFolder || parent->isGroupFolder());
            QSet<qint64> up{id};
            for (const Folder* p = parent; sound && p && p->itemId() != kCollectionsFolder;
                 p = folderFromID(p->parentId())) {
                if (up.contains(p->itemId()) || !p->isGroupFolder()) {
                    sound = false;  // a loop of groups, or a group outside Collections
                    break;
                }
                up.insert(p->itemId());
            }
        } else {
            sound = parent && parent->itemId() != id && !inCollections(parent);
        }
        if (sound)
            continue;
        qint64 home = kLibraryFolder;
        if (inCollections(f.get()))
            home = kCollectionsFolder;
        else if (f->type() == Folder::BookmarkList || f->type() == Folder::NotesList)
            home = kReadingFolder;
        if (!folderFromID(home))
            continue;
        const QString sql = inCollections(f.get()) ? QStringLiteral("update collections set parent_id=? where folder_id=?")
                                                   : QStringLiteral("update folders set parent_id=? where folder_id=?");
        executeSQL(sql, {home, id});
        f->setParent(home);
        ++changes;
    }

    // 2. Each parent's chain reaches each of its children once and ends: as
    // far as it does, its order stays; the children it missed follow, oldest
    // (smallest id) first.
    QHash<qint64, QList<qint64>> children;
    for (const auto& [id, f] : m_foldersDict)
        children[f->parentId()].append(id);  // ids ascending: the map is ordered
    QList<qint64> parents{0};
    for (const auto& [id, f] : m_foldersDict)
        parents.append(id);
    for (qint64 parentId : std::as_const(parents)) {
        const QList<qint64> kids = children.value(parentId);
        const QSet<qint64> expected(kids.cbegin(), kids.cend());
        const Folder* parent = folderFromID(parentId);
        const qint64 head = parentId == 0 ? firstFolderId() : (parent ? parent->firstChildId() : 0);
        // A head the parent does not know (its link came from the other
        // file): the one child no sibling leads to starts the chain.
        qint64 start = head;
        if (!expected.contains(start)) {
            QSet<qint64> led;
            for (qint64 id : kids)
                led.insert(folderFromID(id)->nextSiblingId());
            QList<qint64> heads;
            for (qint64 id : kids) {
                if (!led.contains(id))
                    heads.append(id);
            }
            start = heads.size() == 1 ? heads.first() : 0;
        }
        QList<qint64> order;
        QSet<qint64> reached;
        bool whole = start == head;
        for (qint64 id = start; id != 0;) {
            if (!expected.contains(id) || reached.contains(id)) {
                whole = false;
                break;
            }
            order.append(id);
            reached.insert(id);
            id = folderFromID(id)->nextSiblingId();
        }
        if (whole && reached.size() == expected.size())
            continue;
        for (qint64 id : kids) {
            if (!reached.contains(id))
                order.append(id);
        }
        const qint64 newHead = order.value(0, 0);
        if (newHead != head) {
            setFirstChild(newHead, parentId);
            ++changes;
        }
        for (qsizetype i = 0; i < order.size(); ++i) {
            const qint64 next = i + 1 < order.size() ? order.at(i + 1) : 0;
            if (folderFromID(order.at(i))->nextSiblingId() != next) {
                setNextSibling(next, order.at(i));
                ++changes;
            }
        }
    }

    if (outer && !commitTransaction())
        rollbackTransaction();
    if (changes > 0)
        qWarning("The library's folder tree did not hold together (a cloud.db from another machine?); "
                 "%d links were mended so that every folder and reading list is reachable again.",
                 changes);
    return changes;
}
