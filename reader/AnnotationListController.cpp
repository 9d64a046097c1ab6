/*
 * Keeps the list of a book's annotations in step with the document view and carries out the
 * commands given in the list. setupAnnotationSource() builds a tree from the host's generator,
 * puts a model over it into the tree view and subscribes to the document view's notifications.
 * Later changes alter the tree between beginTreeChange() and endTreeChange(), after which
 * refreshRows() makes the rows again. Clicks and menu choices travel the other way, to the host or
 * the book document. The flags m_refreshing and m_followingView keep changes made by this code
 * from being taken for the reader's own.
 */
#include "reader/AnnotationListController.h"

#include "annotations/AnnotationOutline.h"
#include "annotations/CPDFAnnotation.h"
#include "app/IRealView.h"
#include "app/WrenfieldDoc.h"
#include "formats/DocOutline.h"
#include "foundation/OutlineViews.h"
#include "platform/Notify.h"
#include "reader/CAnnotationOutlineView.h"
#include "reader/NotesPrinting.h"

#include <QAction>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QScrollBar>

using wf::COutline;
using wf::COutlineItemModel;
using wf::DocOutline;
using wf::ZOduAnnotation;

namespace {

// Null for a null node and for one without an annotation, such as a page's group row; callers tell
// the two kinds of row apart by this result.
std::shared_ptr<ZOduAnnotation> annotationOf(const DocOutline* node)
{
    return node ? std::dynamic_pointer_cast<ZOduAnnotation>(node->annotation()) : nullptr;
}

std::shared_ptr<ZOduAnnotation> annotationOfInfo(const QVariantMap& info)
{
    // A missing key, or a value of another type, gives a null pointer, which the caller checks
    // for.
    return info.value(QStringLiteral("annotation")).value<std::shared_ptr<ZOduAnnotation>>();
}

// Whether the node still hangs in the tree under root.
bool isInTree(const DocOutline* node, const DocOutline* root)
{
    // Nodes are compared by address, and root counts as being in its own tree. A climb that runs
    // out of parents means the node was taken out.
    for (const DocOutline* n = node; n; n = n->parent())
        if (n == root)
            return true;
    return false;
}

// Rows whose text is the text under their annotation are labelled when
// first shown (their generator left them without text): only the rows on
// screen wait for their page's text.
class AnnotationItemModel : public COutlineItemModel {
public:
    using Labeller = std::function<QString(const ZOduAnnotation&)>;
    AnnotationItemModel(COutline* source, Labeller labeller, QObject* parent)
        : COutlineItemModel(source, {QString()}, COutline::ListKind::Annotation, parent), m_labeller(std::move(labeller))
    {
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            DocOutline* node = nodeOf(index);
            // A null label means "not made yet", while an empty one counts as made; isEmpty() here
            // would ask again for a row that has no text at each repaint.
            if (node && node->label().isNull())
                if (const auto annotation = annotationOf(node)) {
                    QString label = m_labeller(*annotation);
                    if (label.isNull())
                        label.reserve(1);  // empty, and no longer to be made
                    // The label is stored in the node although data() is const, so that the
                    // labeller need not run again for this row.
                    node->setLabel(label);
                }
        }
        return COutlineItemModel::data(index, role);
    }

private:
    Labeller m_labeller;
};

// A new source, or the source rebuilt, from the reader's generator of the list.
std::shared_ptr<wf::ZOduTOCGenerator> listGenerator(wf::IOutlineDocument* document, QObject* docView)
{
    auto generator = document ? document->getAnnotationGenerator() : nullptr;
    if (!generator)
        return nullptr;
    // The labels this generator puts off are the null ones that AnnotationItemModel::data() fills
    // in. A generator of another type is used as it is.
    if (auto* labels = dynamic_cast<wf::AnnotationListGenerator*>(generator.get()))
        labels->setDeferTipLabels(true);
    generator->setDocView(docView);
    return generator;
}

} // namespace

// The host is not owned. With a null one setupAnnotationSource() builds nothing.
AnnotationListController::AnnotationListController(IAnnotationListHost* host, QObject* parent)
    : QObject(parent), m_host(host)
{
}

