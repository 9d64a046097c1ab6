#pragma once
// The reading view of PDF books: a scroll area of our own over the pages of
// a CPDFDocument, in the four display modes (one page or two, paged or
// continuous, two pages shown as a book with the first page alone), at a
// scale or fitting the view, with the user's page turns, zoom, rotation,
// presentation, links, text selection by line, copy, search hits painted on
// the page and the page context menu.
//
// Pages are drawn from rendered tiles: a render thread with its own poppler
// document renders what is visible (and a little ahead) at the device's
// pixel ratio into a tile cache with a byte budget; while a tile renders, a
// small placeholder of the page (or the page at another scale) stands in.
// Nothing is rendered on the interface thread.
//
// The view is made by the content controller (the reading window), is
// driven by the book's content session (its delegate), and posts the
// reading views' notices ("PDFViewPageChangedNotification", ...). The
// reader's own annotations are drawn over the pages and edited here with
// the annotation tools; their edits are undo steps of the book document
// (its delegate's undo manager). A bookmarked page shows a ribbon at its top
// right; clicking a page's ribbon area bookmarks it or takes its bookmark
// away (through the delegate: the document keeps the bookmarks).
//
// Interface thread only. Files of this class: CPDFView.cpp (set-up, layout,
// drawing, events), CPDFViewNavigation.cpp (pages, modes, zoom,
// presentation, page turns), CPDFViewText.cpp (selection, search hits,
// links, context menu), CPDFViewAnnotations.cpp (tools, bookkeeping, undo,
// drawing annotations, making them), CPDFViewAnnotationEditing.cpp (text
// and note editors, dialogs, annotation menus), CPDFViewAnnotationMouse.cpp
// (the pointer and keys of the tools), CPDFViewBookmarks.cpp (the ribbons).
#include <QAbstractScrollArea>
#include <QPainterPath>
#include <QVariantMap>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPointer>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "annotations/CAnnotationAttributes.h"
#include "annotations/CPDFAnnotation.h"
#include "annotations/IAnnotationPage.h"
#include "app/IRealView.h"
#include "pdf/CPDFPage.h"
#include "pdf/CPDFSelection.h"
#include "pdf/PDFPageLayout.h"
#include "pdf/PDFTileCache.h"

class IDocContentsViewController;
class QAction;
class QMenu;

namespace wf {
class CPDFAnnotation;
class CPDFDocument;
class PDFRenderThread;
class UndoManager;
struct PDFRenderRequest;
} // namespace wf
class CNotePopWindow;
class PDFNoteEditor;
class QTextEdit;
class QTimer;

// What a PDF view asks of its delegate beyond the reading views' contract
// (the book's content session answers both).
class CPDFView;

class ICPDFViewDelegate {
public:
    virtual ~ICPDFViewDelegate() = default;
    // The items the document adds to the page's context menu: for a text
    // selection, and for blank page area (its own zoom and layout items).
    virtual QList<QAction*> pageContextMenuItemsAtSelection(QObject* menuOwner) { return {}; }
    virtual QList<QAction*> pageContextMenuItemsAtBlank(QObject* menuOwner) { return {}; }
    // A link to an address outside the book was clicked: http, https,
    // mailto or "wfbook" only (the view refuses every other scheme).
    virtual void openLinkURL(const QUrl& url) {}
    // A one-shot annotation tool was used: the tools go back to text
    // selection (the content controller's tool buttons follow).
    virtual void CBookView_stopToolMode(CPDFView* view) {}
    // The book's menu for the text just selected, at a point of the view.
    virtual void popActionMenu(CPDFView* view, QPoint viewPoint) {}
    // Whether the book keeps bookmarks (the ribbons and their menu item
    // are offered), and a page's ribbon clicked (or its menu item chosen).
    virtual bool canKeepBookmarks() const { return false; }
    virtual void clickBookmarkSectionAtPage(qint64 page) {}
};

class CPDFView : public QAbstractScrollArea, public IRealView {
    Q_OBJECT
    // What the book window reads of a reading view.
    Q_PROPERTY(int displayMode READ displayModeProperty)
    Q_PROPERTY(bool hasScrollContents READ hasScrollContents)
public:
    static constexpr double kMinScale = 0.1;
    static constexpr double kMaxScale = 10.0;
    static constexpr qint64 kNoPage = std::numeric_limits<qint64>::max();
    // The rendered tiles kept, and the small pages that stand in for them.
    static constexpr qint64 kTileBudgetBytes = qint64(128) << 20;
    static constexpr qint64 kPlaceholderBudgetBytes = qint64(24) << 20;
    // A page larger than this (device pixels) renders in square tiles of kTileSize.
    static constexpr int kTileSize = 1024;
    static constexpr qint64 kWholePagePixels = 6 * 1024 * 1024;
    // The longer side of a placeholder, device pixels.
    static constexpr int kPlaceholderSide = 256;

