#pragma once
// The items a viewer of the library's content area shows, as a list model:
// the viewers bind to it (the icon grid is a QListView over it). The model
// holds the content area's items in display order; it never loads
// anything itself. Dragging items out declares "WF_FileItemsPBoardType" and
// makes them the in-app drag payload. Interface thread only.
#include <QAbstractListModel>
#include <QSet>

#include <functional>

#include "shelf/ShelfItem.h"

class ShelfItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1, TypeRole, ColorTagsRole };

    explicit ShelfItemsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // ---- the items ----------------------------------------------------------
    const ShelfItemList& items() const { return m_items; }
    ShelfItemPtr itemAt(int row) const;
    int rowOf(const ShelfItem* item) const;
    void setItems(const ShelfItemList& items);
    void clear() { setItems({}); }
    // At the end (position < 0) or from the position on.
    void insertItems(const ShelfItemList& items, int position);
    // The rows, any order; or the items themselves.
    void removeRows(QList<int> rows);
    void removeItems(const ShelfItemList& items);
    // Moves the rows (any order) to start at the target position of the
    // list left after taking them out.
    void moveRows(QList<int> rows, int target);
    // Redraws the rows of these items.
    void refreshItems(const QList<const ShelfItem*>& items);
    void refreshAll();

    // ---- dragging out -----------------------------------------------------------
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::LinkAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }

protected:
    // After the items change: the rows index is made again when next asked.
    void reindex();
    int lastColumn() const;

    ShelfItemList m_items;
    // The rows of the items, made on first use after a change (rowOf).
    mutable QHash<const ShelfItem*, int> m_rows;
    mutable bool m_rowsStale = false;
};