AnnotationListController::~AnnotationListController()
{
    wf::Notify::removeObserver(this);
    // The model calls back into this object through rowLabel(), so it must not stay behind in a
    // view that outlives the controller.
    releaseSource();
}

void AnnotationListController::setupAnnotationSource(QWidget* treeView)
{
    // A second call only rebuilds the rows; running the steps below again would connect the view's
    // signals twice.
    if (m_source) {
        reloadAnnotationSource();
        return;
    }
    // A widget of another class gives null here, and the list is then not set up at all.
    auto* view = qobject_cast<CAnnotationOutlineView*>(treeView);
    if (!view || !m_host)
        return;
    auto generator = listGenerator(m_host->annotationOutlineDocument(), m_host->annotationDocView());
    if (!generator)
        return;
    m_source = std::make_unique<COutline>(generator, tr("Annotations"), false, wf::AnnotationFilter::All);
    m_source->setName(QStringLiteral("Annotation outline"));
    m_source->getRootOutline()->setPageIndex(0);
    m_source->setDelegate(this);
    m_view = view;
    m_view->clearHeights();
    auto* model = new AnnotationItemModel(
        m_source.get(), [this](const ZOduAnnotation& annotation) { return rowLabel(annotation); }, view);
    // The model must not keep the view alive or call into a deleted one: once the view is gone,
    // heights come out as 0.0.
    QPointer<CAnnotationOutlineView> weakView = view;
    model->setHeightForItem([weakView](const DocOutline* item) { return weakView ? weakView->heightForItem(item) : 0.0; });
    QAbstractItemModel* old = view->model();
    view->setModel(model);
    // setModel() does not delete the model it replaces. The old one is removed only if the view is
    // its parent, as another parent may still need it.
    if (old && old->parent() == view)
        old->deleteLater();
    m_model = model;
    view->setCommandDelegate(this);
    // setModel() gives the view a new selection model, so this connection has to come after it.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AnnotationListController::onSelectionChanged);
    connect(view, &QTreeView::doubleClicked, this, &AnnotationListController::doubleClickAnnotation);
    // Closed groups are remembered by page number and not by node or index, since a rebuild
    // replaces both. While m_refreshing is set the signals come from refreshRows() and say nothing
    // about what the reader wants.
    connect(view, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (DocOutline* node = COutlineItemModel::nodeOf(index); node && !m_refreshing)
            m_collapsedPages.insert(node->pageIndex());
    });
    connect(view, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (DocOutline* node = COutlineItemModel::nodeOf(index); node && !m_refreshing)
            m_collapsedPages.remove(node->pageIndex());
    });
    refreshRows(nullptr, false);
    observeView();
}

void AnnotationListController::observeView()
{
    // Dropping the earlier subscriptions first lets this run again, for instance for another
    // document view, without handling a notification twice.
    wf::Notify::removeObserver(this);
    m_observed = m_host ? m_host->annotationDocView() : nullptr;
    if (!m_observed)
        return;
    // The callbacks hold a guarded pointer, so one that still runs after the controller is gone
    // does nothing.
    QPointer<AnnotationListController> self(this);
    for (const QString& name : {kCBookViewDidAddAnnotationNotification, kCBookViewDidRemoveAnnotationNotification})
        wf::Notify::observe(this, name, m_observed, [self](const wf::Notification& n) {
            if (self)
                self->_handlePageContentChangedNotification(n.name, n.userInfo);
        });
    wf::Notify::observe(this, kCBookViewActiveAnnotationDidChangeNotification, m_observed,
                        [self](const wf::Notification&) {
                            if (self)
                                self->handleDidChangeActiveAnnotation();
                        });
}

