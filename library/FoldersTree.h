#pragma once
// The side bar's tree of library folders: one node per folder, built from
// the stored sibling chains of the folders (the top groups "Library",
// "Collections" and "Reading" under the root, each with its folders). The
// application keeps one tree for the whole run; its root's first three
// children are the top groups (child 1 holds the reading lists).
//
// The tree is the model the library window shows, without any widget: it
// follows the library by itself (folders added or deleted anywhere, through
// the library's notices; names and colour tags through the nodes, which
// ask their folder each time) and moves folders on request (moveFolders),
// and says what changed through its signals, after the change.
//
// Main thread only. The tree owns its nodes; a node owns its children. A
// BaseNode (the side bar's item) only refers to its node and learns when
// the node is gone.
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class Database;
class Folder;

class EntryNode {
public:
    // A node of the folder with that id in the library; the root has id 0
    // and no folder. A leaf has no children.
    EntryNode(Database* db, const Folder* folder, qint64 nodeId, bool leaf);
    EntryNode(const EntryNode&) = delete;
    EntryNode& operator=(const EntryNode&) = delete;

    qint64 nodeId() const { return m_nodeId; }
    bool isLeaf() const { return m_isLeaf; }
    void setLeaf(bool leaf) { m_isLeaf = leaf; }
    // The folder of the node, looked up in the library each time: null for
    // the root, and once the folder or the library is gone.
    Folder* folder() const;
    // The folder's location, "channel://localhost/folder/<id>".
    QString urlString() const { return m_urlString; }
    void setURLString(const QString& url);
    // "topgroup", "list", "group", or empty.
    QString nodeType() const { return m_nodeType; }
    QString nodeTitle() const { return m_nodeTitle; }
    void setNodeTitle(const QString& title) { m_nodeTitle = title; }
    // The title when there is one, else the folder's name, else "".
    QString nodeName() const;
    // The folder's icon; for a selected row in the dark appearance.
    QImage nodeIcon() const;

    EntryNode* parentNode() const { return m_parent; }
    // Takes the child in at the index; an index out of range appends.
    EntryNode* addChild(std::unique_ptr<EntryNode> child, int index);
    // Gives the child up (with its children) to the caller.
    std::unique_ptr<EntryNode> takeChild(EntryNode* child);
    // Destroys the child, emptying its own children first when asked.
    void removeChild(EntryNode* child, bool andChildren);
    void removeChildren() { m_children.clear(); }
    // The children keep the order of their chains: nothing to sort.
    void sortChildren() {}
    int countOfChildren() const { return int(m_children.size()); }
    // Null for an index out of range.
    EntryNode* childByIndex(int index) const;
    int indexOfChild(const EntryNode* child) const;
    EntryNode* firstChild() const { return childByIndex(0); }
    // The next child of the parent; null for the last.
    EntryNode* nextSibling() const;
    // The first direct child whose nodeName is the name.
    EntryNode* childByName(const QString& name) const;
    // This node when its id matches, else the first match depth first.
    EntryNode* nodeFromID(qint64 nodeId);
    // The child indexes from the root down to the node (at most 100); empty
    // for the root.
    QList<int> indexPath() const;

    // Held by whoever must learn that the node is gone (BaseNode).
    std::weak_ptr<void> aliveToken() const { return m_alive; }

private:
    QPointer<Database> m_db;
    EntryNode* m_parent = nullptr;
    std::vector<std::unique_ptr<EntryNode>> m_children;
    qint64 m_nodeId = 0;
    bool m_isLeaf = true;
    QString m_urlString;
    QString m_nodeType;
    QString m_nodeTitle;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

class FoldersTree : public QObject {
    Q_OBJECT
public:
    // A tree of the folders of that library (null: nothing loads).
    explicit FoldersTree(Database* db);
    ~FoldersTree() override;

    EntryNode* rootNode() { return &m_root; }
    // Fills the node (the tree's own root for null) from the library and
    // follows the library's additions and deletions from then on; false
    // when the stored chains and parents disagree (the tree is then built
    // as far as they agree).
    bool initialiseFoldersTree(EntryNode* root = nullptr);
    // Builds the top level under the node again from the library.
    bool reloadDatabase(EntryNode* node);
    // One level: the folders of the node's folder (the top-level ones for
    // the root), in the order of its chain of next siblings; the levels
    // below follow.
    bool loadTree(const QList<Folder*>& folders, EntryNode* node);
    EntryNode* nodeFromFolder(const Folder* folder);
    // The folders of the node of that folder id (0: the root), in order.
    QList<Folder*> subFolders(qint64 folderId);

