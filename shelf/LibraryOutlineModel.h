#pragma once
// The side bar's model: the library's folder tree (FoldersTree) as an item
// model, one row per folder wrapped in a BaseNode. Its top level is the
// tree's top groups ("Library", "Collections") without the third, which
// the side bar never shows. The model follows the tree's signals, so a
// folder added, moved, renamed or deleted anywhere (another library
// window, a book window's collection sheet) shows at once.
//
// Rows are named in place (lists but the recent books, and groups); an
// empty name is refused. Counts of books are asked of the library when a
// row is first drawn and kept until the row's books change.
//
// Interface thread only; the tree outlives the model (it lives for the run).
#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "library/FoldersTree.h"

class LibraryOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        FolderIdRole = Qt::UserRole + 1,
        NodeTypeRole,  // "topgroup", "list", "group" or ""
        CountRole,     // the number of books; -1 when not counted
        UrlRole,       // the node's location string
        ColorTagRole,
    };

    explicit LibraryOutlineModel(FoldersTree* tree, QObject* parent = nullptr);
    ~LibraryOutlineModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // ---- nodes ----------------------------------------------------------------------
    QModelIndex indexOfFolder(qint64 folderId) const;
    qint64 folderIdOf(const QModelIndex& index) const;
    Folder* folderOf(const QModelIndex& index) const;
    const BaseNode* baseNodeOf(const QModelIndex& index) const;
    QList<int> indexPathOf(const QModelIndex& index) const;
    QModelIndex indexForPath(const QList<int>& path) const;
    // Whether the row is named in place.
    bool isEditable(const QModelIndex& index) const;

    // Renames the folder (the library stores the name); false for an empty
    // name or one the library refuses. The window sets it to tell the other
    // windows.
    using RenameHandler = std::function<bool(qint64 folderId, const QString& name)>;
    void setRenameHandler(RenameHandler handler) { m_renameHandler = std::move(handler); }

    // Counts are asked again (of one folder and its group, or of all).
    void invalidateCount(qint64 folderId);
    void invalidateCounts();

    // ---- dragging rows and drops -------------------------------------------------------
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    // The window answers drops (validation and carrying them out).
    using DropHandler = std::function<bool(const QMimeData* data, Qt::DropAction action, int row,
                                           const QModelIndex& parent, bool perform)>;
    void setDropHandler(DropHandler handler) { m_dropHandler = std::move(handler); }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    void setDragSource(QObject* view) { m_dragSource = view; }

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOfNode(const Node* node) const;
    Node* findNode(qint64 folderId) const;
    void buildChildren(Node* node, EntryNode* entry);
    std::unique_ptr<Node> makeNode(EntryNode* entry, Node* parent);
    // The mirror's row of a tree node under its parent (top groups skip the
    // hidden one); -1 for a hidden node.
    int mirrorRowOf(EntryNode* entry) const;
    qint64 computeCount(qint64 folderId) const;

    void onNodeAdded(EntryNode* node);
    void onNodeRemoved(EntryNode* parent, int index, qint64 folderId);
    void onNodeMoved(EntryNode* node, EntryNode* oldParent, int oldIndex);
    void onNodeChanged(EntryNode* node);

    QPointer<FoldersTree> m_tree;
    std::unique_ptr<Node> m_root;
    RenameHandler m_renameHandler;
    DropHandler m_dropHandler;
    QPointer<QObject> m_dragSource;
    mutable QHash<qint64, qint64> m_counts;
};
