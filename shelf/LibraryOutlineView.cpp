/*
 * Draws and edits the rows of a folder tree and turns its keys, menus and drags into calls on
 * other objects. The view holds no folder data: it hands a model index to its command delegate for
 * the context menu and for deletion, and leaves the rest to QTreeView. The item delegate asks the
 * model for a row's node type and book count and picks one of three drawings: separator, caption
 * or folder row. An edited name goes back to the model through setModelData. When a drag is over,
 * the view empties the shelf pasteboard.
 */
#include "shelf/LibraryOutlineView.h"

#include "shelf/LibraryOutlineModel.h"
#include "shelf/ShelfPasteboard.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRegularExpressionValidator>

#include <cmath>

// ---- LibraryOutlineView ---------------------------------------------------------------------

LibraryOutlineView::LibraryOutlineView(QWidget* parent) : QTreeView(parent)
{
    setObjectName(QStringLiteral("sideOutlineView"));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setIndentation(14);
    // sizeHint gives captions more height than other rows; with uniform heights Qt would measure
    // one row and use it for all.
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new LibraryOutlineDelegate(this));
    setAnimated(false);
    header()->setStretchLastSection(true);
}

void LibraryOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!m_commandDelegate || !index.isValid())
        return;
    if (QMenu* menu = m_commandDelegate->contextMenuForItem(index, this)) {
        // popup returns at once, so the menu has to outlive this call and deletes itself on
        // closing. contextMenuForItem must therefore return a new heap menu each time, not one it
        // keeps.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

void LibraryOutlineView::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out so that the keypad's Delete counts too; with Shift, Ctrl or
    // Alt the key goes on to QTreeView.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // While a name is being edited these keys belong to the text, and must not delete the folder.
    if (plain && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && m_commandDelegate &&
        state() != QAbstractItemView::EditingState) {
        const QModelIndex index = currentIndex();
        if (index.isValid() && m_commandDelegate->canDeleteItem(index)) {
            m_commandDelegate->deleteItem(index);
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void LibraryOutlineView::startDrag(Qt::DropActions supportedActions)
{
    // The base call runs the drag until it is dropped or cancelled, so the clearing has to stay
    // after it.
    QTreeView::startDrag(supportedActions);
    // The drag ended: its payload goes.
    wf::ShelfPasteboard::removeObjectsOfAnyType();
}

void LibraryOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    // The base class decides first whether the drop is accepted; the action set below then
    // replaces the one it settled on.
    QTreeView::dragMoveEvent(event);
    // Rows move; books and folders are copied in.
    if (event->isAccepted())
        event->setDropAction(wf::ShelfPasteboard::declares(event->mimeData(), wf::ShelfPasteboard::kNodesType)
                                 ? Qt::MoveAction
                                 : Qt::CopyAction);
}

void LibraryOutlineView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    // Just the painting is skipped; nothing here keeps the row from being expanded or collapsed.
    if (index.data(LibraryOutlineModel::FolderIdRole).toLongLong() == 1)
        return;
    QTreeView::drawBranches(painter, rect, index);
}

// ---- LibraryOutlineDelegate ---------------------------------------------------------------------

void LibraryOutlineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    const QString type = index.data(LibraryOutlineModel::NodeTypeRole).toString();
    if (type == QLatin1String("separator")) {
        m_separatorCell.paint(painter, option, index);
        return;
    }
    const bool topGroup = type == QLatin1String("topgroup");
    QStyleOptionViewItem opt(option);
    // Fills the copy with the row's text, icon and font from the model; the option passed in is
    // const.
    initStyleOption(&opt, index);
    if (topGroup) {
        // A caption: small, bold, grey and never highlighted.
        painter->save();
        QFont font = opt.font;
        font.setBold(true);
        // One and a half points under the row's font but at least 7: 10 gives 8.5, 8 gives 7. A
        // font sized in pixels reports -1 and gets 7 as well.
        font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1.5));
        painter->setFont(font);
        painter->setPen(opt.palette.color(QPalette::Disabled, QPalette::Text));
        painter->drawText(opt.rect.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, opt.text.toUpper());
        painter->restore();
        return;
    }
    const qint64 count = index.data(LibraryOutlineModel::CountRole).toLongLong();
    QString badge;
    // Neither an empty folder (0) nor an uncounted one (-1) gets a badge.
    if (count > 0)
        badge = QString::number(count);
    int badgeWidth = 0;
    QFont small = opt.font;
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1.0));
    if (!badge.isEmpty())
        badgeWidth = QFontMetrics(small).horizontalAdvance(badge) + 12;
    // The row's selection spans the badge too.
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Drawn from opt, which keeps the full width; textOpt is narrowed only afterwards.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    QStyleOptionViewItem textOpt(opt);
    // With a right edge of 199 and a badge 32 wide, the name's area ends at 163 and the pill
    // covers 165 to 196.
    textOpt.rect.setRight(opt.rect.right() - badgeWidth - 4);
    // The style lays out the icon's room and the name; the icon itself
    // comes with the soft shadow of the library's list icons.
    const QIcon icon = textOpt.icon;
    const bool withIcon = !icon.isNull() && (textOpt.features & QStyleOptionViewItem::HasDecoration);
    // Asked while textOpt still holds the real icon and already has its narrowed rectangle, so the
    // room matches the layout drawn below.
    const QRect room =
        withIcon ? style->subElementRect(QStyle::SE_ItemViewItemDecoration, &textOpt, widget) : QRect();
    if (withIcon) {
        // A clear icon of the same size keeps the name where it stands.
        QPixmap clear(textOpt.decorationSize);
        clear.fill(Qt::transparent);
        textOpt.icon = QIcon(clear);
    }
    style->drawControl(QStyle::CE_ItemViewItem, &textOpt, painter, widget);
    if (withIcon) {
        const bool selected = opt.state & QStyle::State_Selected;
        const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The pixmap is asked for at the painter's pixel ratio. At ratio 2 a 16-point icon may
        // have 32 pixels a side, yet its device-independent size stays 16, which is what the
        // centring needs.
        const QImage picture =
            icon.pixmap(textOpt.decorationSize, dpr, selected ? QIcon::Selected : QIcon::Normal).toImage();
        // Centred in its room at its own size, never stretched.
        QSizeF size = picture.deviceIndependentSize();
        size = size.boundedTo(QSizeF(room.size()));
        // Rounded down to whole units so the icon does not start between them: 15 high in a room
        // of 18 leaves 1.5 above, which becomes 1.
        const QRectF frame(room.x() + std::floor((room.width() - size.width()) / 2.0),
                           room.y() + std::floor((room.height() - size.height()) / 2.0), size.width(), size.height());
        m_iconCell.drawIcon(painter, picture, frame);
    }
    if (badge.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Sixteen high with a corner radius of 8, so the ends are half circles; the 12 added to the
    // text's width leaves 6 on either side of the number.
    const QRect pill(opt.rect.right() - badgeWidth - 2, opt.rect.center().y() - 8, badgeWidth, 16);
    const bool selected = opt.state & QStyle::State_Selected;
    QColor fill = selected ? opt.palette.color(QPalette::HighlightedText) : opt.palette.color(QPalette::Mid);
    fill.setAlpha(selected ? 90 : 110);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(pill, 8, 8);
    painter->setFont(small);
    painter->setPen(selected ? opt.palette.color(QPalette::HighlightedText) : opt.palette.color(QPalette::Text));
    painter->drawText(pill, Qt::AlignCenter, badge);
    painter->restore();
}

QSize LibraryOutlineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const bool topGroup = index.data(LibraryOutlineModel::NodeTypeRole).toString() == QLatin1String("topgroup");
    // These are minimums, so a larger font still makes the row taller. Separators fall under the
    // 22 as well.
    size.setHeight(std::max(size.height(), topGroup ? 26 : 22));
    return size;
}

QWidget* LibraryOutlineDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    if (index.data(LibraryOutlineModel::NodeTypeRole).toString() == QLatin1String("separator"))
        return m_separatorCell.createEditor(parent, option, index);
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The pattern asks for one non-blank character anywhere: a name with spaces around it passes,
    // three spaces alone do not. The line edit owns the validator.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // An empty name is not taken: Return does nothing until there is one.
        line->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral(".*\\S.*")), line));
    }
    return editor;
}

void LibraryOutlineDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // The validator holds back Return, but an editor losing focus commits as well, so a blank
        // text is caught again here and the old name stays.
        if (line->text().trimmed().isEmpty())
            return;
        model->setData(index, line->text(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}