    // ---- following the library ----------------------------------------------------------
    // The node of a folder just added: under its parent's node (the root for
    // parent 0), before the node of its next sibling, else last. A folder
    // that has its node already gets that one.
    EntryNode* handleFolderAdded(Folder* folder);
    // Removes the node of the folder, with its children.
    void handleFolderDeleted(qint64 folderId);
    // Moves folders in the library and in the tree in one transaction: a
    // list of (folder id, new parent id, predecessor id or 0) triples.
    // False when the list is not made of triples; moves that can't be made
    // (unknown folder, a group into itself) are skipped.
    bool moveFolders(const QList<qint64>& triples);
    void updateFolder(Folder* folder, bool recurseToParents) { Q_UNUSED(folder); Q_UNUSED(recurseToParents); }
    bool canDeleteFolderAtRow(int row) const { Q_UNUSED(row); return true; }
    bool canRenameFolders() const { return false; }

    // ---- the application's tree --------------------------------------------------
    static FoldersTree* shared();
    // Holds the tree for the rest of the run (null lets it go); answers it.
    static FoldersTree* setShared(std::unique_ptr<FoldersTree> tree);
    // The root's children 0, 1 and 2 of the application's tree (the top
    // groups); null when there is no such node.
    static EntryNode* topNode(int index);

signals:
    void nodeAdded(EntryNode* node);
    // The node of the folder is gone from under the parent, at that index.
    void nodeRemoved(EntryNode* parent, int index, qint64 folderId);
    void nodeMoved(EntryNode* node, EntryNode* oldParent, int oldIndex);
    // The folder's name or colour tag changed.
    void nodeChanged(EntryNode* node);

private:
    QList<Folder*> foldersWithParent(qint64 parentId) const;
    void observeLibrary();

    QPointer<Database> m_db;
    EntryNode m_root;
    // While a load runs: every folder of the library under its parent's
    // id, in the order of their ids.
    QHash<qint64, QList<Folder*>> m_loadingChildren;
    bool m_inLoad = false;
    bool m_observing = false;
};

// The item of the side bar's outline: it wraps one node of the tree.
class BaseNode {
public:
    BaseNode() = default;
    explicit BaseNode(EntryNode* info) { setInfo(info); }

    // The wrapped node; null once it is gone from the tree.
    EntryNode* info() const { return m_alive.expired() ? nullptr : m_info; }
    void setInfo(EntryNode* info);

    // The node's name; setting it names the node (the folder is renamed
    // in the library by the caller).
    QString nodeTitle() const;
    void setNodeTitle(const QString& title);
    QImage nodeIcon() const;
    bool isLeaf() const;
    QString urlString() const;
    QString nodeType() const;

    QList<std::shared_ptr<BaseNode>> children() const { return m_children; }
    void setChildren(const QList<std::shared_ptr<BaseNode>>& children) { m_children = children; }

private:
    EntryNode* m_info = nullptr;
    std::weak_ptr<void> m_alive;
    QList<std::shared_ptr<BaseNode>> m_children;
};

// The parsed form of a folder's location "channel://localhost/folder/%ld".
class Channel {
public:
    // A channel for a string beginning "channel://", else null. The folder
    // is looked up in the library given (null: the application's, when
    // open).
    static std::unique_ptr<Channel> channelFromString(const QString& string, Database* db = nullptr);
    Channel(const QString& string, Database* db);

    quint8 type() const { return m_type; }
    void setType(quint8 t) { m_type = t; }
    qint64 itemId() const { return m_itemId; }
    void setItemId(qint64 id) { m_itemId = id; }
    QString urlString() const { return m_urlString; }
    void setUrlString(const QString& s) { m_urlString = s; }
    // The folder of the channel; null for id 0 or a folder not loaded.
    Folder* folder() const;

private:
    quint8 m_type = 0;
    qint64 m_itemId = 0;
    bool m_isFolder = false;
    QString m_urlString;
    QPointer<Database> m_db;
};