    explicit CPDFView(QWidget* parent = nullptr);
    ~CPDFView() override;

    QWidget* viewWidget() override { return this; }

    // ---- set-up ----
    // Shows the reader: auto-scaling on (the stored zoom of the book is
    // applied by the caller afterwards), two pages shown as a book.
    void showDocument(const std::shared_ptr<wf::CPDFDocument>& document, QWidget* tocView,
                      IRealViewDelegate* delegate);
    void clearContent() override;
    // Before the book closes: the content controller is forgotten, the
    // painted hits go, the document is let go.
    void prepareForQuit();
    wf::IRealDocument* document() const override;
    wf::CPDFDocument* pdfDocument() const { return m_document.get(); }
    // Null once the delegate (a QObject) is gone.
    IRealViewDelegate* delegate() const override;
    void setDocViewController(IDocContentsViewController* controller) { m_docViewController = controller; }
    IDocContentsViewController* docViewController() const { return m_docViewController; }

    // ---- tool modes: 1 hand, 2 text, 3 rectangle, 4 zoom, 5 annotate ----
    int toolMode() const override { return m_toolMode; }
    void setToolMode(int mode) override;

    // ---- pages (CPDFViewNavigation.cpp) ----
    quint64 currentPageIndex() const override;
    void setCurrentPageIndex(quint64 index) override;
    wf::CPDFPage* currentPage() const;
    // Clamped to the book; nothing before the book has pages.
    void goToPageByIndex(qint64 index) override;
    // The page with its top at the given fraction of the page (0 its top;
    // -1 the page's top as the mode places it). Kept in the history.
    void goToPage(qint64 index, double topFraction = -1);
    // A rect of the page (page space) brought into view.
    void goToRect(const QRectF& pageRect, qint64 page);
    Q_INVOKABLE void goToNextPage() override;
    Q_INVOKABLE void goToPreviousPage() override;
    bool canGoToNextPage() const override;
    bool canGoToPreviousPage() const override;
    void goToRealNextPage() override;
    void goToRealPreviousPage() override;
    bool canGoToRealNextPage() const override;
    bool canGoToRealPreviousPage() const override;
    void goToFirstPage() override;
    void goToLastPage() override;
    void goToHomePage() override { goToFirstPage(); }
    void goToDestination(const wf::CDestination& destination) override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void scrollToPageTop();

    // ---- layout ----
    qint64 displayMode() const override { return m_displayMode; }
    // The layout the reader chose, the one stored with the book: in
    // presentation (which may show two pages at a time) the one it gives back.
    qint64 readingDisplayMode() const { return m_dMode >= 0 ? m_dMode : m_displayMode; }
    int displayModeProperty() const { return int(m_displayMode); }
    void setDisplayMode(qint64 mode) override;
    void setDisplayModeOnly(qint64 mode) override;
    bool displaysAsBook() const { return m_displaysAsBook; }
    void setDisplaysAsBook(bool on);
    int pageColorMode() const override;
    void setPageColorMode(int mode) override;
    const wf::PDFPageLayout& layout() const { return m_layout; }

    // ---- zoom and rotation ----
    double scaleFactor() const override { return m_scale; }
    // Stores the factor as the book's "ZoomFactor" (not in presentation).
    void setScaleFactor(double factor) override;
    bool autoScales() const override { return m_autoScales; }
    // Stores 1080 (auto-scale) as the book's "ZoomFactor" (not in presentation).
    void setAutoScales(bool on) override;
    void zoomIn() override;
    void zoomOut() override;
    bool canZoomIn() const override;
    bool canZoomOut() const override;
    void rotateLeft() override;
    void rotateRight() override;

