/*
 * Presents the folder tree to Qt as an item model by keeping its own mirror of the nodes. The
 * constructor copies the tree, leaving out one hidden top group, and the tree's signals then
 * update the copy by insertions, removals and moves. The mirror is needed because the tree has
 * already changed when a signal arrives, while Qt must be told before the model's rows change.
 * Book counts are worked out when first asked for and cached until invalidated. Renames and drops
 * are passed to handlers, without which they are refused.
 */
#include "shelf/LibraryOutlineModel.h"

#include "library/Database.h"
#include "library/Folder.h"
#include "platform/Appearance.h"
#include "shelf/ShelfDropRules.h"
#include "shelf/ShelfPasteboard.h"

#include <QIcon>
#include <QPixmap>

namespace {

// The third top group (bookmarks and notes) is never shown in the side bar.
constexpr qint64 kHiddenTopGroup = 3;

} // namespace

// One row of the mirror. Model indexes hold a raw pointer to it, so its address must not change
// while the row exists; parents therefore own children through unique_ptr, which lets the vector
// grow without moving the nodes. The root has folder id 0, no parent and no index of its own.
struct LibraryOutlineModel::Node {
    qint64 folderId = 0;
    BaseNode base;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    // Searches the parent's children, so the row is always current and no stored number needs
    // fixing after an insertion. The root answers 0, and a node its parent does not hold answers
    // -1.
    int row() const
    {
        if (!parent)
            return 0;
        for (size_t i = 0; i < parent->children.size(); ++i)
            if (parent->children[i].get() == this)
                return int(i);
        return -1;
    }
};

LibraryOutlineModel::LibraryOutlineModel(FoldersTree* tree, QObject* parent)
    : QAbstractItemModel(parent), m_tree(tree), m_root(std::make_unique<Node>())
{
    // Without a tree the model stays valid and empty, with just its root.
    if (!tree)
        return;
    buildChildren(m_root.get(), tree->rootNode());
    connect(tree, &FoldersTree::nodeAdded, this, &LibraryOutlineModel::onNodeAdded);
    connect(tree, &FoldersTree::nodeRemoved, this, &LibraryOutlineModel::onNodeRemoved);
    connect(tree, &FoldersTree::nodeMoved, this, &LibraryOutlineModel::onNodeMoved);
    connect(tree, &FoldersTree::nodeChanged, this, &LibraryOutlineModel::onNodeChanged);
}

LibraryOutlineModel::~LibraryOutlineModel() = default;

// Copies an entry with its whole subtree, as it and buildChildren call each other. The result is
// not yet in the parent's list; the caller inserts it.
std::unique_ptr<LibraryOutlineModel::Node> LibraryOutlineModel::makeNode(EntryNode* entry, Node* parent)
{
    auto node = std::make_unique<Node>();
    node->folderId = entry->nodeId();
    node->base.setInfo(entry);
    node->parent = parent;
    buildChildren(node.get(), entry);
    return node;
}

void LibraryOutlineModel::buildChildren(Node* node, EntryNode* entry)
{
    for (int i = 0; i < entry->countOfChildren(); ++i) {
        EntryNode* child = entry->childByIndex(i);
        // The hidden group is skipped only directly below the root, and its subtree is skipped
        // with it. From here on, top rows of the mirror and of the tree can differ, which
        // mirrorRowOf corrects.
        if (!node->parent && node == m_root.get() && child->nodeId() == kHiddenTopGroup)
            continue;
        node->children.push_back(makeNode(child, node));
    }
}

// An invalid index stands for the root, as Qt means it in rowCount and index. Callers that need a
// real row check validity first.
LibraryOutlineModel::Node* LibraryOutlineModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

// The reverse of nodeOf: the root maps back to the invalid index.
QModelIndex LibraryOutlineModel::indexOfNode(const Node* node) const
{
    if (!node || node == m_root.get())
        return {};
    const int row = node->row();
    return row >= 0 ? createIndex(row, 0, const_cast<Node*>(node)) : QModelIndex();
}

// Walks the mirror with an explicit stack, so a lookup costs time in proportion to the number of
// nodes. Id 0 is answered by the root at once, and an id that is not mirrored, such as the hidden
// group's, gives null.
LibraryOutlineModel::Node* LibraryOutlineModel::findNode(qint64 folderId) const
{
    if (folderId == 0)
        return m_root.get();
    std::vector<Node*> stack{m_root.get()};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->folderId == folderId && n != m_root.get())
            return n;
        for (auto& c : n->children)
            stack.push_back(c.get());
    }
    return nullptr;
}

