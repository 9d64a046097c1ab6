#pragma once
// What the icon grid and the list have in common: both are item views over
// a ShelfItemsModel, so the content area's items, insertions, removals and
// selection go to the model and its selection the same way; and both hand
// Return, the context menu and drops to the content area alike.
//
// Interface thread only.
#include "shelf/ShelfContentsViewer.h"
#include "shelf/ShelfItemsModel.h"

class QAbstractItemView;
class QDrag;
class QDropEvent;
class QModelIndex;
class QPoint;

// A viewer whose view is an item view over a ShelfItemsModel (the model's
// rows are the content area's items, in order).
class ShelfItemsViewer : public ShelfContentsViewer {
    Q_OBJECT
public:
    using ShelfContentsViewer::ShelfContentsViewer;

    // ShelfContentsViewer
    ShelfItemList items() const override { return m_itemsModel->items(); }
    void setContDirty(bool dirty) override;
    int getBatchItemsCount() const override { return 10; }
    void doAddItems(const ShelfItemList& items) override;
    void doInsertItems(const ShelfItemList& items, int position) override;
    void doRemoveItems(const ShelfItemList& items, const QList<int>& positions) override;
    void doMoveItems(const QList<int>& fromIndexes, int toPosition) override;
    void doRefreshItems(const QList<const ShelfItem*>& items) override;
    void setSelectsInsertedItems(bool selects) override { m_selectsInserted = selects; }
    ShelfItemList getSelectedItems() const override;
    void setSelectedItems(const ShelfItemList& items) override;
    // Whole rows, in order.
    QList<int> selectionIndexes() const override;
    void setSelectionIndexes(const QList<int>& rows) override;
    void handleMetaChanged(const ShelfItem* item) override;

protected:
    // The subclass's model and the view over it, set once they are made.
    void setItemsView(ShelfItemsModel* model, QAbstractItemView* view);

private:
    void selectInserted(int from, int count);

    ShelfItemsModel* m_itemsModel = nullptr;
    QAbstractItemView* m_itemsView = nullptr;
    bool m_selectsInserted = false;
};

// The input the grid and the list hand to the content area: Return, the
// context menu, and drags out and in. Items are never reordered by
// dragging them within the view. Each view keeps one.
class ShelfViewerInput {
public:
    void setDelegate(ShelfViewContentsViewDelegate* delegate) { m_delegate = delegate; }
    ShelfViewContentsViewDelegate* delegate() const { return m_delegate; }

    // Return opens the selected items; the content area's keys (Delete,
    // forward delete) go to it. True: the key was taken.
    bool keyPress(QKeyEvent* event);
    // The menu of the selection; an item that is not selected becomes the
    // only selection first. Nothing off the items.
    void contextMenu(QAbstractItemView* view, const QModelIndex& index, const QPoint& globalPos);
    // Where End goes with no current item: the view's last row (the views'
    // own move from no current item is to the first row, whatever the
    // key). Invalid when there is a current item or no row.
    static QModelIndex endWithoutCurrent(const QAbstractItemView* view);
    // Runs the drag of the selected items; when it ends, wherever it went,
    // its payload goes.
    void runDrag(QDrag* drag, Qt::DropActions supportedActions);
    // Answers a drag entering or moving over the view, and a drop on it.
    void answerDrag(QDropEvent* event) const;
    void answerDrop(QDropEvent* event);

private:
    bool acceptsDrag(const QMimeData* data) const;

    ShelfViewContentsViewDelegate* m_delegate = nullptr;
    bool m_dragging = false;
};