    // ---- bookmark ribbons ----
    void insertBookmark(const std::shared_ptr<wf::IOutlineBookmark>& bookmark) override;
    void removeBookmarkAtPage(qint64 page, bool intoView) override;
    void readBookmarks(const QList<std::shared_ptr<wf::IOutlineBookmark>>& bookmarks) override;
    // Removes the current page's ribbon, into view.
    void removeBookmark();
    // The ribbon of a page with the bounds at a scale, in page space (PDF
    // points, y up): 24 x 48 points on screen whatever the scale, its top on
    // the page's top edge, its right edge 20 points left of the page's
    // right edge. (A zero box for a null bounds.)
    static QRectF bookmarkRectForBounds(const QRectF& bounds, double scale);
    // The same for a page of the view, as the page lies on screen (also
    // turned); null without the page.
    QRectF bookmarkRectOfPage(qint64 page) const;
    QRectF bookmarkRectInView(qint64 page) const;
    // The page whose ribbon lies under the point (view coordinates); -1 for none.
    qint64 bookmarkPageAtPoint(QPointF viewPoint) const;

    // ---- presentation and full screen ----
    void enterPresentationMode() override;
    void exitPresentationMode() override;
    bool inPresentationMode() const override { return m_inPresentationMode; }
    void enterFullscreenMode() override {}
    void didEnterFullscreenMode() override {}
    void cleanBeforeExitFullscreen() override;
    void _restore_normal_display();
    void changeSmoothRendering(bool on);
    bool shouldAntiAlias() const { return m_smooth; }

    // ---- geometry ----
    // The part of the content shown, in view (viewport) coordinates.
    QRectF visibleContentRect() const;
    // First visible page and how many follow; (kNoPage, 0) without pages.
    std::pair<qint64, qint64> visiblePageIndexRange() const;
    bool hasScrollContents() const;
    // The page's place in the viewport; null when it is not laid out.
    QRectF pageRectInView(qint64 page) const;
    qint64 pageForPoint(QPointF viewPoint, bool nearest) const;
    QRectF convertRectFromPage(const QRectF& pageRect, qint64 page) const;
    QRectF convertRectToPage(const QRectF& viewRect, qint64 page) const;
    QPointF convertPointToPage(QPointF viewPoint, qint64 page) const;
    // Display space of the page (rotation 0, as its text is kept) to view, and back.
    QTransform displayToView(qint64 page) const;
    QTransform viewToDisplay(qint64 page) const;

    // ---- page turns and thumbnails ----
    // Direction 0 previous, 1 current, 2 next.
    qint64 _getFlipPageIdx(int direction) const;
    // The spread or page a turn shows, from what is rendered (white where
    // nothing is yet); null when there is none. rect: where it lies in the view.
    QImage getFlipImage(int direction, QRectF* rect) override;
    void _finishFlipPage(int direction) override;
    QImage getThumbImageForPageIndexNoShadow(qint64 index, double size) const;
    QList<QImage> thumbImages() const { return m_thumbImages; }
    void setThumbImages(const QList<QImage>& images) { m_thumbImages = images; }
    // The book's pages rendered off the interface thread by a poppler
    // document of their own; null without a book.
    std::shared_ptr<wf::IPageThumbnailSource> pageThumbnailSource() override;
    QString pageLabelAtIndex(qint64 index) const override;

    // ---- text selection, search hits, copy, context menu (CPDFViewText.cpp) ----
    bool hasTextSelection() const;
    QString textSelection() const override;
    std::shared_ptr<wf::CPDFSelection> currentPDFSelection() const { return m_selection; }
    // A selection of another document (or of no PDF) selects nothing.
    void setCurrentPDFSelection(std::shared_ptr<wf::CPDFSelection> selection);
    void clearSelection() override;
    // Selects it and brings it into view.
    void chooseCurrentSelection(std::shared_ptr<wf::CPDFSelection> selection);
    bool isSelectionVisible(const wf::CPDFSelection& selection) const;
    QString getContextStringFromWords(qint64 page, const QStringList& words) const override;
    // Paints every match of the words on the page yellow (replacing the
    // painted hits) and answers the earliest one, or null.
    std::shared_ptr<wf::CPDFSelection> _highlightWords(const QStringList& words, qint64 page);
    QList<std::shared_ptr<wf::CPDFSelection>> highlightedSelections() const { return m_highlighted; }
    void setHighlightedPDFSelections(QList<std::shared_ptr<wf::CPDFSelection>> selections);