QModelIndex LibraryOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* p = nodeOf(parent);
    if (column != 0 || row < 0 || !p || row >= int(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex LibraryOutlineModel::parent(const QModelIndex& child) const
{
    const Node* n = child.isValid() ? static_cast<Node*>(child.internalPointer()) : nullptr;
    return n ? indexOfNode(n->parent) : QModelIndex();
}

int LibraryOutlineModel::rowCount(const QModelIndex& parent) const
{
    const Node* p = nodeOf(parent);
    return p ? int(p->children.size()) : 0;
}

// Ids of 0 or less give an invalid index, as does a folder that has no row.
QModelIndex LibraryOutlineModel::indexOfFolder(qint64 folderId) const
{
    const Node* n = folderId > 0 ? findNode(folderId) : nullptr;
    return indexOfNode(n);
}

qint64 LibraryOutlineModel::folderIdOf(const QModelIndex& index) const
{
    return index.isValid() ? nodeOf(index)->folderId : 0;
}

Folder* LibraryOutlineModel::folderOf(const QModelIndex& index) const
{
    const BaseNode* b = baseNodeOf(index);
    EntryNode* e = b ? b->info() : nullptr;
    return e ? e->folder() : nullptr;
}

const BaseNode* LibraryOutlineModel::baseNodeOf(const QModelIndex& index) const
{
    return index.isValid() ? &nodeOf(index)->base : nullptr;
}

// Lists the rows from the top down: the third child of the second top row is {1, 2}. indexForPath
// reverses it as long as the rows have not changed in between.
QList<int> LibraryOutlineModel::indexPathOf(const QModelIndex& index) const
{
    QList<int> path;
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        path.prepend(i.row());
    return path;
}

QModelIndex LibraryOutlineModel::indexForPath(const QList<int>& path) const
{
    QModelIndex i;
    for (int row : path) {
        i = index(row, 0, i);
        // A path that leads to a missing row fails as a whole instead of stopping at the last
        // parent found. An empty path gives the invalid index.
        if (!i.isValid())
            return {};
    }
    return i;
}

// List folders other than the recent one, and group folders, can be renamed. Both flags and
// setData ask here, so the editor and the change follow one rule.
bool LibraryOutlineModel::isEditable(const QModelIndex& index) const
{
    const Folder* f = folderOf(index);
    if (!f)
        return false;
    return (f->isListFolder() && f->itemId() != Database::kRecentFolder) || f->isGroupFolder();
}

QVariant LibraryOutlineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Node* n = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return n->base.nodeTitle();
    case Qt::DecorationRole: {
        Folder* f = folderOf(index);
        if (!f || f->isTopGroupFolder())
            return {};
        QIcon icon;
        const QImage hi = f->hiImage();
        // On a dark side bar the light icon of selected rows serves every row.
        const QImage normal = wf::isDarkAppearance() && !hi.isNull() ? hi : f->image();
        if (!normal.isNull())
            icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
        if (!hi.isNull())
            icon.addPixmap(QPixmap::fromImage(hi), QIcon::Selected);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case FolderIdRole:
        return n->folderId;
    case NodeTypeRole:
        return n->base.nodeType();
    case UrlRole:
        return n->base.urlString();
    case ColorTagRole: {
        const Folder* f = folderOf(index);
        return f ? f->colorTag() : 0;
    }
    case CountRole: {
        auto it = m_counts.constFind(n->folderId);
        if (it != m_counts.constEnd())
            return *it;
        // A result of -1 is cached as well, so a folder without a count is not looked up again at
        // each repaint.
        const qint64 count = computeCount(n->folderId);
        m_counts.insert(n->folderId, count);
        return count;
    }
    default:
        return {};
    }
}

// Returns -1 where there is no count to show: no open database, an unknown folder, or a kind of
// folder not counted here.
qint64 LibraryOutlineModel::computeCount(qint64 folderId) const
{
    Database* db = Database::existingSharedDatabase();
    Folder* f = db ? db->folderFromID(folderId) : nullptr;
    if (!f)
        return -1;
    // The books the list shows, as the shelf gathers them: the members'
    // rows alone count a book twice when two files hold its content.
    if (f->isListFolder() || f->isGroupFolder())
        return db->bookIdsInFolder(folderId).size();
    if (f->isLibBooksFolder())
        return db->arrayOfArticles(folderId, QString()).size();
    // Watched folders are counted on the disk: not from the side bar.
    return -1;
}

void LibraryOutlineModel::invalidateCount(qint64 folderId)
{
    Database* db = Database::existingSharedDatabase();
    QList<qint64> ids{folderId};
    // The parent is included because a group's count is made from the books in it.
    if (Folder* f = db ? db->folderFromID(folderId) : nullptr)
        ids.append(f->parentId());
    for (qint64 id : ids) {
        // If nothing was cached, there is no old number to replace, and the row needs no signal.
        if (!m_counts.remove(id))
            continue;
        const QModelIndex i = indexOfFolder(id);
        if (i.isValid())
            emit dataChanged(i, i, {CountRole});
    }
}

void LibraryOutlineModel::invalidateCounts()
{
    m_counts.clear();
    // Every row may show another count.
    std::vector<Node*> stack{m_root.get()};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (!n->children.empty()) {
            // One dataChanged can cover only rows of the same parent, so each node with children
            // sends one for its whole range.
            const QModelIndex parent = indexOfNode(n);
            emit dataChanged(index(0, 0, parent), index(int(n->children.size()) - 1, 0, parent), {CountRole});
        }
        for (auto& c : n->children)
            stack.push_back(c.get());
    }
}

