#pragma once
// The sidebar's annotation list of a book, kept in step with the reading
// view that owns the annotations: an annotation added, moved, changed or
// removed on the page (or put back by Undo) shows in the list at once, and a
// row chosen in the list shows its annotation on the page. The list's own
// commands: delete (an undo step of the book, as on the page), export or
// print the selected notes, edit or remove a note, go to an annotation by double-click, the kind filters,
// expand and collapse, and searching the book or the library for what an
// annotation marks.
//
// The content session of the book (web or PDF) owns the controller and
// answers for its view through IAnnotationListHost; the tree view belongs
// to the tab's content controller and may go first. Interface thread.
#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>

#include "app/IOutlineCommandDelegate.h"
#include "formats/COutline.h"

#include "reader/CAnnotationOutlineView.h"
class IRealView;
class QMenu;

namespace wf {
class ZOduAnnotation;
}

// What the list asks of the book's content session about its reading view.
class WrenfieldDoc;

class IAnnotationListHost {
public:
    virtual ~IAnnotationListHost() = default;
    virtual wf::IOutlineDocument* annotationOutlineDocument() = 0;
    // The view that holds the annotations and posts their notices.
    virtual QObject* annotationDocView() = 0;
    virtual IRealView* annotationRealView() = 0;
    virtual bool isPDFAnnotationList() const = 0;
    virtual QString annotationPageLabel(qint64 page) const = 0;
    // Where the annotation stands among those of its page: a page's rows
    // keep that order, so that one put back by Undo shows in its place.
    // -1: rows are added at the end of their group.
    virtual qint64 annotationPlaceOnPage(const wf::ZOduAnnotation& annotation) const { return -1; }
    // The title of a link whose contents are empty.
    virtual QString annotationLinkTitle(const wf::ZOduAnnotation& annotation) = 0;
    virtual std::shared_ptr<wf::ZOduAnnotation> activeListAnnotation() = 0;
    // Removes them from the page as one undo step of the book.
    virtual void deleteListAnnotations(const QList<std::shared_ptr<wf::ZOduAnnotation>>& annotations) = 0;
    // Brings the annotation into view and makes it the active one.
    virtual void showListAnnotation(const std::shared_ptr<wf::ZOduAnnotation>& annotation) = 0;
    // Opens the annotation's note (or link) editor.
    virtual void editListAnnotation(const std::shared_ptr<wf::ZOduAnnotation>& annotation) = 0;
    virtual void removeListAnnotationNote(const std::shared_ptr<wf::ZOduAnnotation>& annotation) = 0;
    // The book document the list's book commands go to (Search in Book and
    // in the library, Clear All, the notes' file name); null when the list
    // serves no book document.
    virtual QObject* annotationBookDocument() const { return nullptr; }
};

class AnnotationListController : public QObject, public IOutlineCommandDelegate, public wf::IOutlineDelegate {
    Q_OBJECT
public:
    AnnotationListController(IAnnotationListHost* host, QObject* parent = nullptr);
    ~AnnotationListController() override;

    // Binds the list to the tree view (once), builds it from the view's
    // annotations and follows the view from then on. A tree view that is
    // not an annotation list, or no generator for the book, shows nothing.
    void setupAnnotationSource(QWidget* treeView);
    // Builds the list again from the view's annotations (notes read, all
    // removed), keeping filters, collapsed pages and the selection.
    void reloadAnnotationSource();
    // The list lets go of the source before the reader goes.
    void releaseSource();
    wf::COutline* annotationSource() const { return m_source.get(); }
    CAnnotationOutlineView* annotationView() const { return m_view; }

    // The view changed an annotation (text, colour, page); null does nothing.
    void updateOutlineForAnnotation(const wf::ZOduAnnotation* annotation);
    // The view's active annotation became the selected row.
    void handleDidChangeActiveAnnotation();
    // The reader turned to the page: its group of rows comes to the top of
    // the list, unless the list's selection already stands on that page
    // (the reader chose that row, or the page's active note is selected).
    void scrollPageToTop(qint64 page);

    // ---- commands ----
    void doubleClickAnnotation(const QModelIndex& index);
    void deleteAnnotationsFromList(const QList<std::shared_ptr<wf::ZOduAnnotation>>& annotations);
    // The notes as RTF in a folder the reader picks, or on paper, under the
    // book's name; the path written, or whether they were printed.
    QString exportAnnotationsFromList(const QList<std::shared_ptr<wf::ZOduAnnotation>>& annotations);
    bool printAnnotationsFromList(const QList<std::shared_ptr<wf::ZOduAnnotation>>& annotations);
    // Flips one kind filter bit (annotations/AnnotationOutline.h) and rebuilds.
    void toggleFilter(qint64 bit);
    qint64 filters() const;
    void expandAllAnnotations();
    void collapseAllAnnotations();
    // The annotations of the selected rows (group rows left out).
    QList<std::shared_ptr<wf::ZOduAnnotation>> selectedAnnotations() const;

    // ---- IOutlineCommandDelegate ----
    QMenu* contextMenuForItems(const QModelIndexList& items, QWidget* outlineView) override;
    void deleteItem(const QModelIndex& item, QWidget* outlineView) override;
    bool validateCommandItem(QWidget* outlineView, const QModelIndex& item) override;

    // ---- IOutlineDelegate ----
    QString getPageLabelAtIndex(qint64 index) const override;
    void outlineViewSelectionDidChange(wf::COutline* source, wf::DocOutline* selected) override;

private:
    WrenfieldDoc* bookDocument() const;
    // The name the book's notes leave under: its file's name without the extension.
    QString bookNotesName() const;
    void observeView();
    void _handlePageContentChangedNotification(const QString& name, const QVariantMap& info);
    wf::DocOutline* _addAnnotationToOutline(const std::shared_ptr<wf::ZOduAnnotation>& annotation);
    QString rowLabel(const wf::ZOduAnnotation& annotation);
    // Resets the rows after a change of the tree, opens the pages that were
    // open and selects the node (when given) or the row selected before.
    void refreshRows(wf::DocOutline* select = nullptr, bool keepSelection = true);
    void selectNode(wf::DocOutline* node, bool scroll);
    void onSelectionChanged();
    QMenu* annotationMenu(const std::shared_ptr<wf::ZOduAnnotation>& annotation, QWidget* parent);
    QMenu* listMenu(QWidget* parent);

    IAnnotationListHost* m_host;
    QPointer<CAnnotationOutlineView> m_view;
    QPointer<wf::COutlineItemModel> m_model;
    QPointer<QObject> m_observed;
    std::unique_ptr<wf::COutline> m_source;
    // Pages whose group the reader closed; kept across rebuilds.
    QSet<qint64> m_collapsedPages;
    bool m_refreshing = false;
    bool m_followingView = false;
};