    // ---- find and search hits, as the book document steps through them ----
    // (The selections are this view's CPDFSelections; others are ignored.)
    void setHighlightedSelections(const QList<std::shared_ptr<wf::ZOduSelection>>& selections) override;
    std::shared_ptr<wf::ZOduSelection> currentSelection() const override { return m_selection; }
    void setCurrentSelection(const std::shared_ptr<wf::ZOduSelection>& selection) override;
    // Empty selections at the start (end) of a page's text: a forward
    // (backward) find from one searches the page from its first (last)
    // character on. Null outside the book.
    std::shared_ptr<wf::ZOduSelection> getFirstmostAnchorSelection(qint64 page) const override;
    std::shared_ptr<wf::ZOduSelection> getLastmostAnchorSelection(qint64 page) const override;
    // Whether the selection is the first (last) match of any of the words
    // on its page; never the last on the book's last page.
    bool isFirstSelection(const wf::ZOduSelection& selection, const QStringList& words) const override;
    bool isLastSelection(const wf::ZOduSelection& selection, const QStringList& words) const override;
    bool isBeforeSelection(const wf::ZOduSelection& selection, const wf::ZOduSelection& other) const override;
    // Shows a match with every match of the words on its page painted:
    // gotoSelectionPage only moves the selection when the current one is
    // already on that page (its marks stay); showSelectionAtPlace paints again.
    void gotoSelectionPage(const std::shared_ptr<wf::ZOduSelection>& selection, const QStringList& words) override;
    void showSelectionAtPlace(const std::shared_ptr<wf::ZOduSelection>& selection,
                              const QStringList& words) override;
    // Whether "Copy" can act: a text selection, or a drawn rectangle in tool mode 3.
    bool canCopy() const;
    Q_INVOKABLE void copy();
    void copySelection() override { copy(); }
    // The page context menu for a press at the point (the caller owns it).
    QMenu* menuForPoint(QPoint viewPoint);

    // ---- the rectangle of tool mode 3 (page space) ----
    QRectF currentSelectionRect() const;
    void setCurrentSelectionRect(const QRectF& rect);
    wf::CPDFPage* currentSelectionPage() const;
    void setCurrentSelectionPage(wf::CPDFPage* page);

    // ---- rendering ----
    bool isRenderIdle() const;
    const wf::PDFTileCache& tileCache() const { return m_tiles; }
    // Every tile of what is shown is rendered and in the cache.
    bool isFullyRendered() const;

    // ---- annotations: tools and modes (CPDFViewAnnotations.cpp) ----
    // The tools' colours, widths and font; tool mode 2.
    void setupNotationTools(const CAnnotationAttributes& attributes);
    const CAnnotationAttributes& annotationAttributes() const { return m_notationAttributes; }
    CAnnotationAttributes& annotationAttributes() { return m_notationAttributes; }
    // The annotation tool: 0 none, or a kind code 100-109.
    qint64 annotationMode() const override { return m_annotationMode; }
    // False when the call annotated the selected text at once instead of
    // choosing a tool (the note and markup tools with text selected).
    bool setAnnotationMode(qint64 kind) override;
    bool canAnnotate(qint64 kind) const override;
    wf::PdfPages::Overlay annotationOverlay(const QList<qint64>& pages) const override;
    // The page thumbnails' view of the annotations: what those of a page
    // are (a text that changes with any of them; empty for none), and
    // drawing them onto a picture of the page (rendered upright, edge to
    // edge), as they show on paper.
    QString thumbnailStampOfPage(qint64 page) const;
    void drawAnnotationsOnThumbnail(qint64 page, QImage& picture) const;
    bool inLinkNoteMode() const override { return m_toolMode == 5 && m_annotationMode == wf::kLinkAnnotation; }
    // The tool ends after one annotation.
    void setActionOnce(bool once) override { m_actionOnce = once; }
    // The settings of the current tool.
    QColor notationColor() const override { return m_notationAttributes.notationColor(m_annotationMode); }
    void setNotationColor(const QColor& color) override;
    double notationLineThickness() const override;
    void setNotationLineThickness(double thickness) override;
    bool notationDashed() const override { return m_notationAttributes.notationDashed(m_annotationMode); }
    void setNotationDashed(bool dashed) override;
    qint64 notationLineStyle() const override { return m_notationAttributes.notationLineStyle(m_annotationMode); }
    void setNotationLineStyle(qint64 style) override;
    // The active annotation's colour, else the tool's.
    QColor currentNotationColor() const;

