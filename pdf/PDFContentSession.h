#pragma once
// What a book document does for the content of a PDF book: it shows the PDF
// reader in the tab's PDF view with its contents outline beside it, puts the
// book's notes on its pages and writes them back, keeps the annotation
// tools' settings per book, restores
// and saves the per-book reading state ("display mode", "ZoomFactor", "last
// path"), goes to pages by their labels and names the current page by its
// label, keeps the contents list and the page following each other, opens
// the outside links the view hands over, gives the page context menu its
// zoom and layout items, and starts the book's search index.
//
// The tab's content controller makes it (registered at start-up for the PDF
// kind of book) and owns it; the book document reaches it through
// IBookContent, and it reaches the document only through IBookContentHost.
// Interface thread.
#include <QObject>
#include <QPointer>
#include <memory>

#include "app/IBookContent.h"
#include "app/IRealView.h"
#include "formats/COutline.h"
#include "pdf/CPDFView.h"
#include "reader/AnnotationListController.h"
#include "reader/BookContentsList.h"

class IDocContentsViewController;
class QModelIndex;
class QTreeView;

namespace wf {
class CPDFDocument;
} // namespace wf

class PDFContentSession : public QObject,
                          public IBookContent,
                          public IRealViewDelegate,
                          public ICPDFViewDelegate,
                          public wf::IOutlineDelegate,
                          public IAnnotationListHost {
    Q_OBJECT
public:
    PDFContentSession(IBookContentHost* host, IDocContentsViewController* controller, QObject* parent = nullptr);
    ~PDFContentSession() override;

    // Registers the PDF view and this content with the reading window's
    // content controllers (start-up).
    static void registerReadingView();

    CPDFView* pdfView() const;
    std::shared_ptr<wf::CPDFDocument> pdfDocument() const;
    wf::COutline* tocSource() const;

    // ---- IBookContent ----
    QObject* contentObject() override { return this; }
    void showDocumentContent() override;
    void releaseSources() override;
    void goToPage(qint64 pageIndex) override;
    bool goToPageWithLabel(const QString& label) override;
    QString currentPageOwnLabel() const override;
    QString pageOwnLabelAtIndex(qint64 index) const override;
    void saveBookPreferences() override;
    void prepareForClosing() override;
    bool saveNotesToFile(const QString& path, QString* error = nullptr) override;
    void saveNotesToFileLater(const QString& path, QObject* context,
                              std::function<void(bool ok, const QString& error)> done) override;
    void commitEditing() override;
    bool hasUnsavedTyping() const override;
    void annotationsCleared() override { m_annotations->reloadAnnotationSource(); }

    // ---- IRealViewDelegate ----
    QVariant getPreferenceWithKey(const QString& key) const override;
    void setPreference(const QVariant& value, const QString& key) override;
    void CBookView_toggleOperationsWindow(QWidget* view, const QPoint& location) override;
    void CBookView_didUpdateAnnotation(IRealView* view, IRealAnnotation* annotation) override;
    wf::UndoManager* undoManager() override;

    // ---- ICPDFViewDelegate ----
    // The book document's items for a selection (the annotations it can
    // become among them) and for blank paper.
    QList<QAction*> pageContextMenuItemsAtBlank(QObject* menuOwner) override;
    QList<QAction*> pageContextMenuItemsAtSelection(QObject* menuOwner) override;
    void openLinkURL(const QUrl& url) override;
    void CBookView_stopToolMode(CPDFView* view) override;
    void popActionMenu(CPDFView* view, QPoint viewPoint) override;
    bool canKeepBookmarks() const override;
    void clickBookmarkSectionAtPage(qint64 page) override;

    // ---- IOutlineDelegate ----
    QString getPageLabelAtIndex(qint64 index) const override;

    // ---- the sidebar's annotation list (pdf/PDFContentSessionAnnotations.cpp) ----
    AnnotationListController* annotationList() const { return m_annotations; }
    wf::IOutlineDocument* annotationOutlineDocument() override;
    QObject* annotationDocView() override { return m_viewWidget; }
    IRealView* annotationRealView() override { return pdfView(); }
    bool isPDFAnnotationList() const override { return true; }
    QString annotationPageLabel(qint64 page) const override { return getPageLabelAtIndex(page); }
    qint64 annotationPlaceOnPage(const wf::ZOduAnnotation& annotation) const override;
    QString annotationLinkTitle(const wf::ZOduAnnotation& annotation) override;
    std::shared_ptr<wf::ZOduAnnotation> activeListAnnotation() override;
    void deleteListAnnotations(const QList<std::shared_ptr<wf::ZOduAnnotation>>& annotations) override;
    void showListAnnotation(const std::shared_ptr<wf::ZOduAnnotation>& annotation) override;
    void editListAnnotation(const std::shared_ptr<wf::ZOduAnnotation>& annotation) override;
    void removeListAnnotationNote(const std::shared_ptr<wf::ZOduAnnotation>& annotation) override;
    QObject* annotationBookDocument() const override;

    // The page a book opens at: the page asked for, else by
    // "COpenDocWithLocation" the stored last page; -1 for the beginning.
    qint64 _getLastViewedPage() const;

private:
    void setupTocView();
    // Whether the book's contents outline lists anything.
    bool hasContentsEntries() const;
    void _setupScale();
    void startObserving();
    // The book's notes onto its pages; then every change of them is heard.
    void readBookNotes();
    void _handlePageChangedNotification();
    void _handleTocExpanded(const QModelIndex& item);
    void outlineSelectionChanged();

    IBookContentHost* m_host;
    IDocContentsViewController* m_controller;
    QPointer<QWidget> m_viewWidget;
    BookContentsList m_contents;
    AnnotationListController* m_annotations = nullptr;
    std::unique_ptr<wf::COutline> m_ownTocSource;
    qint64 _pageToGo = -1;
    bool _tocChanged = false;
    bool m_closing = false;
    // The free text being typed and its text as the saving timer last wrote it.
    QPair<const wf::CPDFAnnotation*, QString> m_typingSaved{nullptr, QString()};
};
