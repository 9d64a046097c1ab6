#include "library/FoldersTree.h"

#include "library/Database.h"
#include "library/Folder.h"

#include <QCoreApplication>
#include <QSet>

namespace {

std::unique_ptr<FoldersTree>& sharedTree()
{
    static std::unique_ptr<FoldersTree> tree;
    return tree;
}

QString localisedName(const QString& name)
{
    return QCoreApplication::translate("FoldersTree", name.toUtf8().constData());
}

constexpr qint64 kRecentReadingsFolder = 5;
constexpr qint64 kBookmarksFolder = 6;
constexpr qint64 kNotesFolder = 99;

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
        if (m_nodeId == kRecentReadingsFolder)
            m_nodeTitle = localisedName(name);
    } else if (folder->isGroupFolder()) {
        m_nodeType = QStringLiteral("group");
    } else if (folder->isLibBooksFolder() || m_nodeId == kBookmarksFolder || m_nodeId == kNotesFolder) {
        m_nodeTitle = localisedName(name);
    }
}

Folder* EntryNode::folder() const
{
    if (m_nodeId == 0 || !m_db)
        return nullptr;
    return m_db->folderFromID(m_nodeId);
}

QString EntryNode::nodeName() const
{
    if (!m_nodeTitle.isEmpty())
        return m_nodeTitle;
    if (const Folder* f = folder())
        return f->name();
    return QString(QLatin1String(""));
}

EntryNode* EntryNode::addChild(std::unique_ptr<EntryNode> child, int index)
{
    if (!child)
        return nullptr;
    child->m_parent = this;
    EntryNode* added = child.get();
    if (index < 0 || index > countOfChildren())
        m_children.push_back(std::move(child));
    else
        m_children.insert(m_children.begin() + index, std::move(child));
    return added;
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

EntryNode* EntryNode::nodeFromID(qint64 nodeId)
{
    if (m_nodeId == nodeId)
        return this;
    for (const auto& child : m_children)
        if (EntryNode* found = child->nodeFromID(nodeId))
            return found;
    return nullptr;
}

// ---- FoldersTree -----------------------------------------------------------------------------

FoldersTree::FoldersTree(Database* db) : m_db(db), m_root(db, nullptr, 0, false) {}

bool FoldersTree::initialiseFoldersTree(EntryNode* root)
{
    return reloadDatabase(root ? root : &m_root);
}

bool FoldersTree::reloadDatabase(EntryNode* node)
{
    if (!node || !m_db)
        return false;
    node->removeChildren();
    m_loading = m_db->arrayOfAllFolders();
    const bool loaded = loadTree(foldersWithParent(0), node);
    m_loading.clear();
    return loaded;
}

QList<Folder*> FoldersTree::foldersWithParent(qint64 parentId) const
{
    const QList<Folder*> all = m_loading.isEmpty() && m_db ? m_db->arrayOfAllFolders() : m_loading;
    QList<Folder*> out;
    for (Folder* f : all)
        if (f && f->parentId() == parentId && f->itemId() != parentId)
            out.append(f);
    return out;
}

bool FoldersTree::loadTree(const QList<Folder*>& folders, EntryNode* node)
{
    if (!node || !m_db)
        return false;
    const Folder* parent = node->folder();
    qint64 id = parent ? parent->firstChildId() : (node->nodeId() == 0 ? m_db->firstFolderId() : 0);
    // A chain that comes back on itself (a damaged library) ends where it
    // repeats, instead of never.
    QSet<qint64> reached;
    int index = 0;
    while (id != 0 && !reached.contains(id)) {
        Folder* folder = nullptr;
        for (Folder* f : folders)
            if (f->itemId() == id)
                folder = f;
        if (!folder) {
            qWarning("Cannot find child with id %lld for folder with id %lld", id, node->nodeId());
            return false;
        }
        reached.insert(id);
        const bool leaf = !folder->isGroupFolder() && !folder->isTopGroupFolder();
        EntryNode* child = node->addChild(std::make_unique<EntryNode>(m_db.data(), folder, id, leaf), index++);
        child->setURLString(folder->url());
        const QList<Folder*> below = foldersWithParent(id);
        if (!below.isEmpty()) {
            // A folder that holds folders is no leaf, whatever its type.
            child->setLeaf(false);
            if (!loadTree(below, child))
                return false;
        }
        id = folder->nextSiblingId();
    }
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
    for (int i = 0; node && i < node->countOfChildren(); ++i)
        if (Folder* f = node->childByIndex(i)->folder())
            out.append(f);
    return out;
}

FoldersTree* FoldersTree::shared()
{
    return sharedTree().get();
}

FoldersTree* FoldersTree::setShared(std::unique_ptr<FoldersTree> tree)
{
    sharedTree() = std::move(tree);
    return sharedTree().get();
}

EntryNode* FoldersTree::topNode(int index)
{
    if (index < 0 || index > 2 || !shared())
        return nullptr;
    return shared()->rootNode()->childByIndex(index);
}