    // ---- the active annotation ----
    IRealAnnotation* activeAnnotation() const override;
    std::shared_ptr<wf::CPDFAnnotation> activePDFAnnotation() const { return m_activeAnnotation; }
    // Posts "CBookViewActiveAnnotationDidChangeNotification" when it changes.
    void setActiveAnnotation(std::shared_ptr<wf::CPDFAnnotation> annotation);
    // Free text is being edited in place.
    bool isEditing() const;
    void setAnnotationColor(IRealAnnotation* annotation, const QColor& color) override;
    QColor getLastHighlightColor() const override { return m_lastHighlightColor; }
    QColor nextHighlightColor() const override
    {
        return m_lastHighlightColor.isValid() ? m_lastHighlightColor : m_notationAttributes.highlightColor();
    }

    // ---- bookkeeping: each change is an undo step of the book document ----
    wf::UndoManager* documentUndoManager() const;
    // Shows and prints it on the page; its undo removes it. Posts
    // "CBookViewDidAddAnnotationNotification".
    void addAnnotation(const std::shared_ptr<wf::CPDFAnnotation>& annotation, wf::CPDFPage* page, qsizetype at = -1);
    // Takes it off its page; its undo puts it back. Posts
    // "CBookViewDidRemoveAnnotationNotification".
    void removeAnnotation(const std::shared_ptr<wf::CPDFAnnotation>& annotation);
    // The "Remove Annotation" command.
    void deleteAnnotation(const std::shared_ptr<wf::CPDFAnnotation>& annotation);
    bool removeActiveAnnotation() override;
    // Many at once, with no undo (the undo steps are forgotten).
    void deleteAnnotations(const QList<std::shared_ptr<wf::CPDFAnnotation>>& annotations);
    // Every annotation of the book; false when there was none.
    bool removeAllAnnotations() override;
    // Moves it to the page, after the page's annotations or at a place in
    // them; its undo moves it back to its place on its page.
    void moveAnnotation(const std::shared_ptr<wf::CPDFAnnotation>& annotation, wf::CPDFPage* page, qsizetype at = -1);
    // The note of an annotation, as its editor changes it.
    void setNoteText(const QString& text, const std::shared_ptr<wf::CPDFAnnotation>& annotation);
    void removeNoteFromAnnotation(const std::shared_ptr<wf::CPDFAnnotation>& annotation);
    // Annotations were put on the pages without the view (a notes file read).
    void annotationsWereAdded();
    // All annotations of every page, for the notes list and tests.
    QList<std::shared_ptr<wf::CPDFAnnotation>> allAnnotations() const;

    // ---- notes out and in (CPDFViewNotes.cpp) ----
    std::unique_ptr<QTextDocument> getAllNotes() const override;
    bool exchangesNotesAsFDF() const override { return m_document != nullptr; }
    QByteArray notesFDFData() const override;
    std::function<FDFNotesRead(const QByteArray& data)> fdfNotesReader() const override;
    // Each on its page (the last page for a later one), as one undo step
    // "Import Notes".
    qint64 importFDFNotes(const QVariantList& notes, qint64* alreadyThere = nullptr) override;

    // ---- redrawing ----
    void setNeedsDisplayInRect(const QRectF& pageRect, qint64 page);
    // Redraws it after a change from outside (the line menu); a change of
    // the active annotation becomes an "Edit Annotation" step.
    void setNeedsDisplayForAnnotation(IRealAnnotation* annotation) override;
    void setNeedsDisplayForAnnotation(const wf::CPDFAnnotation* annotation);
    void scrollAnnotationToVisible(const std::shared_ptr<wf::CPDFAnnotation>& annotation);
    QPointF convertPointFromPage(QPointF pagePoint, qint64 page) const;
    QTransform pageToViewTransform(qint64 page) const;

