#pragma once
// The sidebar lists of a book tab (annotations, search results, bookmarks)
// and the library's side bar: an outline view that hands its commands (the
// menu of a right click, the Delete key) to a command delegate, the
// document that owns the list. CSearchOutlineView is the search-results
// list. Interface thread.
#include <QPersistentModelIndex>
#include <QTreeView>

class IOutlineCommandDelegate;
class QMenu;

class COutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit COutlineView(QWidget* parent = nullptr);

    IOutlineCommandDelegate* commandDelegate() const { return _commandDelegate; }
    void setCommandDelegate(IOutlineCommandDelegate* delegate) { _commandDelegate = delegate; }
    // Whether a right click leaves the selection as it is (the clicked row
    // is ringed instead); a subclass that answers false selects the row.
    virtual bool preserveSelected() const { return true; }
    // Whether the view takes the Delete key.
    virtual bool keyActive() const { return true; }
    // The row whose menu is open; invalid when none.
    QModelIndex rightSelectedItem() const { return _rightSelectedItem; }

    // The menu a right click at pos (viewport coordinates) opens, with the
    // modifiers held; null for none. The caller owns it.
    QMenu* menuForEvent(const QPoint& pos, Qt::KeyboardModifiers modifiers);
    // The menu closed: the ring goes.
    void menuDidClose();

    // Emits modelSet: lists that follow this one's rows (the page pictures
    // of its items) learn of a new model, as each new search brings one.
    void setModel(QAbstractItemModel* model) override;

signals:
    void modelSet();

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    IOutlineCommandDelegate* _commandDelegate = nullptr;
    QPersistentModelIndex _rightSelectedItem;
};

// The search results: the group row on white, hit rows drawn by
// CSearchTextCell, no tool tips (the row shows the text around the hit).
class CSearchOutlineView : public COutlineView {
    Q_OBJECT
public:
    explicit CSearchOutlineView(QWidget* parent = nullptr);

protected:
    bool viewportEvent(QEvent* e) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
