#include "foundation/OutlineViews.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTreeView>

namespace wf {

namespace {

// Whether the view shows the item as a row of its own.
bool hasRow(const QTreeView* view, const QModelIndex& item)
{
    if (!view || !item.isValid() || item.model() != view->model())
        return false;
    const QModelIndex root = view->rootIndex();
    QModelIndex at = item.siblingAtColumn(0);
    for (;;) {
        const QModelIndex parent = at.parent();
        if (view->isRowHidden(at.row(), parent))
            return false;
        if (parent == root)
            return true;
        if (!parent.isValid() || !view->isExpanded(parent))
            return false;  // outside the view's root, or folded away
        at = parent;
    }
}

// The item of the first row the view shows; invalid for an empty outline.
QModelIndex firstRowItem(const QTreeView* view)
{
    const QAbstractItemModel* model = view->model();
    if (!model)
        return {};
    const QModelIndex root = view->rootIndex();
    const int count = model->rowCount(root);
    for (int row = 0; row < count; ++row) {
        if (!view->isRowHidden(row, root))
            return model->index(row, 0, root);
    }
    return {};
}

// The number of rows the view shows, counted no further than limit.
int rowCountUpTo(const QTreeView* view, int limit)
{
    int rows = 0;
    for (QModelIndex at = firstRowItem(view); at.isValid() && rows < limit; at = view->indexBelow(at))
        ++rows;
    return rows;
}

// Lays the rows out again from the model. The model has told the view of
// every change already; unlike QTreeView::reset() this keeps what the user
// expanded and what the caller hid.
void reloadData(QTreeView* view)
{
    view->doItemsLayout();
    view->viewport()->update();
}

} // namespace

namespace NSOutlineView_ZOdu {

void selectItem(QTreeView* view, const QModelIndex& item, bool scrollToVisible)
{
    if (!hasRow(view, item) || !view->selectionModel())
        return;
    const QModelIndex rowItem = item.siblingAtColumn(0);
    // A view scrolls to its new current row by itself; only when asked here.
    const bool autoScroll = view->hasAutoScroll();
    view->setAutoScroll(false);
    view->selectionModel()->setCurrentIndex(rowItem, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    view->setAutoScroll(autoScroll);
    if (scrollToVisible)
        view->scrollTo(rowItem, QAbstractItemView::EnsureVisible);
}

void selectItem(QTreeView* view, const QModelIndex& item)
{
    selectItem(view, item, false);
}

QModelIndex selectedItem(const QTreeView* view)
{
    if (!view || !view->selectionModel())
        return {};
    const QItemSelectionModel* selection = view->selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row(), current.parent()))
        return current.siblingAtColumn(0);
    const QModelIndexList rows = selection->selectedRows(0);
    return rows.isEmpty() ? QModelIndex() : rows.first();
}

void removeItemAnimated(QTreeView* view, int index, const QModelIndex& parent)
{
    Q_UNUSED(parent);
    if (!view)
        return;
    if (index < 0)
        reloadData(view);
    view->clearSelection();
}

void insertItemAnimated(QTreeView* view, int index, const QModelIndex& parent)
{
    if (!view || !view->model())
        return;
    const QModelIndex child = index >= 0 ? view->model()->index(index, 0, parent) : QModelIndex();
    // The rows the outline had before the insertion: the new child's own
    // row is counted already.
    const int rowsBefore = child.isValid() ? rowCountUpTo(view, 3) - (hasRow(view, child) ? 1 : 0) : 0;
    if (child.isValid() && rowsBefore > 1) {
        selectItem(view, child, true);
        return;
    }
    reloadData(view);
    const QModelIndex first = firstRowItem(view);
    if (first.isValid())
        view->expand(first);
}

void scrollItemToTop(QTreeView* view, const QModelIndex& item)
{
    if (!hasRow(view, item))
        return;
    view->scrollTo(item.siblingAtColumn(0), QAbstractItemView::PositionAtTop);
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->minimum());
}

} // namespace NSOutlineView_ZOdu

namespace NSScrollView_ZOdu {

// Every scroll area here runs top-down: the top is always the vertical
// scroll bar's minimum and the bottom its maximum, whatever way up the
// document is drawn.
void scrollToTop(QAbstractScrollArea* scrollView)
{
    if (!scrollView)
        return;
    scrollView->horizontalScrollBar()->setValue(scrollView->horizontalScrollBar()->minimum());
    scrollView->verticalScrollBar()->setValue(scrollView->verticalScrollBar()->minimum());
}

void scrollToBottom(QAbstractScrollArea* scrollView)
{
    if (!scrollView)
        return;
    scrollView->horizontalScrollBar()->setValue(scrollView->horizontalScrollBar()->minimum());
    scrollView->verticalScrollBar()->setValue(scrollView->verticalScrollBar()->maximum());
}

} // namespace NSScrollView_ZOdu

namespace NSTreeNode_ZOdu {

bool containsDescendant(const QModelIndex& self, const QModelIndex& node)
{
    if (!self.isValid() || !node.isValid() || self.model() != node.model())
        return false;
    const QModelIndex target = self.siblingAtColumn(0);
    for (QModelIndex at = node.siblingAtColumn(0); at.isValid(); at = at.parent()) {
        if (at == target)
            return true;
    }
    return false;
}

} // namespace NSTreeNode_ZOdu

} // namespace wf