void AnnotationListController::reloadAnnotationSource()
{
    if (!m_source || !m_host)
        return;
    // The annotation is remembered, not its node, because the rebuild below throws the nodes away.
    // With several rows selected only the first one that has an annotation is kept.
    std::shared_ptr<ZOduAnnotation> selected;
    if (m_view)
        for (const QModelIndex& index : m_view->selectionModel()->selectedRows())
            if ((selected = annotationOf(COutlineItemModel::nodeOf(index))))
                break;
    if (m_view)
        m_view->clearHeights();
    // Without a generator the old tree stays as it is and only the rows are made again.
    if (auto generator = listGenerator(m_host->annotationOutlineDocument(), m_host->annotationDocView())) {
        m_source->beginTreeChange();
        m_source->getRootOutline()->removeAllChildren();
        m_source->loadWithGenerator(generator, false);
        m_source->endTreeChange();
    }
    DocOutline* root = m_source->getRootOutline().get();
    // The annotation is looked up among the new nodes. If the rebuilt list no longer holds it, for
    // example after a filter change, no row is selected.
    refreshRows(selected && root ? root->findItemByAnnotation(selected.get()) : nullptr, false);
}

void AnnotationListController::releaseSource()
{
    // The order matters: first no more notifications or signals, then the model leaves the view,
    // then it is deleted, and the source it reads from goes last.
    wf::Notify::removeObserver(this);
    if (m_view) {
        // A list set up again (the book read again) is followed once.
        disconnect(m_view, nullptr, this, nullptr);
        // A view that has been given another model in the meantime keeps that model and its
        // command delegate.
        if (m_model && m_view->model() == m_model) {
            m_view->setCommandDelegate(nullptr);
            m_view->setModel(nullptr);
        }
    }
    if (m_model)
        delete m_model.data();
    m_source.reset();
}

QString AnnotationListController::rowLabel(const ZOduAnnotation& annotation)
{
    const bool pdf = m_host && m_host->isPDFAnnotationList();
    const bool link = annotation.annoteMode() == wf::kLinkAnnotation;
    // The title is asked of the host only for links; other annotations pass an empty string. Both
    // the late labelling in the model and updateOutlineForAnnotation() come through here, so a row
    // reads the same either way.
    return wf::annotationOutlineLabel(annotation, pdf, link && m_host ? m_host->annotationLinkTitle(annotation) : QString());
}

qint64 AnnotationListController::filters() const
{
    // Before the source exists the answer is "everything", the same value the source starts with.
    return m_source ? m_source->getFilters() : wf::AnnotationFilter::All;
}

// ---- keeping the rows in step ---------------------------------------------------------------------------------

DocOutline* AnnotationListController::_addAnnotationToOutline(const std::shared_ptr<ZOduAnnotation>& annotation)
{
    // Changes the tree only: callers put beginTreeChange() and endTreeChange() around the call and
    // refresh the rows afterwards. Returns null if there is no tree or no annotation; otherwise
    // the returned node is owned by the tree.
    DocOutline* root = m_source ? m_source->getRootOutline().get() : nullptr;
    if (!root || !annotation)
        return nullptr;
    const qint64 page = annotation->pageIndex();
    DocOutline* group = root->findNearItemByPageIndex(quint64(page));
    // A group found for another page is taken as the one that follows, and the new group is
    // inserted at its index. If none is found, the new group goes at the end.
    if (!group || group->pageIndex() != page) {
        auto made = DocOutline::initWithName(QStringLiteral("%1 %2").arg(wf::annotationPageWord(), getPageLabelAtIndex(page)));
        made->setPageIndex(page);
        if (group)
            root->insertChild(made, group->index());
        else
            root->appendChild(made);
        // The tree now shares ownership of the group, so the plain pointer stays valid after
        // "made" goes out of scope.
        group = made.get();
    }
    auto item = DocOutline::initWithName(rowLabel(*annotation));
    item->setPageIndex(page);
    item->setAnnotation(annotation);
    // Before the first row that stands after it on the page. The rows are
    // in the page's order: a list built in that order appends after one
    // look at its last row, and halving finds the place of a row put back
    // (Undo of a large deletion puts back many rows at once) without asking
    // of every row.
    qsizetype row = group->children().size();
    const qint64 place = m_host ? m_host->annotationPlaceOnPage(*annotation) : -1;
    // Uses m_host without a check: it is called only when place is 0 or more, which takes a host.
    // A row without an annotation counts as -1 and so never stands after the new one.
    const auto placeOfRow = [this, group](qsizetype at) {
        const std::shared_ptr<ZOduAnnotation> other = annotationOf(group->childAtIndex(at));
        return other ? m_host->annotationPlaceOnPage(*other) : qint64(-1);
    };
    // An unknown place (-1), an empty group, or a last row that does not stand after the new one
    // all leave row at the end, so the item is appended.
    if (place >= 0 && row > 0 && placeOfRow(row - 1) > place) {
        qsizetype low = 0;
        // Rows before low stand at or before the new place, rows from row onwards stand after it.
        // With places 10, 20, 30, 40 and a new 25, mid 2 (30) sets row to 2, mid 1 (20) sets low
        // to 2, and the item goes in at 2. An equal place puts the new item after the existing
        // one.
        while (low < row) {
            const qsizetype mid = low + (row - low) / 2;
            if (placeOfRow(mid) > place)
                row = mid;
            else
                low = mid + 1;
        }
    }
    group->insertChild(item, row);
    return item.get();
}

