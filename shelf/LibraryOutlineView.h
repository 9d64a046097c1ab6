#pragma once
// The side bar of the library window: an outline of the library's folders,
// collections and groups. Top groups are caption rows that cannot be
// selected; folders show their icon (a collection with a colour tag shows
// its colour), their name and the number of their books. Names are edited
// in place; the Delete key and the context menu go to the command
// delegate, the library window. Interface thread only.
#include <QStyledItemDelegate>
#include <QTreeView>

#include "shelf/ShelfCells.h"

class QMenu;

class LibraryOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit LibraryOutlineView(QWidget* parent = nullptr);

    // What the library window answers for the outline.
    class CommandDelegate {
    public:
        virtual ~CommandDelegate() = default;
        virtual QMenu* contextMenuForItem(const QModelIndex& index, QWidget* parent) = 0;
        virtual void deleteItem(const QModelIndex& index) = 0;
        virtual bool canDeleteItem(const QModelIndex& index) const = 0;
    };
    void setCommandDelegate(CommandDelegate* delegate) { m_commandDelegate = delegate; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    // The library's own top group shows no disclosure triangle.
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    CommandDelegate* m_commandDelegate = nullptr;
};

// Draws a row of the side bar and edits its name: a line that takes no
// empty name. A separator row (node type "separator") is drawn by the
// separator cell and never edited.
class LibraryOutlineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    SeparatorCell m_separatorCell;
    // Draws the folders' icons with their shadow.
    ImageAndTextCell m_iconCell;
};
