#pragma once
// The reading view of a book as its document drives it (the web view of
// reflowable books; the PDF and comic views later), and what a reading view
// asks of its document in turn. The views live above the application shell,
// so the shell knows them only through these two contracts.
#include "app/IRealAnnotation.h"
#include "platform/PdfPages.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>

class QObject;
class QWidget;

namespace wf {
class IOutlineBookmark;
class IPageThumbnailSource;
class IRealDocument;
class ZOduSelection;
class XMLBook;
class CDestination;
class UndoManager;
} // namespace wf

class IRealView;

// What an FDF file holds for the book in a view: the note property
// dictionaries it would add, how many of its annotations make none, and
// whether it names another PDF file than the book (it may then belong to
// another book, and the reader is asked first).
struct FDFNotesRead {
    bool ok = false;
    // Why nothing can be taken from the file (when not ok).
    QString reason;
    QVariantList notes;
    qint64 skipped = 0;
    bool otherFile = false;
    // The name of the PDF the file was made for; empty when it names none.
    QString fileName;
};

// Display modes shared by every reading view.
enum BookDisplayMode : int {
    kDisplaySinglePage = 0,            // one page at a time
    kDisplaySinglePageContinuous = 1,  // one page wide, scrolling
    kDisplayTwoUp = 2,                 // two pages at a time
    kDisplayTwoUpContinuous = 3,       // two pages side by side, scrolling
    kDisplayPerFile = 4,               // a CHM book topic by topic (4 and up)
};

inline bool isPagedDisplayMode(qint64 mode) { return mode == kDisplaySinglePage || mode == kDisplayTwoUp; }

// Notices of the reading views (object: the view, unless said otherwise).
inline const QString kPDFViewPageChangedNotification = QStringLiteral("PDFViewPageChangedNotification");
inline const QString kPDFViewDisplayModeChangedNotification =
    QStringLiteral("PDFViewDisplayModeChangedNotification");
inline const QString kPDFViewChangedHistoryNotification = QStringLiteral("PDFViewChangedHistoryNotification");
inline const QString kCBookViewPageFlipNotification = QStringLiteral("CBookViewPageFlipNotification");
inline const QString kCBookViewActiveAnnotationDidChangeNotification =
    QStringLiteral("CBookViewActiveAnnotationDidChangeNotification");
// User info "annotation" (the annotation, as a pointer) and "page" (its page index).
inline const QString kCBookViewDidAddAnnotationNotification = QStringLiteral("CBookViewDidAddAnnotationNotification");
inline const QString kCBookViewDidRemoveAnnotationNotification =
    QStringLiteral("CBookViewDidRemoveAnnotationNotification");
// The book document, with {"article": its library item}: its annotations were saved.
inline const QString kCBookDidChangeAnnotationNotification = QStringLiteral("CBookDidChangeAnnotationNotification");
// Object: the book document.
inline const QString kCustomFontChangedNotification = QStringLiteral("CustomFontChangedNotification");

// The book document as its reading view sees it.
class IRealViewDelegate {
public:
    virtual ~IRealViewDelegate() = default;
    // Per-book preferences ("ZoomFactor", ...): invalid when unset.
    virtual QVariant getPreferenceWithKey(const QString& key) const = 0;
    virtual void setPreference(const QVariant& value, const QString& key) = 0;
    // The pointer moved near an edge of the view (point in view coordinates).
    virtual void CBookView_toggleOperationsWindow(QWidget* view, const QPoint& location) {}

    // ---- web views ----
    // The object the page scripts know as "console" (owned by the document).
    virtual QObject* webConsole() { return nullptr; }
    // The main frame finished loading (or failed to).
    virtual void webViewDidFinishLoad(IRealView* view, bool ok) {}
    // The main frame's location or history changed.
    virtual void webViewLocationChanged(IRealView* view) {}
    // A message of the page scripts ("scrollpage", "contentinit", ...).
    virtual QVariant webviewNotification(const QString& name, const QVariant& info) { return {}; }
    // An annotation of the view was changed from outside (colour, lines).
    virtual void CBookView_didUpdateAnnotation(IRealView* view, IRealAnnotation* annotation) {}
    // The book document's undo manager, where the view's annotation edits
    // go; null when there is none.
    virtual wf::UndoManager* undoManager() { return nullptr; }
};

class IRealView {
public:
    virtual ~IRealView() = default;
    virtual QWidget* viewWidget() = 0;

