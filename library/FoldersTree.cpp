/*
 * Turns the library's stored folder chains (a first child for each parent, a next sibling for each
 * folder) into a tree of nodes and keeps the two in step. A load sorts the folders by parent, then
 * follows each chain level by level and checks it against that sorting. Afterwards notices from
 * the library add and delete single nodes, while a requested move rewrites the chains and shifts
 * the node in the same pass; signals follow each such change. Nodes keep a folder's id rather than
 * a pointer and look the folder up when asked, and the side bar's items hold a weak token that
 * expires with their node.
 */
#include "library/FoldersTree.h"

#include "library/Database.h"
#include "library/Folder.h"
#include "platform/Appearance.h"
#include "platform/Notify.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QtDebug>

namespace {

std::unique_ptr<FoldersTree>& sharedTree()
{
    // Empty until setShared puts a tree in; one still held at exit is destroyed with the other
    // static objects.
    static std::unique_ptr<FoldersTree> tree;
    return tree;
}

QString localisedName(const QString& name)
{
    // The stored name itself serves as the source text, so a name without a translation comes back
    // unchanged.
    return QCoreApplication::translate("FoldersTree", name.toUtf8().constData());
}

bool holdsItsFolders(const Folder* f) { return f->isGroupFolder() || f->isTopGroupFolder(); }

} // namespace

// ---- EntryNode ------------------------------------------------------------------------------

EntryNode::EntryNode(Database* db, const Folder* folder, qint64 nodeId, bool leaf)
    : m_db(db), m_nodeId(folder ? folder->itemId() : nodeId), m_isLeaf(leaf)
{
    if (!folder)
        return;
    const QString name = folder->name();
    if (folder->isTopGroupFolder()) {
        m_nodeType = QStringLiteral("topgroup");
        m_nodeTitle = localisedName(name);
    } else if (folder->isListFolder()) {
        m_nodeType = QStringLiteral("list");
        // Other lists and groups get no title, so nodeName asks their folder each time and a
        // rename shows by itself. A title, once set, hides the folder's name.
        if (m_nodeId == Database::kRecentFolder)
            m_nodeTitle = localisedName(name);
    } else if (folder->isGroupFolder()) {
        m_nodeType = QStringLiteral("group");
    } else if (folder->isLibBooksFolder() || m_nodeId == Database::kBookmarksFolder ||
               m_nodeId == Database::kNotesFolder) {
        m_nodeTitle = localisedName(name);
    }
}

Folder* EntryNode::folder() const
{
    if (m_nodeId == 0 || !m_db)
        return nullptr;
    return m_db->folderFromID(m_nodeId);
}

void EntryNode::setURLString(const QString& url)
{
    if (m_urlString != url)
        m_urlString = url;
}

QString EntryNode::nodeName() const
{
    if (!m_nodeTitle.isEmpty())
        return m_nodeTitle;
    if (const Folder* f = folder())
        return f->name();
    return QString(QLatin1String(""));
}

QImage EntryNode::nodeIcon() const
{
    const Folder* f = folder();
    if (!f)
        return {};
    return wf::isDarkAppearance() ? f->hiImage() : f->image();
}

EntryNode* EntryNode::addChild(std::unique_ptr<EntryNode> child, int index)
{
    if (!child)
        return nullptr;
    // The leaf flag is not touched here; loadTree, handleFolderAdded and moveFolders clear it on
    // the parent themselves.
    child->m_parent = this;
    EntryNode* added = child.get();
    if (index < 0 || index > countOfChildren())
        m_children.push_back(std::move(child));
    else
        m_children.insert(m_children.begin() + index, std::move(child));
    return added;
}

std::unique_ptr<EntryNode> EntryNode::takeChild(EntryNode* child)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == child) {
            // The pointer has to be moved out before the erase, which would otherwise destroy the
            // child. The vector then drops only an empty slot.
            std::unique_ptr<EntryNode> taken = std::move(*it);
            m_children.erase(it);
            taken->m_parent = nullptr;
            return taken;
        }
    }
    return nullptr;
}

void EntryNode::removeChild(EntryNode* child, bool andChildren)
{
    if (!child)
        return;
    if (andChildren)
        child->removeChildren();
    // The returned owner is not kept, so the child is destroyed at the end of this statement and
    // the caller's pointer to it is dead.
    takeChild(child);
}