    // ---- creating and editing ----
    // An annotation of the kind on the selected text, else at the pointer
    // (the highlight in the colour given, else in the last highlight colour).
    void addAnnotationWithType(qint64 kind, const QColor& color) override;
    void addAnnotationWithType(qint64 kind);
    // At a point of the viewport; false (and a beep) when there is no page
    // or the kind needs selected text.
    bool addAnnotationWithType(qint64 kind, QPointF viewPoint);
    // Makes, adds ("Add Annotation") and selects it; null with a beep when
    // the kind can't be made here.
    std::shared_ptr<wf::CPDFAnnotation> addAnnotationWithType(qint64 kind, wf::CPDFPage* page, const QRectF& bounds);
    // Ends in-place editing, keeping the text; false when the field keeps
    // the keyboard focus.
    bool commitEditing();
    // Closes the note pop-up (its text is saved as typed) or the
    // link-address editor (a link's new address is recorded as one edit of
    // the link).
    void closeNoteEditor();
    // Free text in place; a note's or markup's note pop-up, or a link's
    // editor, otherwise.
    // Passing the view itself as sender gives new free text the tool's font.
    void editActiveAnnotation(QObject* sender = nullptr) override;
    void editAnnotationPopup(const std::shared_ptr<wf::CPDFAnnotation>& annotation, bool visible);
    void _editAnnotation(const std::shared_ptr<wf::CPDFAnnotation>& annotation, bool focus);
    // A link's target is set in the window's link sheet; false when the
    // view is in no book's tab (the link is then edited in place).
    bool editLinkInSheet(const std::shared_ptr<wf::CPDFAnnotation>& annotation);
    // The link-address editor showing now, or null.
    PDFNoteEditor* noteEditor() const;
    // The note pop-up open now, or null.
    CNotePopWindow* notePopup() const;
    // The text in the note pop-up or link editor open now.
    QString noteEditorText() const;
    QTextEdit* editField() const;
    // The free text whose text is being typed in editField; null when none.
    std::shared_ptr<wf::CPDFAnnotation> editedAnnotation() const { return m_editedAnnotation; }
    bool canOpenColorPanel() const override;
    bool canOpenFontPanel() const override;
    // The platform's colour and font dialogs, for the active annotation and
    // the tools.
    void showColorPanel() override;
    void openFontPanel() override;
    int annotationCount() const override { return int(allAnnotations().size()); }
    void changeNotationFont(const QFont& font);
    // The size (page points) a free-text box needs to show the text whole in the font.
    static QSizeF freeTextSizeFor(const QString& text, const QFont& font);
    // The menu of an annotation on the page (remove, edit, colours, lines, font).
    QMenu* menuForAnnotation(const std::shared_ptr<wf::CPDFAnnotation>& annotation);
    // The top of the blank page's menu: the row of tool buttons (line, box,
    // ellipse, free text, note, link; the armed one pressed) and "New Note"
    // at the point.
    void addBlankPageAnnotationItems(QMenu* menu, QPoint viewPoint);

signals:
    // A paint of the view has drawn every page it shows from their
    // rendered pieces (fully rendered), with the notes they had then. Said
    // after each such paint while anything listens; a hidden view says
    // nothing, so what waits for it waits with a bound.
    void pagesOnScreenDrawn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Location {
        qint64 page = 0;
        double top = 0;  // fraction of the page at the top of the view
    };
    struct Tile {
        wf::PDFTileKey key;
        QRect devicePixels;  // of the page at the key's scale
    };

    // ---- layout and scrolling ----
    QList<QSizeF> pageSizes() const;
    // The first page of the row step rows (1 or -1) from the current
    // page's; -1 when there is none.
    qint64 firstPageOfRowBeside(int step) const;
    void relayout();
    // The content's offset: where document coordinates start in the viewport.
    QPointF contentOrigin() const;
    QRectF documentRectToView(const QRectF& r) const;
    void updateScrollBars();
    void scrollDocumentTo(QPointF documentPoint);
    void updateCurrentPageFromScroll();
    void setCurrentPageInternal(qint64 page, bool notify);
    void postPageChanged();
    Location currentLocation() const;
    // A jump the history keeps: where the view was, then where it went.
    void jumpTo(const std::function<void()>& move);
    // Shows the page, its top at the fraction (-1: the page's top as laid out).
    void showPage(qint64 index, double topFraction);
    // The horizontal scroll value at which a page gone to shows (its rect in
    // document coordinates).
    double scrollXShowing(const QRectF& pageRect) const;
    // Brings a rect of the view's document (document coordinates) into view.
    void revealDocumentRect(const QRectF& rect);
    void notifyHistoryChanged();
    void applyAutoScale();
    void setScaleInternal(double scale, QPointF anchorInView);
    void storeZoomFactor(double value);
    qint64 pageCountInternal() const;