void AnnotationListController::_handlePageContentChangedNotification(const QString& name, const QVariantMap& info)
{
    const std::shared_ptr<ZOduAnnotation> annotation = annotationOfInfo(info);
    DocOutline* root = m_source ? m_source->getRootOutline().get() : nullptr;
    if (!annotation || !root)
        return;
    if (name == kCBookViewDidRemoveAnnotationNotification) {
        DocOutline* item = root->findItemByAnnotation(annotation.get());
        if (!item)
            return;
        m_source->beginTreeChange();
        item->removeFromParentRecursively();
        m_source->endTreeChange();
        refreshRows();
        return;
    }
    // An annotation that already has a row is left alone, so a repeated notification makes no
    // second row.
    if (root->findItemByAnnotation(annotation.get()))
        return;
    // A kind the reader has filtered out gets no row now; a later rebuild with other filters can
    // bring it in.
    if (!wf::isListedByFilters(*annotation, filters(), m_host && m_host->isPDFAnnotationList()))
        return;
    m_source->beginTreeChange();
    DocOutline* item = _addAnnotationToOutline(annotation);
    m_source->endTreeChange();
    refreshRows(item, false);
}

void AnnotationListController::updateOutlineForAnnotation(const ZOduAnnotation* annotation)
{
    DocOutline* root = m_source ? m_source->getRootOutline().get() : nullptr;
    if (!annotation || !root)
        return;
    DocOutline* item = root->findItemByAnnotation(annotation);
    if (!item)
        return;
    // The caller passes a plain pointer. The shared one is taken from the node before the row is
    // removed, as the new row needs it and it keeps the annotation alive in between.
    const std::shared_ptr<ZOduAnnotation> shared = annotationOf(item);
    if (!shared)
        return;
    // The item still has the page it was filed under, the annotation its present one, so a
    // difference means it has moved. On the same page only the text, the height and that one index
    // are renewed, which spares making all the rows again.
    if (item->pageIndex() == annotation->pageIndex()) {
        item->setLabel(rowLabel(*annotation));
        if (m_view)
            m_view->noteHeightOfRowChanged(item);
        if (m_model) {
            const QModelIndex index = m_model->indexOfNode(item);
            emit m_model->dataChanged(index, index);
        }
        return;
    }
    // Moved to another page: the row goes under that page's group.
    m_source->beginTreeChange();
    item->removeFromParentRecursively();
    DocOutline* moved = _addAnnotationToOutline(shared);
    m_source->endTreeChange();
    refreshRows(moved, false);
}

void AnnotationListController::handleDidChangeActiveAnnotation()
{
    DocOutline* root = m_source ? m_source->getRootOutline().get() : nullptr;
    const std::shared_ptr<ZOduAnnotation> active = m_host ? m_host->activeListAnnotation() : nullptr;
    if (!root || !active || !m_view)
        return;
    DocOutline* item = root->findItemByAnnotation(active.get());
    if (!item)
        return;
    const QModelIndex index = m_model ? m_model->indexOfNode(item) : QModelIndex();
    // A row that is already selected is left as it is; selecting it again would reduce a selection
    // of several rows to this one and scroll the list.
    if (index.isValid() && m_view->selectionModel()->isSelected(index))
        return;
    // The selection change is signalled during selectNode(). Without the flag onSelectionChanged()
    // would ask the host to show the annotation that has just become active.
    m_followingView = true;
    selectNode(item, true);
    m_followingView = false;
}

