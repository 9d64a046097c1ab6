#pragma once
// The side bar's tree of library folders: one node per folder, built from
// the stored sibling chains of the folders (the top groups "Library",
// "Collections" and "Reading" under the root, each with its folders). The
// application keeps one tree for the whole run; its root's first three
// children are the top groups (child 1 holds the reading lists).
#include <QList>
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
    void setURLString(const QString& url) { m_urlString = url; }
    // "topgroup", "list", "group", or empty.
    QString nodeType() const { return m_nodeType; }
    QString nodeTitle() const { return m_nodeTitle; }
    // The title when there is one, else the folder's name, else "".
    QString nodeName() const;

    EntryNode* parentNode() const { return m_parent; }
    // Takes the child in at the index; an index out of range appends.
    EntryNode* addChild(std::unique_ptr<EntryNode> child, int index);
    int countOfChildren() const { return int(m_children.size()); }
    // Null for an index out of range.
    EntryNode* childByIndex(int index) const;
    int indexOfChild(const EntryNode* child) const;
    void removeChildren() { m_children.clear(); }
    // This node when its id matches, else the first match depth first.
    EntryNode* nodeFromID(qint64 nodeId);

private:
    QPointer<Database> m_db;
    EntryNode* m_parent = nullptr;
    std::vector<std::unique_ptr<EntryNode>> m_children;
    qint64 m_nodeId = 0;
    bool m_isLeaf = true;
    QString m_urlString;
    QString m_nodeType;
    QString m_nodeTitle;
};

class FoldersTree {
public:
    // A tree of the folders of that library (null: nothing loads).
    explicit FoldersTree(Database* db);

    EntryNode* rootNode() { return &m_root; }
    // Fills the node (the tree's own root for null) from the library;
    // false when the stored chains and parents disagree (the tree is then
    // built as far as they agree).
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

    // ---- the application's tree --------------------------------------------------
    static FoldersTree* shared();
    // Holds the tree for the rest of the run (null lets it go); answers it.
    static FoldersTree* setShared(std::unique_ptr<FoldersTree> tree);
    // The root's children 0, 1 and 2 of the application's tree (the top
    // groups); null when there is no such node.
    static EntryNode* topNode(int index);

private:
    QList<Folder*> foldersWithParent(qint64 parentId) const;

    QPointer<Database> m_db;
    EntryNode m_root;
    QList<Folder*> m_loading;  // every folder of the library, while a load runs
};