// The name is trimmed, and an empty one is refused. An unchanged name counts as success without
// calling the handler. The node is not altered here: the handler's answer is the result.
bool LibraryOutlineModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !isEditable(index))
        return false;
    const QString name = value.toString().trimmed();
    if (name.isEmpty())
        return false;
    if (name == nodeOf(index)->base.nodeTitle())
        return true;
    return m_renameHandler && m_renameHandler(nodeOf(index)->folderId, name);
}

Qt::ItemFlags LibraryOutlineModel::flags(const QModelIndex& index) const
{
    // The empty area below the rows accepts drops too, so Qt passes them on to canDropMimeData.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    const Node* n = nodeOf(index);
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    // A top group is a heading: it takes drops but cannot be selected, dragged or renamed.
    if (n->base.nodeType() == QLatin1String("topgroup"))
        return f;
    f |= Qt::ItemIsSelectable;
    if (wf::ShelfDropRules::canDragRow(indexPathOf(index)))
        f |= Qt::ItemIsDragEnabled;
    if (isEditable(index))
        f |= Qt::ItemIsEditable;
    return f;
}

// ---- following the tree ----------------------------------------------------------------------

int LibraryOutlineModel::mirrorRowOf(EntryNode* entry) const
{
    // Translates an entry's position in the tree into its row in the mirror. The two differ only
    // below the root, and -1 means the entry has no row.
    EntryNode* parent = entry->parentNode();
    if (!parent)
        return -1;
    const int index = parent->indexOfChild(entry);
    if (parent->nodeId() != 0)
        return index;
    if (entry->nodeId() == kHiddenTopGroup)
        return -1;
    // Counts the shown siblings before the entry. If the root's children are groups 1, 2, 3 and 4,
    // group 4 has index 3 in the tree but row 2 here.
    int row = 0;
    for (int i = 0; i < index; ++i)
        if (parent->childByIndex(i)->nodeId() != kHiddenTopGroup)
            ++row;
    return row;
}

void LibraryOutlineModel::onNodeAdded(EntryNode* entry)
{
    if (!entry)
        return;
    // makeNode copies whole subtrees, so an entry may already have arrived with its parent. Adding
    // it again would show it twice.
    if (Node* existing = findNode(entry->nodeId()); existing && existing != m_root.get())
        return;
    EntryNode* parentEntry = entry->parentNode();
    Node* parent = parentEntry ? findNode(parentEntry->nodeId()) : nullptr;
    const int row = mirrorRowOf(entry);
    if (!parent || row < 0)
        return;
    // Other changes in the tree may not have reached the mirror yet, so the row is limited to the
    // end of the present list.
    const int at = std::min(row, int(parent->children.size()));
    beginInsertRows(indexOfNode(parent), at, at);
    parent->children.insert(parent->children.begin() + at, makeNode(entry, parent));
    endInsertRows();
    invalidateCount(parent->folderId);
}