EntryNode* EntryNode::childByIndex(int index) const
{
    if (index < 0 || index >= countOfChildren())
        return nullptr;
    return m_children[size_t(index)].get();
}

int EntryNode::indexOfChild(const EntryNode* child) const
{
    for (int i = 0; i < countOfChildren(); ++i)
        if (m_children[size_t(i)].get() == child)
            return i;
    return -1;
}

EntryNode* EntryNode::nextSibling() const
{
    if (!m_parent)
        return nullptr;
    // For the last child this asks for an index one past the end, which childByIndex answers with
    // null.
    return m_parent->childByIndex(m_parent->indexOfChild(this) + 1);
}

EntryNode* EntryNode::childByName(const QString& name) const
{
    for (const auto& child : m_children)
        if (child->nodeName() == name)
            return child.get();
    return nullptr;
}

EntryNode* EntryNode::nodeFromID(qint64 nodeId)
{
    // The root has id 0, so a search for 0 from the root finds the root itself. Callers that must
    // not touch the root have to rule it out, as the handlers below do.
    if (m_nodeId == nodeId)
        return this;
    for (const auto& child : m_children)
        if (EntryNode* found = child->nodeFromID(nodeId))
            return found;
    return nullptr;
}

QList<int> EntryNode::indexPath() const
{
    QList<int> path;
    // Climbs from the node to the root, putting each index in front: the first child of the second
    // top group gives 1, 0. The limit of 100 also bounds the climb.
    for (const EntryNode* n = this; n->m_parent && path.size() < 100; n = n->m_parent)
        path.prepend(n->m_parent->indexOfChild(n));
    return path;
}

// ---- FoldersTree: loading -----------------------------------------------------------------------

FoldersTree::FoldersTree(Database* db) : m_db(db), m_root(db, nullptr, 0, false) {}

// The observers registered in observeLibrary capture this tree and must not outlive it. The
// folderChanged connection needs no such step, as Qt drops it with its receiver.
FoldersTree::~FoldersTree() { wf::Notify::removeObserver(this); }

bool FoldersTree::initialiseFoldersTree(EntryNode* root)
{
    // Comes before the load and does not depend on it, so the tree follows the library even when
    // the load reports false.
    observeLibrary();
    return reloadDatabase(root ? root : &m_root);
}

void FoldersTree::observeLibrary()
{
    // A second initialisation must not register again, or each notice would be handled twice.
    // Without a library the flag stays false, and a later call may still register.
    if (m_observing || !m_db)
        return;
    m_observing = true;
    auto folderOf = [](const wf::Notification& n) {
        return n.userInfo.value(QStringLiteral("folder")).toLongLong();
    };
    wf::Notify::observe(this, QStringLiteral("MA_Notify_FolderAdded"), m_db.data(),
                        [this, folderOf](const wf::Notification& n) {
                            if (m_db)
                                handleFolderAdded(m_db->folderFromID(folderOf(n)));
                        });
    // Only the id is passed on, so the node can be found and removed even if the folder object no
    // longer exists.
    wf::Notify::observe(this, QStringLiteral("MA_Notify_FolderDeleted"), m_db.data(),
                        [this, folderOf](const wf::Notification& n) { handleFolderDeleted(folderOf(n)); });
    connect(m_db.data(), &Database::folderChanged, this, [this](qint64 id) {
        if (EntryNode* node = id != 0 ? m_root.nodeFromID(id) : nullptr)
            emit nodeChanged(node);
    });
}

bool FoldersTree::reloadDatabase(EntryNode* node)
{
    if (!node || !m_db)
        return false;
    // Destroys the nodes below, so plain pointers to them are invalid from here on; a BaseNode on
    // one of them answers null instead.
    node->removeChildren();
    // The folders sorted out by parent once, rather than all of them looked
    // through again for each folder: the side bar of a library of hundreds
    // of folders is built as the library window opens.
    m_loadingChildren.clear();
    for (Folder* f : m_db->arrayOfAllFolders()) {
        // A folder recorded as its own parent is left out, since it would otherwise count among
        // its own children.
        if (f && f->itemId() != f->parentId())
            m_loadingChildren[f->parentId()].append(f);
    }
    // While this is set, foldersWithParent answers from the sorted table. The flag goes down and
    // the table is emptied right after the load, because the table holds plain folder pointers
    // that later deletions could leave dangling.
    m_inLoad = true;
    const bool loaded = loadTree(foldersWithParent(0), node);
    m_inLoad = false;
    m_loadingChildren.clear();
    return loaded;
}