    // ---- showing a book ----
    // (Each kind of view binds to its reader with a showDocument of its own
    // that takes the reader type it shows.)
    // Forgets the reader, its marks and the history.
    virtual void clearContent() = 0;
    virtual wf::IRealDocument* document() const = 0;
    virtual IRealViewDelegate* delegate() const = 0;
    virtual void setPageToGo(quint64 page) {}

    // ---- pages ----
    virtual quint64 currentPageIndex() const = 0;
    virtual void setCurrentPageIndex(quint64 index) = 0;
    virtual void goToPageByIndex(qint64 index) = 0;
    // A move the reader made on purpose (Go to Page, a link, a bookmark):
    // Back returns from it. Views whose every move is kept need nothing more.
    virtual void jumpToPageByIndex(qint64 index) { goToPageByIndex(index); }
    virtual void goToNextPage() = 0;
    virtual void goToPreviousPage() = 0;
    virtual bool canGoToNextPage() const = 0;
    virtual bool canGoToPreviousPage() const = 0;
    virtual void goToRealNextPage() = 0;
    virtual void goToRealPreviousPage() = 0;
    virtual bool canGoToRealNextPage() const = 0;
    virtual bool canGoToRealPreviousPage() const = 0;
    virtual void goToFirstPage() = 0;
    virtual void goToLastPage() = 0;
    virtual void goToHomePage() = 0;
    virtual void goToDestination(const wf::CDestination& destination) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;

    // ---- page flips (directions: 0 back, 1 none, 2 forward) ----
    // The picture of the page (or spread) a flip that way shows, and where
    // it stands in the view (rect); null when the flip has nothing to show.
    virtual QImage getFlipImage(int direction, QRectF* rect) { return QImage(); }
    // Views that turn under the flip (web books): the temporary turns the
    // flip makes while it runs, undone when it is cancelled. Other views
    // turn only at the end (_finishFlipPage).
    virtual void _goToNextPage_temp() {}
    virtual void _goToPreviousPage_temp() {}
    virtual bool turnsDuringFlip() const { return false; }
    // Whether a page follows the one shown (for views that turn during the flip).
    virtual bool canFlipNext() const { return canGoToNextPage(); }
    // The flip ended on the side of that direction.
    virtual void _finishFlipPage(int direction) {}

    // ---- thumbnails ----
    // Where the pictures of the pages come from; null for a view without.
    virtual std::shared_ptr<wf::IPageThumbnailSource> pageThumbnailSource() { return nullptr; }
    // The label of a page under its thumbnail: the page's own label where
    // the book has labels, else its number.
    virtual QString pageLabelAtIndex(qint64 index) const { return QString::number(index + 1); }

    // ---- layout ----
    virtual qint64 displayMode() const = 0;
    virtual void setDisplayMode(qint64 mode) = 0;
    virtual void setDisplayModeOnly(qint64 mode) = 0;
    virtual int pageColorMode() const = 0;
    virtual void setPageColorMode(int mode) = 0;

    // ---- zoom ----
    virtual double scaleFactor() const = 0;
    virtual void setScaleFactor(double factor) = 0;
    // The scale "Actual Size" returns to: the book's own size, the one it
    // opens at when nothing is stored.
    virtual double actualSizeScale() const { return 1.0; }
    virtual bool autoScales() const = 0;
    virtual void setAutoScales(bool on) = 0;
    virtual void zoomIn() = 0;
    virtual void zoomOut() = 0;
    virtual bool canZoomIn() const = 0;
    virtual bool canZoomOut() const = 0;
    virtual void rotateLeft() {}
    virtual void rotateRight() {}

    // ---- presentation and full screen ----
    virtual void enterPresentationMode() = 0;
    virtual void exitPresentationMode() = 0;
    virtual bool inPresentationMode() const = 0;
    virtual void enterFullscreenMode() = 0;
    virtual void didEnterFullscreenMode() = 0;
    virtual void cleanBeforeExitFullscreen() = 0;

    // ---- text settings of reflowable books ----
    virtual void setTextLineHeight(qint64 tenths) {}
    virtual void setTextFontName(const QString& name) {}
    virtual void changeSubpixelRendering(bool on) {}
    virtual void setPageMargin(qint64 pixels) {}

    // ---- page scripts of web views ----
    // Runs script text (already wrapped by the caller) in the page scripts'
    // world; done gets the result, an invalid one when the call failed.
    virtual void runScript(const QString& text, std::function<void(const QVariant&)> done = {})
    {
        if (done)
            done(QVariant());
    }
    virtual void loadURL(const QUrl& url) {}
    virtual QString getContextStringFromWords(qint64 page, const QStringList& words) const { return {}; }

