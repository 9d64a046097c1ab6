#pragma once
// What a sidebar list asks of the document that owns it: the menu to open
// on a right click, and what the Delete key does. The lists live above the
// document (reader/), the document implements this.
#include <QModelIndexList>

class QMenu;
class QWidget;

class IOutlineCommandDelegate {
public:
    virtual ~IOutlineCommandDelegate() = default;
    // The menu for the rows (empty: a click on no row) of the list; null
    // for none. The caller owns the menu.
    virtual QMenu* contextMenuForItems(const QModelIndexList& items, QWidget* outlineView) { return nullptr; }
    // Whether the list's menu is a hidden one: offered only with Ctrl held,
    // and only while the list is empty.
    virtual bool shouldShowHiddenMenu(QWidget* outlineView) { return false; }
    virtual void deleteItem(const QModelIndex& item, QWidget* outlineView) {}
    // Whether Delete may remove the item.
    virtual bool validateCommandItem(QWidget* outlineView, const QModelIndex& item) { return false; }
};