void LibraryOutlineModel::onNodeRemoved(EntryNode* parentEntry, int index, qint64 folderId)
{
    // The tree's index is not used, since it counts the hidden group; the row comes from the
    // mirror by folder id.
    Q_UNUSED(parentEntry);
    Q_UNUSED(index);
    Node* node = findNode(folderId);
    if (!node || node == m_root.get())
        return;
    Node* parent = node->parent;
    const int row = node->row();
    beginRemoveRows(indexOfNode(parent), row, row);
    // Erasing destroys the node and its subtree, so the parent and the row were read beforehand,
    // and node must not be used after this.
    parent->children.erase(parent->children.begin() + row);
    endRemoveRows();
    m_counts.remove(folderId);
    invalidateCount(parent->folderId);
}

void LibraryOutlineModel::onNodeMoved(EntryNode* entry, EntryNode* oldParentEntry, int oldIndex)
{
    Q_UNUSED(oldParentEntry);
    Q_UNUSED(oldIndex);
    Node* node = entry ? findNode(entry->nodeId()) : nullptr;
    EntryNode* newParentEntry = entry ? entry->parentNode() : nullptr;
    Node* newParent = newParentEntry ? findNode(newParentEntry->nodeId()) : nullptr;
    if (!node || node == m_root.get() || !newParent)
        return;
    Node* oldParent = node->parent;
    const int oldRow = node->row();
    int newRow = std::max(0, mirrorRowOf(entry));
    // Qt counts the destination before the row leaves its place.
    const int destination = oldParent == newParent && newRow > oldRow ? newRow + 1 : newRow;
    // Qt refuses a move to the row's own place, directly before or after itself, so this ends
    // early.
    if (oldParent == newParent && (destination == oldRow || destination == oldRow + 1))
        return;
    // Qt also refuses to move a row into its own subtree; the mirror then stays untouched.
    if (!beginMoveRows(indexOfNode(oldParent), oldRow, oldRow, indexOfNode(newParent), destination))
        return;
    // The node is taken out before its empty slot is erased, so it keeps its address and the
    // indexes pointing at it stay usable.
    std::unique_ptr<Node> taken = std::move(oldParent->children[size_t(oldRow)]);
    oldParent->children.erase(oldParent->children.begin() + oldRow);
    taken->parent = newParent;
    // The row has left its old place by now, so the final row is used here and not the destination
    // given to Qt.
    newRow = std::min(newRow, int(newParent->children.size()));
    newParent->children.insert(newParent->children.begin() + newRow, std::move(taken));
    endMoveRows();
    invalidateCount(oldParent->folderId);
    invalidateCount(newParent->folderId);
}

void LibraryOutlineModel::onNodeChanged(EntryNode* entry)
{
    const QModelIndex i = entry ? indexOfFolder(entry->nodeId()) : QModelIndex();
    // Sent without a list of roles, which tells views that all of the row's data may have changed.
    if (i.isValid())
        emit dataChanged(i, i);
}

// ---- drags and drops ------------------------------------------------------------------------------

QStringList LibraryOutlineModel::mimeTypes() const
{
    using namespace wf::ShelfPasteboard;
    return {mimeTypeFor(kNodesType), mimeTypeFor(kFileItemsType), QStringLiteral("text/uri-list")};
}

QMimeData* LibraryOutlineModel::mimeData(const QModelIndexList& indexes) const
{
    using namespace wf::ShelfPasteboard;
    Payload payload;
    payload.outlineView = m_dragSource;
    for (const QModelIndex& i : indexes) {
        // One row that cannot be dragged cancels the whole drag, so a mixed selection is not
        // carried in part.
        if (!i.isValid() || !wf::ShelfDropRules::canDragRow(indexPathOf(i)))
            return nullptr;
        payload.folderIds.append(folderIdOf(i));
    }
    if (payload.folderIds.isEmpty())
        return nullptr;
    // The folder ids travel in the payload set here, before the mime data that declares the nodes
    // type is made.
    setObjectsOfAnyType(payload);
    return mimeDataDeclaring(kNodesType);
}

bool LibraryOutlineModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                          const QModelIndex& parent) const
{
    Q_UNUSED(column);
    // The last argument tells the handler to judge the drop without doing it; dropMimeData passes
    // true. One handler for both keeps the answer during the drag in line with the drop. A row of
    // -1 means the drop is on the parent itself.
    return m_dropHandler && m_dropHandler(data, action, row, parent, false);
}

bool LibraryOutlineModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                       const QModelIndex& parent)
{
    Q_UNUSED(column);
    return m_dropHandler && m_dropHandler(data, action, row, parent, true);
}