void AnnotationListController::scrollPageToTop(qint64 page)
{
    DocOutline* root = m_source ? m_source->getRootOutline().get() : nullptr;
    if (!root || !m_view || !m_model || page < 0)
        return;
    // Unlike the search for a place to insert, a page without a group of its own is simply ignored
    // here.
    DocOutline* group = root->findItemByPageIndex(quint64(page));
    if (!group)
        return;
    // If a row of this page is selected the list stays put, so a page turn that follows from a
    // click in the list does not move the clicked row away.
    for (const QModelIndex& index : m_view->selectionModel()->selectedRows())
        if (const DocOutline* node = COutlineItemModel::nodeOf(index); node && node->pageIndex() == page)
            return;
    wf::NSOutlineView_ZOdu::scrollItemToTop(m_view, m_model->indexOfNode(group));
}

void AnnotationListController::selectNode(DocOutline* node, bool scroll)
{
    if (!m_view || !m_model || !node)
        return;
    const QModelIndex index = m_model->indexOfNode(node);
    if (!index.isValid())
        return;
    if (index.parent().isValid()) {
        // During refreshRows() the handler of expanded() ignores its signal, so the page is taken
        // out of the closed ones here. Otherwise the next refresh would close the group over the
        // selected row.
        m_collapsedPages.remove(node->pageIndex());
        m_view->expand(index.parent());
    }
    // Replaces the whole selection and also moves the current index, from which the keyboard goes
    // on.
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (scroll)
        m_view->scrollTo(index);
}