QList<Folder*> FoldersTree::foldersWithParent(qint64 parentId) const
{
    if (m_inLoad)
        return m_loadingChildren.value(parentId);
    QList<Folder*> out;
    if (!m_db)
        return out;
    // Outside a load the table is empty, so a direct call of loadTree comes through here and pays
    // for a pass over all folders at each level.
    for (Folder* f : m_db->arrayOfAllFolders())
        if (f && f->parentId() == parentId && f->itemId() != parentId)
            out.append(f);
    return out;
}

bool FoldersTree::loadTree(const QList<Folder*>& folders, EntryNode* node)
{
    if (!node || !m_db)
        return false;
    const Folder* parent = node->folder();
    // The chain starts at the folder's first child, or at the library's first folder for the root.
    // A node whose folder can't be found gets 0 and so an empty chain.
    qint64 id = parent ? parent->firstChildId() : (node->nodeId() == 0 ? m_db->firstFolderId() : 0);
    QHash<qint64, Folder*> byId;
    for (Folder* f : folders)
        byId.insert(f->itemId(), f);
    // A chain that comes back on itself (a damaged library) ends where it
    // repeats, instead of never.
    QSet<qint64> reached;
    int index = 0;
    while (id != 0 && !reached.contains(id)) {
        Folder* folder = byId.value(id, nullptr);
        // The chain names a folder that does not have this parent. The level ends here, and the
        // nodes already added stay.
        if (!folder) {
            qWarning("Cannot find child with id %lld for folder with id %lld", id, node->nodeId());
            return false;
        }
        reached.insert(id);
        const bool leaf = !holdsItsFolders(folder);
        EntryNode* child = node->addChild(std::make_unique<EntryNode>(m_db.data(), folder, id, leaf), index++);
        child->setURLString(folder->url());
        const QList<Folder*> below = foldersWithParent(id);
        if (!below.isEmpty()) {
            // A folder that holds folders is no leaf, whatever its type.
            child->setLeaf(false);
            // A failure below goes straight up through the levels, so the siblings still to come
            // are not loaded either.
            if (!loadTree(below, child))
                return false;
        }
        id = folder->nextSiblingId();
    }
    // The chain gave the order, the parent ids the full set. With folders 4, 7 and 9 and a chain
    // of 7, 4, the nodes 7 and 4 are built, 9 is reported as one missing, and the load answers
    // false.
    if (reached.size() < folders.size()) {
        qWarning("Missing children for folder with id %lld, %lld", node->nodeId(),
                 qint64(folders.size() - reached.size()));
        return false;
    }
    return true;
}

EntryNode* FoldersTree::nodeFromFolder(const Folder* folder)
{
    return folder ? m_root.nodeFromID(folder->itemId()) : nullptr;
}

QList<Folder*> FoldersTree::subFolders(qint64 folderId)
{
    QList<Folder*> out;
    EntryNode* node = folderId == 0 ? &m_root : m_root.nodeFromID(folderId);
    // An unknown id leaves the node null and the list empty; nodes whose folder is gone are passed
    // over.
    for (int i = 0; node && i < node->countOfChildren(); ++i)
        if (Folder* f = node->childByIndex(i)->folder())
            out.append(f);
    return out;
}

// ---- FoldersTree: following the library ------------------------------------------------------------

EntryNode* FoldersTree::handleFolderAdded(Folder* folder)
{
    if (!folder) {
        qWarning("Somehow got a NULL folder object here");
        return nullptr;
    }
    if (EntryNode* existing = m_root.nodeFromID(folder->itemId()); existing && existing != &m_root)
        return existing;
    EntryNode* parent = folder->parentId() == 0 ? &m_root : m_root.nodeFromID(folder->parentId());
    // With no node for the parent there is nowhere to put the folder: no node is made and no
    // signal sent.
    if (!parent)
        return nullptr;
    parent->setLeaf(false);
    // Stays -1, which addChild takes as "append", when the folder is last in its chain or its next
    // sibling has no node here. With nodes 7, 4, 9 and a new folder whose next sibling is 4, it
    // becomes 1.
    int index = -1;
    if (folder->nextSiblingId() != 0) {
        for (int i = 0; i < parent->countOfChildren(); ++i) {
            if (parent->childByIndex(i)->nodeId() == folder->nextSiblingId()) {
                index = i;
                break;
            }
        }
    }
    EntryNode* node = parent->addChild(
        std::make_unique<EntryNode>(m_db.data(), folder, folder->itemId(), !holdsItsFolders(folder)), index);
    node->setURLString(folder->url());
    emit nodeAdded(node);
    return node;
}