    // ---- rendering ----
    double deviceScale() const;
    int settingsKey() const;
    QColor paperColor() const;
    // The tiles of a page at the scale meeting a part of it (device pixels
    // of the page at that scale); a page small enough is one tile.
    QList<Tile> tilesForPage(qint64 page, double deviceScale, const QRectF& within) const;
    // The part of a laid-out page in the viewport, in its device pixels.
    QRectF visiblePagePixels(qint64 page) const;
    void scheduleRendering();
    void tileRendered(const wf::PDFRenderRequest& request, const QImage& image);
    void drawPage(QPainter& painter, qint64 page, const QRectF& target);
    void drawPageOverlays(QPainter& painter, qint64 page);
    void drawBookmarkRibbon(QPainter& painter, qint64 page);
    void _insertBookmark(const std::shared_ptr<wf::IOutlineBookmark>& bookmark, qint64 page, bool intoView);
    void _removeBookmarkAtPage(qint64 page, bool intoView);
    void setBookmarkHover(qint64 page);

    // ---- pointer ----
    void updateCursor(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    std::optional<wf::PDFLink> linkAt(QPointF viewPoint, qint64* page) const;
    void followLink(const wf::PDFLink& link);
    void beginTextSelection(QPointF viewPoint, int clicks, bool extend);
    void extendTextSelection(QPointF viewPoint);
    std::shared_ptr<wf::CPDFSelection> selectionBetween(qint64 pageA, qsizetype posA, qint64 pageB,
                                                        qsizetype posB) const;
    bool pointIsOnText(QPointF viewPoint) const;

    // ---- annotations (CPDFViewAnnotations.cpp, CPDFViewAnnotationMouse.cpp) ----
    void drawPageAnnotations(QPainter& painter, qint64 page);
    // The mouse for the annotation tools: true when the event was theirs.
    bool annotationMousePress(QMouseEvent* event);
    bool annotationMouseMove(QMouseEvent* event);
    bool annotationMouseRelease(QMouseEvent* event);
    bool annotationDoubleClick(QMouseEvent* event);
    bool annotationKeyPress(QKeyEvent* event);
    // The cursor of the annotation tools at the point; false to leave it to the text tool.
    bool annotationCursor(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    // The annotation under the point (page space) and its hit code.
    std::shared_ptr<wf::CPDFAnnotation> hitAnnotation(qint64 page, QPointF pagePoint, int* code) const;
    void proceedWithHit(std::shared_ptr<wf::CPDFAnnotation> hit, int code, QMouseEvent* event);
    void beginAnnotationDrag(int hitCode, QPointF viewPoint);
    void continueAnnotationDrag(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    void endAnnotationDrag(QPointF viewPoint);
    void beginInk(QPointF viewPoint);
    void continueInk(QPointF viewPoint);
    void endInk(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    void placeNote(qint64 page, QPointF pagePoint);
    // The page an annotation lies on; null once it is removed.
    static wf::CPDFPage* pageOf(const wf::CPDFAnnotation* annotation);
    void autoscrollForDrag(QPointF viewPoint);
    // A change of the annotation since its state was last taken becomes an
    // "Edit Annotation" step; then its state is taken again.
    void recordAnnotationEdit(const std::shared_ptr<wf::CPDFAnnotation>& annotation);
    void rememberAnnotationState(const std::shared_ptr<wf::CPDFAnnotation>& annotation);
    void restoreAnnotationState(const std::shared_ptr<wf::CPDFAnnotation>& annotation, const QVariantMap& state,
                                qint64 pageIndex, qsizetype placeOnPage);
    void _addNoteText(const QString& text, const std::shared_ptr<wf::CPDFAnnotation>& annotation);
    void _removeNoteFromAnnotation(const std::shared_ptr<wf::CPDFAnnotation>& annotation);
    void tellDelegateOfUpdate(const wf::CPDFAnnotation* annotation);
    void placeEditors();
    // The free text being typed takes the height its lines need.
    void fitEditedFreeText();
    // Where a note's pop-up hangs from (page space).
    static QPointF noteAnchor(const wf::CPDFAnnotation& annotation);
    void openNotePopup(const std::shared_ptr<wf::CPDFAnnotation>& annotation, bool focus);
    void stopToolModeIfOnce();
    // After a release in the text tool: with "CAutoContextMenu" on (or a
    // Command-click), a newly selected text gets the book's action menu.
    void popActionMenuIfSelectionChanged(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    // The selection's lines on its first page, as markups are made of them.
    bool selectionLines(const wf::CPDFSelection& selection, wf::AnnotationSelectionLines* out) const;

    // ---- state ----
    std::shared_ptr<wf::CPDFDocument> m_document;
    IRealViewDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    IDocContentsViewController* m_docViewController = nullptr;
    QPointer<QWidget> m_tocView;

    int m_toolMode = 2;
    QRectF m_selectionRect;
    qint64 m_selectionPageIndex = kNoPage;
    qint64 m_displayMode = 1;
    bool m_displaysAsBook = true;
    double m_scale = 1.0;
    bool m_autoScales = false;
    bool m_smooth = true;
    qint64 m_dMode = -1;
    bool m_inPresentationMode = false;
    // The page whose ribbon area the pointer is over (-1: none), and
    // whether a click on it is under way.
    qint64 m_inBmPage = -1;
    bool m_inClickBm = false;
    qint64 m_currentPage = 0;
    bool m_scrollingProgrammatically = false;
    wf::PDFPageLayout m_layout;
    QList<QImage> m_thumbImages;
    std::shared_ptr<wf::IPageThumbnailSource> m_thumbnailSource;

    QList<Location> m_history;
    qsizetype m_historyIndex = -1;

    std::shared_ptr<wf::CPDFSelection> m_selection;
    QList<std::shared_ptr<wf::CPDFSelection>> m_highlighted;

    // Pointer state.
    enum class Drag {
        None, Select, Hand, Rectangle, Link,
        Swallow,        // the rest of a click that did its work at the press
        Annotation,     // moving or resizing the active annotation
        Ink,            // drawing a freehand stroke
        PendingCreate,  // a drag will create an annotation of the tool; a click nothing
        PendingMarkup,  // a drag selects text; a click selects the markup
        PendingInk,     // a drag draws ink over an annotation; a click selects it
    };
    Drag m_drag = Drag::None;
    QPointF m_pressPoint;
    QPoint m_pressScroll;
    qint64 m_anchorPage = -1;
    qsizetype m_anchorPosition = 0;
    wf::PDFTextRange m_anchorUnit;  // the word or line a double or triple click began with
    int m_clickUnit = 1;        // 1 characters, 2 words, 3 lines
    qint64 m_pressLinkPage = -1;
    QElapsedTimer m_lastDoubleClick;
    QPointF m_doubleClickPoint;
    double m_wheelBeyondEdge = 0;

    // Annotations.
    CAnnotationAttributes m_notationAttributes;
    qint64 m_annotationMode = 0;
    std::shared_ptr<wf::CPDFAnnotation> m_activeAnnotation;
    QColor m_lastHighlightColor;
    bool m_keepActive = false;
    bool m_actionOnce = false;
    QPointer<QTextEdit> m_editField;
    std::shared_ptr<wf::CPDFAnnotation> m_editedAnnotation;
    // The height the free text had when its typing began.
    double m_editedHeight = 0;
    QPointer<PDFNoteEditor> m_noteEditor;
    QPointer<CNotePopWindow> m_notePopup;
    // What the note pop-up or link editor edits; it does not keep a removed annotation alive.
    std::weak_ptr<wf::CPDFAnnotation> m_noteEditorAnnotation;
    // The active annotation's state as last taken, its page and its place
    // among the page's annotations.
    QVariantMap m_activeState;
    qint64 m_activeStatePage = -1;
    qsizetype m_activeStatePlace = -1;
    // The gesture on an annotation from press to release.
    struct AnnotationGesture {
        std::shared_ptr<wf::CPDFAnnotation> annotation;  // pressed, or the active one being dragged
        std::shared_ptr<wf::CPDFAnnotation> wasActive;   // active before the press
        int hitCode = 0;
        unsigned handle = 0;
        QRectF bounds;       // at the press
        QPointF offset;      // press minus the bounds' origin
        QPointF pressPage;   // page space
        QPointF lineStart;   // page space, at the press
        QPointF lineEnd;
        qint64 page = -1;
        qsizetype place = -1;  // among its page's annotations, at the press
        bool dashed = false;
        bool changed = false;
        bool zeroSized = false;
        QPointF lastPoint;   // viewport
        Qt::KeyboardModifiers modifiers;
        QPainterPath ink;    // page space
        qint64 inkPage = -1;
        bool placeNoteOnRelease = false;
    } m_gesture;
    QTimer* m_autoscrollTimer = nullptr;
    // The selection the action menu was last offered for (or none).
    std::shared_ptr<wf::CPDFSelection> m_textSelection;

    // Rendering.
    std::unique_ptr<wf::PDFRenderThread> m_renderer;
    quint64 m_renderGeneration = 0;
    wf::PDFTileCache m_tiles{kTileBudgetBytes};
    wf::PDFTileCache m_placeholders{kPlaceholderBudgetBytes};
    QList<wf::PDFTileKey> m_lastRequested;
};
