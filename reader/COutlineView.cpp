/*
 * A tree view that leaves its context menus and deletions to a command delegate, and a variant of
 * it set up for search results. A right click runs from contextMenuEvent to menuForEvent, which
 * picks the row, remembers it in _rightSelectedItem and asks the delegate for a menu. While that
 * row is remembered, drawRow can ring it; menuDidClose forgets it when the menu hides.
 */
#include "reader/COutlineView.h"

#include "app/IOutlineCommandDelegate.h"
#include "reader/CSearchTextCell.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace {

// Delete (Backspace) and Forward Delete, as the key codes of
// foundation/EventUtils.h name them.
bool isDeleteKey(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete;
}

} // namespace

COutlineView::COutlineView(QWidget* parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
}

// Returns null when no menu is to open. A row that cannot be selected counts as empty space, for
// which the delegate gets an empty list; with Shift held there, it also gets null in place of the
// view.
QMenu* COutlineView::menuForEvent(const QPoint& pos, Qt::KeyboardModifiers modifiers)
{
    if (!_commandDelegate)
        return nullptr;
    const bool hasRows = model() && model()->rowCount() > 0;
    if (_commandDelegate->shouldShowHiddenMenu(this)) {
        // A hidden menu: only with Ctrl held, and only on an empty list.
        if (!(modifiers & Qt::ControlModifier) || hasRows)
            return nullptr;
    }
    const QModelIndex item = indexAt(pos);
    if (item.isValid() && (item.flags() & Qt::ItemIsSelectable)) {
        // Column 0 stands for the whole row, whichever column was clicked; drawRow compares in the
        // same way.
        const QModelIndex row = item.siblingAtColumn(0);
        // A click on an unselected row selects it alone, while one inside a larger selection
        // leaves that as it is. Either way the delegate is handed just the clicked row.
        if (!preserveSelected()) {
            if (!selectionModel()->isRowSelected(row.row(), row.parent()))
                selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            if (!selectionModel()->hasSelection())
                return nullptr;
        }
        _rightSelectedItem = row;
        viewport()->update(visualRect(row));
        QMenu* menu = _commandDelegate->contextMenuForItems({row}, this);
        if (menu)
            connect(menu, &QMenu::aboutToHide, this, [this] { menuDidClose(); });
        return menu;
    }
    return _commandDelegate->contextMenuForItems({}, modifiers & Qt::ShiftModifier ? nullptr : this);
}

void COutlineView::menuDidClose()
{
    // Copied before the member is cleared, as the repaint still needs the row. If the row was
    // removed while the menu was open, the index is invalid and nothing is repainted.
    const QModelIndex row = _rightSelectedItem;
    _rightSelectedItem = QPersistentModelIndex();
    if (row.isValid())
        viewport()->update(visualRect(row));
}

void COutlineView::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = menuForEvent(viewport()->mapFrom(this, e->pos()), e->modifiers());
    if (!menu)
        return;
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void COutlineView::keyPressEvent(QKeyEvent* e)
{
    // The keypad modifier is masked out so that the keypad's Delete works too. With any other
    // modifier, as in Ctrl+Backspace, the key goes to the tree view.
    if (keyActive() && isDeleteKey(e) && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (_commandDelegate)
            _commandDelegate->deleteItem(currentIndex(), this);
        return;
    }
    QTreeView::keyPressEvent(e);
}

void COutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row is painted first so that the ring lies on top of it.
    QTreeView::drawRow(painter, option, index);
    if (!preserveSelected() || !_rightSelectedItem.isValid() || index.siblingAtColumn(0) != _rightSelectedItem)
        return;
    // The row whose menu is open is ringed, the selection left alone.
    const QRectF ring = QRectF(option.rect).adjusted(3, 2, -3, -2);
    const bool selected = selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // White on a selected row, where a ring in the highlight colour would not stand out from the
    // selection.
    painter->setPen(QPen(selected ? QColor(Qt::white) : palette().color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(ring, 6, 6);
    painter->restore();
}

CSearchOutlineView::CSearchOutlineView(QWidget* parent) : COutlineView(parent)
{
    setItemDelegate(new CSearchTextCell(this));
    // Rows may differ in height, so each must be measured for itself.
    setUniformRowHeights(false);
    // The hits hang under the one group row: little room goes to indenting.
    setIndentation(8);
    setProperty("resultRowHeight", 72.0);
}

bool CSearchOutlineView::viewportEvent(QEvent* e)
{
    // Reporting the event as handled keeps the items' tool tips from showing.
    if (e->type() == QEvent::ToolTip)
        return true;
    return COutlineView::viewportEvent(e);
}

void CSearchOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    // The results' header row stands white in a light palette; a dark one
    // keeps its own ground, which the header's text is made to read on.
    if (index.row() == 0 && !index.parent().isValid() && palette().color(QPalette::Base).lightness() >= 128)
        painter->fillRect(option.rect, Qt::white);
    COutlineView::drawRow(painter, option, index);
}

void COutlineView::setModel(QAbstractItemModel* model)
{
    // The model is in place before the signal, so listeners already see the new one.
    QTreeView::setModel(model);
    emit modelSet();
}
