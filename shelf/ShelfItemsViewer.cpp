/*
 * Carries the content area's requests to the item model and to the selection of the view over it,
 * and hands keys, menus and drags back to the content area's delegate. Adding and inserting share
 * one path: the model takes the items, then the new rows may be selected. Selection travels as row
 * numbers and is turned into items through the model. setItemsView must come before the other
 * viewer calls, which use both pointers unchecked. On the input side, a flag held during an
 * outgoing drag makes the view refuse its own items.
 */
#include "shelf/ShelfItemsViewer.h"

#include "shelf/ShelfPasteboard.h"

#include <QAbstractItemView>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <memory>

namespace {

// selectedRows() counts a row only when its every column is selected, and answers in selection
// order. Sorting makes it list order: rows clicked as 5, then 2 come back as 2, 5.
QList<int> selectedRowNumbers(const QItemSelectionModel* selection)
{
    QList<int> rows;
    for (const QModelIndex& i : selection->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

// ---- ShelfItemsViewer --------------------------------------------------------------------------

void ShelfItemsViewer::setItemsView(ShelfItemsModel* model, QAbstractItemView* view)
{
    m_itemsModel = model;
    m_itemsView = view;
}

// Dirty contents lose their rows and get their metadata marked dirty before the base class is
// told. With false the rows stay.
void ShelfItemsViewer::setContDirty(bool dirty)
{
    if (dirty) {
        m_itemsModel->clear();
        setMetaDirty(true);
    }
    ShelfContentsViewer::setContDirty(dirty);
}

void ShelfItemsViewer::doAddItems(const ShelfItemList& items)
{
    // Read before the insertion, when the row count is still the row the first new item gets: 3
    // items added to 12 select rows 12 to 14.
    const int from = m_itemsModel->rowCount();
    m_itemsModel->insertItems(items, -1);
    selectInserted(from, int(items.size()));
}

void ShelfItemsViewer::doInsertItems(const ShelfItemList& items, int position)
{
    // The model and the selection must start from the same row, so the position is clamped here
    // first: 50 in a list of 12 becomes 12. A negative position becomes 0, whereas insertItems
    // itself would take it as the end.
    const int from = std::clamp(position, 0, m_itemsModel->rowCount());
    m_itemsModel->insertItems(items, from);
    selectInserted(from, int(items.size()));
}

void ShelfItemsViewer::selectInserted(int from, int count)
{
    if (!m_selectsInserted || count <= 0)
        return;
    QList<int> rows;
    for (int i = 0; i < count; ++i)
        rows.append(from + i);
    setSelectionIndexes(rows);
}

// Positions win when there are any, and the items are then not looked at.
void ShelfItemsViewer::doRemoveItems(const ShelfItemList& items, const QList<int>& positions)
{
    if (!positions.isEmpty())
        m_itemsModel->removeRows(positions);
    else
        m_itemsModel->removeItems(items);
}

void ShelfItemsViewer::doMoveItems(const QList<int>& fromIndexes, int toPosition)
{
    // With rows 1 and 2 of A B C D E moved to 2, A D E is left and the result is A D B C E.
    m_itemsModel->moveRows(fromIndexes, toPosition);
}

void ShelfItemsViewer::doRefreshItems(const QList<const ShelfItem*>& items)
{
    m_itemsModel->refreshItems(items);
}

// A null item means that any item may have changed, so all rows are redrawn.
void ShelfItemsViewer::handleMetaChanged(const ShelfItem* item)
{
    if (item)
        m_itemsModel->refreshItems({item});
    else
        m_itemsModel->refreshAll();
}

QList<int> ShelfItemsViewer::selectionIndexes() const
{
    return selectedRowNumbers(m_itemsView->selectionModel());
}

// Replaces the selection. Rows the model doesn't have give invalid indexes and are passed over; an
// empty list clears the selection but leaves the current item and the scroll position alone.
void ShelfItemsViewer::setSelectionIndexes(const QList<int>& rows)
{
    // The range must reach the last column, or selectedRows() would not count the row when the
    // selection is read back.
    const int lastColumn = m_itemsView->model()->columnCount() - 1;
    QItemSelection selection;
    for (int row : rows) {
        const QModelIndex i = m_itemsModel->index(row, 0);
        if (i.isValid())
            selection.select(i, m_itemsModel->index(row, lastColumn));
    }
    m_itemsView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!rows.isEmpty()) {
        const QModelIndex first = m_itemsModel->index(*std::min_element(rows.begin(), rows.end()), 0);
        // NoUpdate moves the current item, where keyboard movement starts, without touching the
        // selection just made.
        m_itemsView->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        m_itemsView->scrollTo(first);
    }
}

ShelfItemList ShelfItemsViewer::getSelectedItems() const
{
    ShelfItemList items;
    for (int row : selectionIndexes())
        if (ShelfItemPtr item = m_itemsModel->itemAt(row))
            items.append(item);
    return items;
}

// Items the model doesn't hold are left out; if none remains, the selection is cleared.
void ShelfItemsViewer::setSelectedItems(const ShelfItemList& items)
{
    QList<int> rows;
    for (const ShelfItemPtr& item : items) {
        const int row = m_itemsModel->rowOf(item.get());
        if (row >= 0)
            rows.append(row);
    }
    setSelectionIndexes(rows);
}

// ---- ShelfViewerInput ------------------------------------------------------------------------

bool ShelfViewerInput::keyPress(QKeyEvent* event)
{
    // Enter on the keypad arrives with KeypadModifier, so that one is ignored. Return with Shift
    // or another modifier is not plain and goes on to the delegate.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (m_delegate)
            m_delegate->openSelectedItems();
        event->accept();
        return true;
    }
    // Delete and forward delete belong to the content area.
    if (m_delegate && m_delegate->viewerKeyPress(event)) {
        event->accept();
        return true;
    }
    return false;
}

QModelIndex ShelfViewerInput::endWithoutCurrent(const QAbstractItemView* view)
{
    const QAbstractItemModel* model = view->model();
    if (view->currentIndex().isValid() || !model)
        return {};
    const int rows = model->rowCount(view->rootIndex());
    return rows > 0 ? model->index(rows - 1, 0, view->rootIndex()) : QModelIndex();
}

void ShelfViewerInput::contextMenu(QAbstractItemView* view, const QModelIndex& index, const QPoint& globalPos)
{
    if (!index.isValid() || !m_delegate)
        return;
    QItemSelectionModel* selection = view->selectionModel();
    // A click on an item already selected keeps the whole selection, so the menu can act on
    // several items.
    if (!selection->isSelected(index)) {
        selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    // The delegate's menu is owned here and deleted on return. The rows are read only now, after
    // the selection may have changed.
    std::unique_ptr<QMenu> menu(m_delegate->contextMenuForItems(selectedRowNumbers(selection), view));
    if (menu && !menu->isEmpty())
        menu->exec(globalPos);
}

void ShelfViewerInput::runDrag(QDrag* drag, Qt::DropActions supportedActions)
{
    // exec() returns only when the drag is over, and the view receives drag events meanwhile; the
    // flag lets acceptsDrag refuse them.
    m_dragging = true;
    // Masking the actions keeps a move from being offered, so a target can't ask for the originals
    // to be taken away.
    drag->exec(supportedActions & (Qt::CopyAction | Qt::LinkAction), Qt::CopyAction);
    m_dragging = false;
    wf::ShelfPasteboard::removeObjectsOfAnyType();
}

bool ShelfViewerInput::acceptsDrag(const QMimeData* data) const
{
    // The view's own items dragged back onto it: not a drop.
    if (m_dragging || !m_delegate || !data)
        return false;
    return m_delegate->canDrop(data);
}

void ShelfViewerInput::answerDrag(QDropEvent* event) const
{
    if (acceptsDrag(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ShelfViewerInput::answerDrop(QDropEvent* event)
{
    // A drop anywhere lands where the content area decides.
    if (acceptsDrag(event->mimeData()) && m_delegate->handleFileItemsDrops(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