void AnnotationListController::refreshRows(DocOutline* select, bool keepSelection)
{
    if (!m_view || !m_model || !m_source)
        return;
    // The tree changed under the model: the rows are made again, with the
    // pages open as the reader left them and the scroll position kept.
    m_refreshing = true;
    // Read before the reload, which makes the rows anew and can lose the position.
    const int scroll = m_view->verticalScrollBar()->value();
    // Shared pointers keep the selected nodes alive through the reload, even those already taken
    // out of the tree, so that isInTree() can still be asked about them.
    QList<std::shared_ptr<DocOutline>> kept;
    if (keepSelection && !select)
        for (const QModelIndex& index : m_view->selectionModel()->selectedRows())
            if (DocOutline* node = COutlineItemModel::nodeOf(index))
                kept.append(node->shared_from_this());
    m_model->reload();
    const QModelIndex top = m_model->index(0, 0);
    m_view->expand(top);
    DocOutline* root = m_source->getRootOutline().get();
    for (int row = 0, n = m_model->rowCount(top); row < n; ++row) {
        const QModelIndex group = m_model->index(row, 0, top);
        DocOutline* node = COutlineItemModel::nodeOf(group);
        // Pages not in the set are opened, so the group of a newly listed page starts open.
        if (node && !m_collapsedPages.contains(node->pageIndex()))
            m_view->expand(group);
    }
    // Set only after the groups are open, because a scroll bar cuts a value down to its present
    // range.
    m_view->verticalScrollBar()->setValue(scroll);
    m_followingView = true;
    if (select) {
        // Comes after the position is restored, so that the list ends up showing the row asked
        // for.
        selectNode(select, true);
    } else {
        // Nodes no longer in the tree are passed over. The rest are added one by one without
        // clearing, so a selection of several rows survives.
        for (const auto& node : kept)
            if (isInTree(node.get(), root))
                if (const QModelIndex index = m_model->indexOfNode(node.get()); index.isValid())
                    m_view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    m_followingView = false;
    m_refreshing = false;
}

// ---- the list's commands ----------------------------------------------------------------------------------------

void AnnotationListController::onSelectionChanged()
{
    if (m_refreshing || m_followingView || !m_view || !m_host)
        return;
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    // Only a single selected row moves the book; picking several, to delete or print them, leaves
    // the page as it is.
    if (rows.size() != 1)
        return;
    DocOutline* node = COutlineItemModel::nodeOf(rows.first());
    if (!node)
        return;
    // An annotation's row shows the annotation and a page's group row goes to the page. The root
    // has no parent, so selecting it does nothing.
    if (const auto annotation = annotationOf(node))
        m_host->showListAnnotation(annotation);
    else if (node->parent() && node->pageIndex() >= 0)
        if (IRealView* view = m_host->annotationRealView())
            view->goToPageByIndex(node->pageIndex());
}

void AnnotationListController::outlineViewSelectionDidChange(COutline*, DocOutline*)
{
    // The outline's own report of a selection change takes the same path, under the same flags, as
    // the selection model's signal.
    onSelectionChanged();
}

QString AnnotationListController::getPageLabelAtIndex(qint64 index) const
{
    // Page indexes count from 0, so without a host index 0 is labelled "1".
    return m_host ? m_host->annotationPageLabel(index) : QString::number(index + 1);
}

void AnnotationListController::doubleClickAnnotation(const QModelIndex& index)
{
    const auto annotation = annotationOf(COutlineItemModel::nodeOf(index));
    if (!annotation || !m_host)
        return;
    // Shown first, so the book stands at the annotation when its editor opens; one whose note
    // cannot be edited is only shown.
    m_host->showListAnnotation(annotation);
    if (annotation->canEditNote())
        m_host->editListAnnotation(annotation);
}

QList<std::shared_ptr<ZOduAnnotation>> AnnotationListController::selectedAnnotations() const
{
    QList<std::shared_ptr<ZOduAnnotation>> list;
    if (!m_view || !m_view->selectionModel())
        return list;
    // Selected group rows carry no annotation and are left out, so the result can be shorter than
    // the selection.
    for (const QModelIndex& index : m_view->selectionModel()->selectedRows())
        if (auto a = annotationOf(COutlineItemModel::nodeOf(index)))
            list.append(a);
    return list;
}

void AnnotationListController::deleteAnnotationsFromList(const QList<std::shared_ptr<ZOduAnnotation>>& annotations)
{
    // The rows are not touched here. A row goes when the document view reports the removal, in
    // _handlePageContentChangedNotification().
    if (m_host && !annotations.isEmpty())
        m_host->deleteListAnnotations(annotations);
}

void AnnotationListController::toggleFilter(qint64 bit)
{
    if (!m_source)
        return;
    // The exclusive or switches the kind on if it was off and off if it was on, leaving the other
    // bits alone. The list is then rebuilt, since rows hidden so far are not in the tree.
    m_source->setFilters(m_source->getFilters() ^ bit);
    reloadAnnotationSource();
}

void AnnotationListController::expandAllAnnotations()
{
    // Emptied here without relying on a signal from each row, so that the next refreshRows()
    // closes nothing again.
    m_collapsedPages.clear();
    if (m_view)
        m_view->expandAll();
}

void AnnotationListController::collapseAllAnnotations()
{
    if (!m_view || !m_model)
        return;
    const QModelIndex top = m_model->index(0, 0);
    // Closing the groups one at a time sends collapsed() for those that were open, and its handler
    // records their pages. The top row stays open, so the groups themselves remain visible.
    for (int row = 0, n = m_model->rowCount(top); row < n; ++row)
        m_view->collapse(m_model->index(row, 0, top));
}

QString AnnotationListController::exportAnnotationsFromList(const QList<std::shared_ptr<ZOduAnnotation>>& annotations)
{
    // The name is empty without a book document or a local file; the general title then takes its
    // place.
    const QString name = bookNotesName();
    return NotesPrinting::exportSelectedNotes(annotations, name.isEmpty() ? tr("Annotations") : name,
                                              m_view ? m_view->window() : nullptr);
}

bool AnnotationListController::printAnnotationsFromList(const QList<std::shared_ptr<ZOduAnnotation>>& annotations)
{
    const QString name = bookNotesName();
    return NotesPrinting::printNotes(annotations, name.isEmpty() ? tr("Annotations") : name,
                                     m_view ? m_view->window() : nullptr);
}

void AnnotationListController::deleteItem(const QModelIndex&, QWidget*)
{
    // The index passed in is not used: the command applies to the whole selection.
    deleteAnnotationsFromList(selectedAnnotations());
}

bool AnnotationListController::validateCommandItem(QWidget*, const QModelIndex& item)
{
    // The list's commands apply to annotations, so they are refused on the root and on group rows.
    return bool(annotationOf(COutlineItemModel::nodeOf(item)));
}

QMenu* AnnotationListController::contextMenuForItems(const QModelIndexList& items, QWidget* outlineView)
{
    if (!m_view)
        return nullptr;
    QWidget* parent = outlineView ? outlineView : m_view.data();
    const QList<std::shared_ptr<ZOduAnnotation>> selected = selectedAnnotations();
    const QModelIndex clicked = items.isEmpty() ? QModelIndex() : items.first();
    const bool clickedInSelection = clicked.isValid() && m_view->selectionModel()->isSelected(clicked);
    // The menu for several needs a click inside the selection and at least two annotations in it.
    // A click outside gets the menu of the clicked row alone, and a group selected with one
    // annotation counts as one.
    if (clickedInSelection && selected.size() >= 2) {
        auto* menu = new QMenu(tr("outline context menu"), parent);
        QAction* remove = menu->addAction(tr("Delete %1 Annotations").arg(selected.size()));
        QPointer<AnnotationListController> self(this);
        // The list is captured by value: the command acts on the annotations counted in the menu's
        // text, even if the selection changes before it is chosen.
        connect(remove, &QAction::triggered, this, [self, selected] {
            if (self)
                self->deleteAnnotationsFromList(selected);
        });
        connect(menu->addAction(tr("Export %1 Annotations").arg(selected.size())), &QAction::triggered, this,
                [self, selected] {
                    if (self)
                        self->exportAnnotationsFromList(selected);
                });
        connect(menu->addAction(tr("Print %1 Annotations").arg(selected.size())), &QAction::triggered, this,
                [self, selected] {
                    if (self)
                        self->printAnnotationsFromList(selected);
                });
        return menu;
    }
    // A click on empty space or on a group row has no annotation and gets the menu for the whole
    // list.
    if (const auto annotation = annotationOf(COutlineItemModel::nodeOf(clicked)))
        return annotationMenu(annotation, parent);
    return listMenu(parent);
}

QMenu* AnnotationListController::annotationMenu(const std::shared_ptr<ZOduAnnotation>& annotation, QWidget* parent)
{
    auto* menu = new QMenu(tr("outline context menu"), parent);
    QPointer<AnnotationListController> self(this);
    IAnnotationListHost* host = m_host;
    connect(menu->addAction(tr("Delete")), &QAction::triggered, this, [self, annotation] {
        if (self)
            self->deleteAnnotationsFromList({annotation});
    });
    // Removing the note is a separate entry only for markup, where the marking can stay without
    // its note.
    if (annotation->canEditNote() && annotation->isMarkupNote())
        connect(menu->addAction(tr("Remove Note")), &QAction::triggered, this, [self, host, annotation] {
            if (self && host)
                host->removeListAnnotationNote(annotation);
        });
    if (annotation->canEditNote()) {
        const QString title = annotation->annoteMode() == wf::kLinkAnnotation ? tr("Edit Link...")
                              : annotation->hasNoteText()                      ? tr("Edit Note...")
                                                                               : tr("Add Note...");
        connect(menu->addAction(title), &QAction::triggered, this, [self, host, annotation] {
            if (self && host) {
                host->showListAnnotation(annotation);
                host->editListAnnotation(annotation);
            }
        });
    }
    // What the annotation marks, searched in the book or the library.
    const QString text = annotation->getTipText().simplified();
    // The text has had its line breaks and runs of spaces folded into single spaces, so a phrase
    // marked across lines is searched as one. Annotations without text get no search entries.
    if (!text.isEmpty()) {
        menu->addSeparator();
        connect(menu->addAction(tr("Search in Book")), &QAction::triggered, this, [self, text] {
            // The document is looked up when the entry is chosen, not when the menu is made, so
            // one that has gone by then is simply not called.
            if (WrenfieldDoc* doc = self ? self->bookDocument() : nullptr)
                doc->searchInBook(text);
        });
        connect(menu->addAction(tr("Search in Library")), &QAction::triggered, this, [self, text] {
            if (WrenfieldDoc* doc = self ? self->bookDocument() : nullptr)
                doc->searchInLibrary(text);
        });
    }
    return menu;
}

QMenu* AnnotationListController::listMenu(QWidget* parent)
{
    auto* menu = new QMenu(tr("outline context menu"), parent);
    QPointer<AnnotationListController> self(this);
    const bool pdf = m_host && m_host->isPDFAnnotationList();
    // These entries act on the document itself and are left out when the host has no WrenfieldDoc
    // to offer.
    if (bookDocument()) {
        // The book's notes as a whole: out as RTF, on paper, or gone.
        const bool any = m_source && m_source->rootChildrenCount() > 0;
        QAction* exportNotes = menu->addAction(tr("Export Notes..."));
        exportNotes->setEnabled(any);
        connect(exportNotes, &QAction::triggered, this, [self] {
            if (WrenfieldDoc* doc = self ? self->bookDocument() : nullptr)
                doc->exportDocumentNotes(nullptr);
        });
        QAction* printNotes = menu->addAction(tr("Print Notes..."));
        printNotes->setEnabled(any);
        connect(printNotes, &QAction::triggered, this, [self] {
            if (WrenfieldDoc* doc = self ? self->bookDocument() : nullptr)
                doc->printNotes(nullptr);
        });
        QAction* clear = menu->addAction(tr("Clear All Annotations..."));
        clear->setEnabled(any);
        connect(clear, &QAction::triggered, this, [self] {
            if (WrenfieldDoc* doc = self ? self->bookDocument() : nullptr)
                doc->clearAllAnnotations();
        });
        menu->addSeparator();
    }
    // The titles are only marked for translation here; tr() looks them up when the entry is made,
    // in the language then in use.
    const struct {
        const char* title;
        qint64 bit;
        bool pdfOnly;
    } toggles[] = {{QT_TR_NOOP("Show Line, Square, Circle"), wf::AnnotationFilter::Shapes, true},
                   {QT_TR_NOOP("Show Highlight, Underline, StrikeOut"), wf::AnnotationFilter::Markups, false},
                   {QT_TR_NOOP("Show Link"), wf::AnnotationFilter::Links, false},
                   {QT_TR_NOOP("Show Text"), wf::AnnotationFilter::Text, true},
                   {QT_TR_NOOP("Show Note"), wf::AnnotationFilter::Notes, true}};
    for (const auto& toggle : toggles) {
        // Outside PDF books only the markup and link entries are offered.
        if (toggle.pdfOnly && !pdf)
            continue;
        QAction* action = menu->addAction(tr(toggle.title));
        action->setCheckable(true);
        action->setChecked(filters() & toggle.bit);
        // The value is copied because the handler runs after this function has returned and its
        // local table is gone.
        const qint64 bit = toggle.bit;
        connect(action, &QAction::triggered, this, [self, bit] {
            if (self)
                self->toggleFilter(bit);
        });
    }
    menu->addSeparator();
    connect(menu->addAction(tr("Expand All Annotations")), &QAction::triggered, this, [self] {
        if (self)
            self->expandAllAnnotations();
    });
    connect(menu->addAction(tr("Collapse All Annotations")), &QAction::triggered, this, [self] {
        if (self)
            self->collapseAllAnnotations();
    });
    return menu;
}

WrenfieldDoc* AnnotationListController::bookDocument() const
{
    // Null without a host and also when the host's document is of another class, so callers must
    // check.
    return m_host ? qobject_cast<WrenfieldDoc*>(m_host->annotationBookDocument()) : nullptr;
}

QString AnnotationListController::bookNotesName() const
{
    const WrenfieldDoc* doc = bookDocument();
    // Only the last suffix is dropped: "guide.v2.pdf" gives "guide.v2". A URL that is not a local
    // file gives an empty name.
    return doc ? QFileInfo(doc->fileURL().toLocalFile()).completeBaseName() : QString();
}
