#pragma once
// The contents list beside a book's pages, for the content sessions of web
// books and PDF books: it shows the book's outline in the tab's tree view
// and keeps the row of the page shown selected as the page changes, without
// that selection moving the page back.
//
// The content session owns it; the tree view belongs to the tab's content
// controller and may go first (then the list shows nothing). Interface
// thread.
#include <QMetaObject>
#include <QModelIndex>
#include <QPointer>
#include <QTreeView>

#include <functional>

#include "formats/COutline.h"

class BookContentsList {
public:
    // Shows the outline's rows in the tree in place of what it showed, a
    // lone top row opened. selected() hears of each row selected but those
    // the list selects itself; opened() of each row opened. Without an
    // outline the tree is kept and nothing else changes.
    void show(QTreeView* tree, wf::COutline* toc, QObject* context, std::function<void()> selected,
              std::function<void(const QModelIndex&)> opened);
    // Told after a row was chosen with the pointer or Return (once the page
    // has been asked to move): the reader reads on in the page, which takes
    // the keys. Rows stepped through with the arrow keys keep them.
    void setChosen(std::function<void()> chosen) { m_chosen = std::move(chosen); }
    // The tree shows no rows and tells nothing more.
    void release();
    bool isShown() const { return m_tree && m_model; }
    // Opens the lone top row (after the outline has grown).
    void openLoneTopRow();

    // Selects the row of the node, or of its nearest ancestor whose row
    // shows (every parent open), and scrolls it into view.
    void showRowOf(wf::DocOutline* node);
    // After the row of item opened: the row of the node when the node lies
    // below it, as above.
    void showRowBelow(const QModelIndex& item, wf::DocOutline* node);
    // The node of the first row selected; null when none is.
    wf::DocOutline* selectedNode() const;

private:
    QModelIndex visibleRowOf(wf::DocOutline* node) const;

    QPointer<QTreeView> m_tree;
    QPointer<wf::COutlineItemModel> m_model;
    QMetaObject::Connection m_selectedConnection;
    QMetaObject::Connection m_openedConnection;
    QMetaObject::Connection m_clickedConnection;
    QMetaObject::Connection m_activatedConnection;
    std::function<void()> m_selected;
    std::function<void()> m_chosen;
    bool m_selecting = false;
};
