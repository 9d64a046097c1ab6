#include "reader/BookContentsList.h"

#include <QGuiApplication>
#include <QItemSelectionModel>

using namespace wf;

void BookContentsList::show(QTreeView* tree, COutline* toc, QObject* context, std::function<void()> selected,
                            std::function<void(const QModelIndex&)> opened)
{
    m_tree = tree;
    if (!m_tree || !toc)
        return;
    delete m_model;
    m_model = new COutlineItemModel(toc, {QStringLiteral("label")}, COutline::ListKind::Contents, m_tree);
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    openLoneTopRow();
    m_selected = std::move(selected);
    // A row chosen with the mouse is followed once the click ends, so that a
    // click on the row already selected (the chapter being read) leads to
    // its start too; rows chosen with the keys are followed at once.
    m_selectedConnection = QObject::connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged,
                                            context, [this] {
                                                if (!m_selecting && !(QGuiApplication::mouseButtons() & Qt::LeftButton) &&
                                                    m_selected)
                                                    m_selected();
                                            });
    QObject::disconnect(m_clickedConnection);
    m_clickedConnection = QObject::connect(m_tree, &QTreeView::clicked, context, [this] {
        if (m_selecting)
            return;
        if (m_selected)
            m_selected();
        if (m_chosen)
            m_chosen();
    });
    // Return on a row: to it again (it may be the one selected already), and
    // on in the page. A double click has led there with its first click.
    QObject::disconnect(m_activatedConnection);
    m_activatedConnection = QObject::connect(m_tree, &QTreeView::activated, context, [this] {
        if (m_selecting || (QGuiApplication::mouseButtons() != Qt::NoButton))
            return;
        if (m_selected)
            m_selected();
        if (m_chosen)
            m_chosen();
    });
    QObject::disconnect(m_openedConnection);
    m_openedConnection = QObject::connect(m_tree, &QTreeView::expanded, context, std::move(opened));
}

void BookContentsList::release()
{
    // The list's rows point into the outline's tree.
    if (m_tree) {
        QObject::disconnect(m_selectedConnection);
        QObject::disconnect(m_clickedConnection);
        QObject::disconnect(m_activatedConnection);
        m_tree->setModel(nullptr);
    }
    delete m_model;
}

void BookContentsList::openLoneTopRow()
{
    if (m_tree && m_model && m_model->rowCount() == 1)
        m_tree->expand(m_model->index(0, 0));
}

QModelIndex BookContentsList::visibleRowOf(DocOutline* node) const
{
    for (; node; node = node->parent()) {
        const QModelIndex index = m_model->indexOfNode(node);
        bool visible = index.isValid();
        for (QModelIndex p = index.parent(); visible && p.isValid(); p = p.parent())
            visible = m_tree->isExpanded(p);
        if (visible)
            return index;
    }
    return QModelIndex();
}

void BookContentsList::showRowOf(DocOutline* node)
{
    if (!isShown())
        return;
    const QModelIndex index = visibleRowOf(node);
    // Selecting the row must not move the page.
    if (!index.isValid()) {
        // A page before every entry: no entry is the reader's.
        if (!node) {
            m_selecting = true;
            m_tree->selectionModel()->clearSelection();
            m_selecting = false;
        }
        return;
    }
    m_selecting = true;
    m_tree->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    m_tree->scrollTo(index);
    m_selecting = false;
}

void BookContentsList::showRowBelow(const QModelIndex& item, DocOutline* node)
{
    DocOutline* opened = COutlineItemModel::nodeOf(item);
    if (!opened)
        return;
    bool below = false;
    for (DocOutline* p = node ? node->parent() : nullptr; p && !below; p = p->parent())
        below = p == opened;
    if (below)
        showRowOf(node);
}

DocOutline* BookContentsList::selectedNode() const
{
    if (!isShown())
        return nullptr;
    const QModelIndexList rows = m_tree->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : COutlineItemModel::nodeOf(rows.first());
}