void FoldersTree::handleFolderDeleted(qint64 folderId)
{
    EntryNode* node = folderId != 0 ? m_root.nodeFromID(folderId) : nullptr;
    EntryNode* parent = node ? node->parentNode() : nullptr;
    if (!parent)
        return;
    // Taken before the removal, since the node is destroyed by the next step. That is also why the
    // signal carries the parent, the index and the id, not the node.
    const int index = parent->indexOfChild(node);
    parent->removeChild(node, true);
    emit nodeRemoved(parent, index, folderId);
}

bool FoldersTree::moveFolders(const QList<qint64>& triples)
{
    if (triples.size() % 3 != 0) {
        qWarning("Incorrect number of items in array passed to moveFolders");
        return false;
    }
    if (!m_db)
        return false;
    Database* db = m_db.data();
    // Inside a transaction someone else has begun, the moves only join it, and its owner commits
    // or rolls back.
    const bool outer = !db->inTransaction();
    if (outer)
        db->beginTransaction();
    // Each triple sees the tree as the ones before it left it, so (5, 2, 0) followed by (6, 2, 5)
    // puts 5 first under folder 2 and 6 right after it.
    for (qsizetype t = 0; t + 2 < triples.size(); t += 3) {
        const qint64 folderId = triples.at(t);
        const qint64 newParentId = triples.at(t + 1);
        const qint64 predId = triples.at(t + 2);
        Folder* f = db->folderFromID(folderId);
        Folder* newParent = db->folderFromID(newParentId);
        EntryNode* node = m_root.nodeFromID(folderId);
        if (!f || !newParent || !node || node == &m_root || !node->parentNode())
            continue;
        // Lists and groups live under Collections and its groups, the other
        // folders elsewhere: a move never crosses that line.
        const bool collectionsRow = f->isListFolder() || f->isGroupFolder();
        const bool holdsCollections = newParentId == Database::kCollectionsFolder || newParent->isGroupFolder();
        if (collectionsRow != holdsCollections)
            continue;
        EntryNode* newParentNode = m_root.nodeFromID(newParentId);
        if (!newParentNode)
            continue;

        // 1. Where it is.
        const qint64 oldParentId = f->parentId();
        EntryNode* oldParentNode = node->parentNode();
        const int oldIndex = oldParentNode->indexOfChild(node);
        const qint64 oldPred = oldIndex > 0 ? oldParentNode->childByIndex(oldIndex - 1)->nodeId() : 0;
        // 2. Where it goes: after a predecessor found under the new parent.
        EntryNode* predNode = nullptr;
        for (int i = 0; predId != 0 && i < newParentNode->countOfChildren(); ++i) {
            if (newParentNode->childByIndex(i)->nodeId() == predId)
                predNode = newParentNode->childByIndex(i);
        }
        if (predNode == node)
            predNode = nullptr;
        // A predecessor that is not under the new parent, or is the moved folder itself, counts as
        // 0, and the folder goes to the front.
        const qint64 pred = predNode ? predId : 0;
        int newIndex = predNode ? newParentNode->indexOfChild(predNode) + 1 : 0;
        // 3. Nothing to do, or a new parent.
        if (oldParentId == newParentId) {
            if (pred == oldPred)
                continue;
            // Taking the node out shifts the later siblings down by one. Moving 1 after 3 in 1, 2,
            // 3, 4 gives a new index of 3, lowered to 2, and the result 2, 3, 1, 4. Moving 4 after
            // 1 gives index 1, which lies before the old place and stays.
            if (newIndex > oldIndex)
                --newIndex;
        } else if (!db->setParent(newParent, folderId)) {
            // A refused change of parent leaves the triple here, before either chain is relinked
            // or the node moves.
            continue;
        }
        // 4. Out of the old chain.
        const bool unlinked = oldPred >= 1 ? db->setNextSibling(f->nextSiblingId(), oldPred)
                                           : db->setFirstChild(f->nextSiblingId(), oldParentId);
        if (!unlinked)
            continue;
        // 5. The node with its subtree.
        std::unique_ptr<EntryNode> taken = oldParentNode->takeChild(node);
        newParentNode->setLeaf(false);
        // The node changes owner without being rebuilt, so its address, its subtree and the items
        // referring to it stay valid, and the signal below can still pass it.
        newParentNode->addChild(std::move(taken), newIndex);
        // 6. Into the new chain.
        if (pred != 0) {
            // The second argument is the folder whose link changes, the first its new next
            // sibling. The moved folder must take over the predecessor's link before that link is
            // turned to it, or it would become its own next sibling. Moving 1 after 3 in 1, 2, 3,
            // 4 has left 2, 3, 4; now 1 points to 4, then 3 to 1.
            db->setNextSibling(db->folderFromID(pred)->nextSiblingId(), folderId);
            db->setNextSibling(folderId, pred);
        } else {
            // The same order as above: the old first child is read and linked behind the folder
            // before the folder replaces it.
            db->setNextSibling(newParent->firstChildId(), folderId);
            db->setFirstChild(folderId, newParentId);
        }
        if (oldParentId != newParentId) {
            // Caches are cleared only where a group loses or gains a folder; a new order under the
            // same parent leaves them alone.
            if (Folder* oldParent = db->folderFromID(oldParentId); oldParent && oldParent->isGroupFolder())
                oldParent->clearCache();
            if (newParent->isGroupFolder())
                newParent->clearCache();
        }
        // The old index dates from before the node was taken out, so a view can find the row it
        // left; the new place is read from the node.
        emit nodeMoved(node, oldParentNode, oldIndex);
    }
    if (outer && !db->commitTransaction())
        db->rollbackTransaction();
    return true;
}