    // ---- selection and annotations (the parts the document needs now) ----
    virtual QString textSelection() const { return {}; }
    virtual void clearSelection() {}
    // Whether the view draws annotations of the kind on its book (the tools'
    // codes 100-109, and 210: a highlight with a note on the selected text).
    // The menus offer a kind only where the view in front answers yes, so a
    // view that learns a kind has it offered without more ado.
    virtual bool canAnnotate(qint64 kind) const { return false; }
    // Tool modes: 2 text selection, 5 annotating.
    virtual int toolMode() const { return 2; }
    virtual void setToolMode(int mode) {}
    virtual qint64 annotationMode() const { return 0; }
    // Answers whether the view takes the annotation kind (0 for none).
    virtual bool setAnnotationMode(qint64 kind) { return kind == 0; }
    virtual bool inLinkNoteMode() const { return false; }
    // The selected annotation; null when none.
    virtual IRealAnnotation* activeAnnotation() const { return nullptr; }
    // Removes the selected annotation (an undo step); false when none is selected.
    virtual bool removeActiveAnnotation() { return false; }
    // Removes every annotation of the book, with no undo; false when there was none.
    virtual bool removeAllAnnotations() { return false; }
    virtual int annotationCount() const { return 0; }
    // Edits the selected annotation: its text in place, else its note.
    virtual void editActiveAnnotation(QObject* sender) {}
    // The annotation tool ends after one annotation.
    virtual void setActionOnce(bool once) {}
    // The platform's colour and font dialogs for the tools and the selected annotation.
    virtual bool canOpenColorPanel() const { return false; }
    virtual bool canOpenFontPanel() const { return false; }
    virtual void showColorPanel() {}
    virtual void openFontPanel() {}
    // An annotation of the kind on the selection, in the colour (invalid:
    // the tool's colour).
    virtual void addAnnotationWithType(qint64 kind, const QColor& color) {}
    // Recolours an annotation: redrawn and reported to the delegate.
    virtual void setAnnotationColor(IRealAnnotation* annotation, const QColor& color) {}
    // Draws an annotation again after a change of its lines.
    virtual void setNeedsDisplayForAnnotation(IRealAnnotation* annotation) {}
    // The colour last given to a highlight; invalid when none.
    virtual QColor getLastHighlightColor() const { return {}; }
    // The colour a highlight made without one takes: the last given, else
    // the highlight tool's.
    virtual QColor nextHighlightColor() const { return getLastHighlightColor(); }
    // The settings of the current tool (of annotationMode()).
    virtual QColor notationColor() const { return {}; }
    virtual void setNotationColor(const QColor& color) {}
    virtual double notationLineThickness() const { return 0.0; }
    virtual void setNotationLineThickness(double thickness) {}
    virtual qint64 notationLineStyle() const { return -1; }
    virtual void setNotationLineStyle(qint64 style) {}
    virtual bool notationDashed() const { return false; }
    virtual void setNotationDashed(bool dashed) {}

    // ---- bookmark marks (the bookmarks themselves are the document's) ----
    // Marks the bookmark's page, scrolled into view in a scrolling layout.
    virtual void insertBookmark(const std::shared_ptr<wf::IOutlineBookmark>& bookmark) {}
    // Takes the page's mark away; intoView scrolls to it as above.
    virtual void removeBookmarkAtPage(qint64 page, bool intoView) {}
    // Marks the pages of the bookmarks (and only those), without scrolling;
    // a page the book doesn't have is skipped.
    virtual void readBookmarks(const QList<std::shared_ptr<wf::IOutlineBookmark>>& bookmarks) {}
    // ---- notes out and in ----
    // The book's notes as styled text (page headings, each marked text
    // styled like its mark, each note): a PDF book's page by page, a web
    // book's in their list order. Null when the view keeps no notes.
    virtual std::unique_ptr<QTextDocument> getAllNotes() const { return nullptr; }
    // Views whose notes travel as FDF files (PDF books): the book's notes as
    // an FDF file for its PDF; what a file would add to this book (a reader
    // that any thread may run, as a large file takes a while); and adding
    // those the book doesn't have yet (one undo step; answers how many were
    // added, and tells how many the book had already).
    virtual bool exchangesNotesAsFDF() const { return false; }
    virtual QByteArray notesFDFData() const { return {}; }
    virtual std::function<FDFNotesRead(const QByteArray& data)> fdfNotesReader() const { return {}; }
    virtual qint64 importFDFNotes(const QVariantList& notes, qint64* alreadyThere = nullptr) { return 0; }

