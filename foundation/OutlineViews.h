#pragma once
// Small helpers for outline (tree) views, scroll areas and tree nodes that
// the contents outline, the side bar and the preference lists share:
// selecting a row, telling the view about an inserted or removed row, and
// scrolling a row or the whole document to the top or the bottom.
//
// An item is the QModelIndex of its row (any column names the row; the
// answers are always column 0). An item "has a row" when the view shows it:
// it lies below the view's root, every ancestor is expanded and no row on
// the way is hidden. Main thread only; a null view does nothing.
#include <QModelIndex>

class QAbstractScrollArea;
class QTreeView;

namespace wf {

namespace NSOutlineView_ZOdu {

// Makes the item's row the only selected row (and the current one) and,
// when asked, scrolls it into view. Nothing for an item without a row.
void selectItem(QTreeView* view, const QModelIndex& item, bool scrollToVisible);
void selectItem(QTreeView* view, const QModelIndex& item);
// The item of the selected row (the current one when several are); invalid
// when nothing is selected.
QModelIndex selectedItem(const QTreeView* view);

// Call these after the model has removed or inserted the child at index of
// parent. A Qt view learns of the row itself from the model's signals and
// does not animate rows, so what remains here is what follows the change.
//
// index >= 0: the row is gone. index < 0: the whole outline is laid out
// again. Either way nothing is selected afterwards.
void removeItemAnimated(QTreeView* view, int index, const QModelIndex& parent);
// index >= 0 while the outline had more than one row before the insertion:
// the new child is selected and scrolled into view. Otherwise (an empty or
// one-row outline, or index < 0) the outline is laid out again and the item
// of row 0 is expanded.
void insertItemAnimated(QTreeView* view, int index, const QModelIndex& parent);
// Scrolls so that the item's row is the top row (and the view is scrolled
// fully left). Nothing for an item without a row.
void scrollItemToTop(QTreeView* view, const QModelIndex& item);

} // namespace NSOutlineView_ZOdu

namespace NSScrollView_ZOdu {

// The document's top-left, and its bottom-left, in view.
void scrollToTop(QAbstractScrollArea* scrollView);
void scrollToBottom(QAbstractScrollArea* scrollView);

} // namespace NSScrollView_ZOdu

namespace NSTreeNode_ZOdu {

// True when node is self or lies below it (following parents); false for an
// invalid node or self, and for a node of another model.
bool containsDescendant(const QModelIndex& self, const QModelIndex& node);

} // namespace NSTreeNode_ZOdu

} // namespace wf