// ---- the application's tree -----------------------------------------------------------------

FoldersTree* FoldersTree::shared()
{
    return sharedTree().get();
}

FoldersTree* FoldersTree::setShared(std::unique_ptr<FoldersTree> tree)
{
    // Destroys the tree held before, with all its nodes, so pointers got earlier from shared or
    // topNode must not be used after this.
    sharedTree() = std::move(tree);
    return sharedTree().get();
}

EntryNode* FoldersTree::topNode(int index)
{
    if (index < 0 || index > 2 || !shared())
        return nullptr;
    return shared()->rootNode()->childByIndex(index);
}

// ---- BaseNode -------------------------------------------------------------------------------------

void BaseNode::setInfo(EntryNode* info)
{
    m_info = info;
    // The plain pointer can't tell whether its node still lives, so info checks this token first.
    // For null the token is empty, which counts as expired.
    m_alive = info ? info->aliveToken() : std::weak_ptr<void>();
}

QString BaseNode::nodeTitle() const
{
    const EntryNode* n = info();
    return n ? n->nodeName() : QString(QLatin1String(""));
}

void BaseNode::setNodeTitle(const QString& title)
{
    if (EntryNode* n = info())
        n->setNodeTitle(title);
}

QImage BaseNode::nodeIcon() const
{
    const EntryNode* n = info();
    return n ? n->nodeIcon() : QImage();
}

bool BaseNode::isLeaf() const
{
    const EntryNode* n = info();
    // An item without a node counts as a leaf, with nothing below it to open.
    return !n || n->isLeaf();
}

QString BaseNode::urlString() const
{
    const EntryNode* n = info();
    return n ? n->urlString() : QString();
}

QString BaseNode::nodeType() const
{
    const EntryNode* n = info();
    return n ? n->nodeType() : QString();
}

// ---- Channel --------------------------------------------------------------------------------------

std::unique_ptr<Channel> Channel::channelFromString(const QString& string, Database* db)
{
    if (!string.startsWith(QLatin1String("channel://")))
        return nullptr;
    return std::make_unique<Channel>(string, db ? db : Database::existingSharedDatabase());
}

Channel::Channel(const QString& string, Database* db) : m_urlString(string), m_db(db)
{
    // "channel://localhost/folder/4" is "channel:", "localhost", "folder", "4".
    const QStringList parts = string.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Skipping empty parts drops the piece between the two slashes, which is what puts the id at
    // index 3. With fewer parts, or an id that is no number, the id is 0 and folder answers null.
    // A third part other than "folder" keeps the id but also gives no folder.
    if (parts.size() >= 4) {
        m_itemId = parts.at(3).toLongLong();
        m_isFolder = m_itemId >= 1 && parts.at(2) == QLatin1String("folder");
    }
}

Folder* Channel::folder() const
{
    return m_isFolder && m_db ? m_db->folderFromID(m_itemId) : nullptr;
}