    // ---- copying, printing and export ----
    // The reader's own annotations on the pages (0-based; empty: every
    // page), drawn as they show, for printing and export to lay over the
    // book's pages; empty when those pages have none.
    virtual wf::PdfPages::Overlay annotationOverlay(const QList<qint64>& pages) const { return {}; }
    // Copies the selected text to the clipboard.
    virtual void copySelection() {}
    // Whether the view can make PDF pages of its book now (a laid-out web
    // book; a PDF book prints from its own file instead).
    virtual bool canRenderPagesToPDF() const { return false; }
    // Makes a PDF document of the pages (0-based indexes; empty: every
    // page), one PDF page per book page in ascending order, with the text
    // kept as text. done gets the data on the interface thread, empty when
    // it could not be made. The view looks as before once done is called.
    // A view that makes the pages one by one tells progress how many are
    // made so far (interface thread); one that lays them out in one go
    // never calls it.
    virtual void renderPagesToPDF(const QList<qint64>& pages, std::function<void(const QByteArray& pdf)> done,
                                  std::function<void(qint64 pagesDone)> progress)
    {
        Q_UNUSED(progress);
        if (done)
            done({});
    }

    // ---- find and search hits ----
    // The hits the view marks; an empty list takes every mark away.
    virtual void setHighlightedSelections(const QList<std::shared_ptr<wf::ZOduSelection>>& selections) {}
    // Where the last find stopped; null when nowhere.
    virtual std::shared_ptr<wf::ZOduSelection> currentSelection() const { return nullptr; }
    virtual void setCurrentSelection(const std::shared_ptr<wf::ZOduSelection>& selection) {}
    // Views of paged text (web books): the next (previous) match of the
    // words (joined with "^^") through the page scripts, from the current
    // mark of fromPage, else from that page's start (end); past the page's
    // last (first) match on to hitPage, or with -1 to the next page that
    // holds a word, round the book. done gets the page shown, -1 for none.
    virtual void selectNext(qint64 hitPage, const QString& text, const QString& words, qint64 fromPage,
                            std::function<void(qint64 page)> done = {})
    {
        if (done)
            done(-1);
    }
    virtual void selectPrevious(qint64 hitPage, const QString& text, const QString& words, qint64 fromPage,
                                std::function<void(qint64 page)> done = {})
    {
        if (done)
            done(-1);
    }
    // Views of PDF pages: where a find starts on a page, how two matches
    // compare, and how a match is shown (with the other words of the page
    // marked).
    virtual std::shared_ptr<wf::ZOduSelection> getFirstmostAnchorSelection(qint64 page) const { return nullptr; }
    virtual std::shared_ptr<wf::ZOduSelection> getLastmostAnchorSelection(qint64 page) const { return nullptr; }
    virtual bool isFirstSelection(const wf::ZOduSelection& selection, const QStringList& words) const
    {
        return false;
    }
    virtual bool isLastSelection(const wf::ZOduSelection& selection, const QStringList& words) const
    {
        return false;
    }
    virtual bool isBeforeSelection(const wf::ZOduSelection& selection, const wf::ZOduSelection& other) const
    {
        return false;
    }
    virtual void gotoSelectionPage(const std::shared_ptr<wf::ZOduSelection>& selection, const QStringList& words) {}
    virtual void showSelectionAtPlace(const std::shared_ptr<wf::ZOduSelection>& selection, const QStringList& words) {}
};

// The reading view of a reflowable book: it shows the merged page of an
// XMLBook through the content scheme.
class IWebBookView : public IRealView {
public:
    // Binds the view to the reader and starts loading its page.
    virtual void showDocument(const std::shared_ptr<wf::XMLBook>& book, QWidget* tocView,
                              IRealViewDelegate* delegate) = 0;
    // The texts of the laid-out pages (page N has text N - 1), kept for the
    // context of search hits (getContextStringFromWords).
    virtual void setPageTexts(const QStringList& texts) {}
    // The text size the book opens at when nothing is stored: what "Actual
    // Size" returns to (actualSizeScale).
    virtual void setActualSizeScale(double scale) = 0;
    // A picture of what the view shows now stays over it until released
    // (or, at the latest, a while later), so that the page it loads
    // meanwhile is not seen before it is laid out.
    virtual void holdPicture() {}
    virtual void releaseHeldPicture() {}
    virtual bool holdsPicture() const { return false; }
};
