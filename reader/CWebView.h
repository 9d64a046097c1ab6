#pragma once
// The reading view of reflowable books (CHM, EPUB, MOBI, FB2): a web view
// that loads the book's merged page through the content scheme, has the
// page scripts lay it out into pages, and turns pages, zooms and follows
// destinations.
//
// The page scripts and the "console" object they talk through live in the
// application's own script world: the book's own scripts can neither see
// nor call them. Script calls are asynchronous, so the view mirrors what it
// must answer at once (the current page; the page count is the reader's),
// and page steps asked for while one is on its way are queued in order.
//
// Each view has its own off-the-record profile whose content-scheme
// handler serves the shown reader. A book page never leaves for anything
// but its own page: links out of the book reach the document only through
// a user's click ("linkaction"), and the view refuses every other
// navigation and every new window.
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "annotations/CAnnotationAttributes.h"
#include "annotations/CXMLAnnotation.h"
#include "app/IRealView.h"
#include "reader/WheelPageTurns.h"

class CBookThumbsLoader;
class CCHMThumbsLoader;
class QMenu;
class QWebChannel;
class QWebEngineProfile;
class IDocContentsViewController;

namespace wf {
class CXMLAnnotation;
class MyDocDelegate;
class NotesBaseline;
class XMLBook;
} // namespace wf

// The page of a book view: no dialogs, no windows, no leaving the book.
class CWebBookPage : public QWebEnginePage {
    Q_OBJECT
public:
    CWebBookPage(QWebEngineProfile* profile, QObject* parent);

    // The page the view means to show; navigations within it are allowed.
    void setBookURL(const QUrl& url) { m_bookURL = url; }
    QUrl bookURL() const { return m_bookURL; }
    // A book shown topic by topic: its links lead the main frame from one
    // inner file of the book to another.
    void setTopicPages(bool on) { m_topicPages = on; }
    bool topicPages() const { return m_topicPages; }
    // The main frame's latest navigation, asked for by the view or by the
    // page (a link): a load that finishes at another address is one the
    // reader has already gone on from.
    void setLatestRequest(const QUrl& url) { m_latestRequest = url; }
    QUrl latestRequest() const { return m_latestRequest; }

    // Whether a navigation may happen: in the main frame only the book's
    // own page (any fragment), or with topic pages any inner file of the
    // book, and about:blank; in frames also the book's inner files. Nothing
    // else, whatever the scheme.
    static bool acceptsNavigation(const QUrl& url, bool isMainFrame, const QUrl& bookURL, bool topicPages = false);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override { return nullptr; }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    QUrl m_bookURL;
    QUrl m_latestRequest;
    bool m_topicPages = false;
};

class CWebView : public QWebEngineView, public IWebBookView {
    Q_OBJECT
    // What the book window reads of a reading view.
    Q_PROPERTY(int displayMode READ displayModeProperty)
    Q_PROPERTY(bool hasScrollContents READ hasScrollContents)
public:
    using ScriptResult = std::function<void(const QVariant&)>;

    // Zoom limits and step of the text size.
    static constexpr double kMinScale = 0.5;
    static constexpr double kMaxScale = 3.0;
    static constexpr double kScaleStep = 1.1;

    explicit CWebView(QWidget* parent = nullptr);
    ~CWebView() override;

    QWidget* viewWidget() override { return this; }

    // ---- showing a book ----
    void showDocument(const std::shared_ptr<wf::XMLBook>& book, QWidget* tocView,
                      IRealViewDelegate* delegate) override;
    void setWebViewPreferences();
    // Loads the reader's page: the merged book page, or in per-file mode
    // the file of the page to go to (else the home page).
    void setDocument(const std::shared_ptr<wf::XMLBook>& book);
    // Whether a large merged page comes in parts, its first pages shown
    // while the rest arrives (on unless turned off; from the next page
    // loaded on). Off, the page loads whole, as other views load it.
    void setLoadsLargePagesInParts(bool on) { setProperty("wfLargePagesWhole", !on); }
    void clearContent() override;
    wf::IRealDocument* document() const override;
    wf::XMLBook* book() const { return m_book.get(); }
    std::shared_ptr<wf::XMLBook> sharedBook() const { return m_book; }
    // Null once the delegate (a QObject) is gone.
    IRealViewDelegate* delegate() const override;
    void setPageToGo(quint64 page) override { _pageToGo = page; }
    void setDocViewController(IDocContentsViewController* controller) { m_docViewController = controller; }
    bool isInXMLOrgMode() const;
    QWebEnginePage* bookPage() const { return m_page; }
    // The reader's page count (0 before the page scripts report it).
    quint64 pageCount() const;

    // ---- pages ----
    quint64 currentPageIndex() const override { return _currentPageIndex; }
    void setCurrentPageIndex(quint64 index) override { _currentPageIndex = index; }
    void goToPageByIndex(qint64 index) override;
    void jumpToPageByIndex(qint64 index) override;
    // Page n (clamped to the last page) from its top (section 0), its end
    // (-1, going backwards) or a destination in it (1).
    void _goToPageIndex(qint64 index, int section);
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
    bool canGoToFirstPage() const { return !isInXMLOrgMode(); }
    bool canGoToLastPage() const { return !isInXMLOrgMode(); }
    void goToHomePage() override;
    void goToDestination(const wf::CDestination& destination) override;
    void loadURL(const QUrl& url) override;
    // Per-file mode: loads the topic file of a page; nothing for a page
    // without one.
    void loadChmPageWithIndex(qint64 index);
    // The content URL of a page's topic file; invalid without one.
    QUrl chmUrlForPageIndex(qint64 index) const;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    // Steps queued behind the one under way (tests).
    int pendingPageSteps() const { return int(m_pendingSteps.size()) + (m_stepBusy ? 1 : 0); }

    // ---- page flips: the view turns under the flip ----
    // The picture of the view inside its flip rectangle (the bounds inset
    // by 10 and 8 pixels, 15 and 18 in presentation): the page shown now,
    // whichever slot asks.
    QRect getFlipRect(int direction) const;
    QImage getFlipImage(int direction, QRectF* rect) override;
    void _goToNextPage_temp() override { goToNextPage(); }
    void _goToPreviousPage_temp() override { goToPreviousPage(); }
    bool turnsDuringFlip() const override { return true; }

    // ---- thumbnails ----
    // The loader of the book's page pictures, made on first use: of its
    // laid-out pages, or of its topics for a book shown topic by topic.
    std::shared_ptr<wf::IPageThumbnailSource> pageThumbnailSource() override;
    CBookThumbsLoader* thumbsLoader() const { return m_thumbsLoader.get(); }
    CCHMThumbsLoader* topicsLoader() const { return m_topicsLoader.get(); }

    // ---- layout ----
    qint64 displayMode() const override { return _displayMode; }
    // The layout the reader chose, the one stored with the book: in
    // presentation (which may show two pages at a time) the one it gives back.
    qint64 readingDisplayMode() const { return _dMode >= 0 ? _dMode : _displayMode; }
    int displayModeProperty() const { return int(_displayMode); }
    void setDisplayMode(qint64 mode) override;
    void setDisplayModeOnly(qint64 mode) override { _displayMode = mode; }
    int pageColorMode() const override { return _colorMode; }
    void setPageColorMode(int mode) override;
    bool hasScrollContents() const { return false; }

    // ---- zoom: the text size of the page scripts ----
    double scaleFactor() const override { return m_scale; }
    double actualSizeScale() const override { return m_actualScale; }
    void setActualSizeScale(double scale) override
    {
        if (scale > 0 && std::isfinite(scale))
            m_actualScale = scale;
    }
    void setScaleFactor(double factor) override;
    bool autoScales() const override { return false; }
    void setAutoScales(bool) override {}
    void zoomIn() override;
    void zoomOut() override;
    bool canZoomIn() const override;
    bool canZoomOut() const override;
    // A pinch: the text size grows by the magnification (0.1 = 10 %).
    void magnifyWithEvent(double magnification);

    // ---- presentation and full screen ----
    void enterPresentationMode() override;
    void exitPresentationMode() override { _inPresentationMode = false; }
    bool inPresentationMode() const override { return _inPresentationMode; }
    void enterFullscreenMode() override { _pageIndexBeforeLayout = qint64(_currentPageIndex); }
    void didEnterFullscreenMode() override;
    void cleanBeforeExitFullscreen() override;

    // ---- text settings ----
    void setTextLineHeight(qint64 tenths) override;
    void setTextFontName(const QString& name) override;
    void changeSubpixelRendering(bool on) override;
    void setPageMargin(qint64 pixels) override;
    void setPageMargin(qint64 pixels, ScriptResult applied);

    // ---- selection and search hits ----
    QString textSelection() const override;
    Q_INVOKABLE QString currentSelectionText() const { return textSelection(); }
    bool hasTextSelection() const { return !textSelection().isEmpty(); }
    void clearSelection() override;
    void clearHighlighted();
    // An empty list takes every search mark away.
    void setHighlightedSelections(const QList<std::shared_ptr<wf::ZOduSelection>>& selections) override;
    std::shared_ptr<wf::ZOduSelection> currentSelection() const override { return m_currentSelection; }
    void setCurrentSelection(const std::shared_ptr<wf::ZOduSelection>& selection) override
    {
        m_currentSelection = selection;
    }
    // Across the book's pages; a book shown topic by topic steps through a
    // topic's marks, then on to the next topic that holds the words.
    void selectNext(qint64 hitPage, const QString& text, const QString& words, qint64 fromPage,
                    std::function<void(qint64 page)> done = {}) override;
    void selectPrevious(qint64 hitPage, const QString& text, const QString& words, qint64 fromPage,
                        std::function<void(qint64 page)> done = {}) override;
    void setPageTexts(const QStringList& texts) override { m_pageTexts = texts; }
    // The text of the hit's page around the first of its words found: 40
    // characters before it and 160 after, cut at the text's ends; null when none.
    QString getContextStringFromWords(qint64 page, const QStringList& words) const override;
    static QString contextString(const QString& pageText, const QStringList& words);
    // Topic by topic: the topic after `from` (before it, going backwards),
    // round the book's `count` topics, whose text holds one of the words
    // (any case); -1 when no other one does. `textOf` reads a topic's text.
    static qint64 nextTopicHolding(qint64 from, int direction, qint64 count, const QStringList& words,
                                   const std::function<QString(qint64 topic)>& textOf);

    // ---- annotations (reader/CWebViewAnnotations.cpp) ----
    // The book's annotations are marks that the page scripts draw into its
    // page. The view keeps them (in page order, keyed by their page
    // position), makes them from the selection, draws the stored ones once
    // the pages are made (a topic page: those of its page), removes them
    // with undo steps in the document's undo manager, and reads and writes
    // the notes file through the notes store.
    //
    // Whether the view can mark the book shown now: a reader that keeps
    // annotations and a page whose scripts are running.
    bool canAnnotateText() const;
    // The kinds the marks of web books are: 104-108, and 210 (a highlight
    // with a note), while canAnnotateText.
    bool canAnnotate(qint64 kind) const override;
    int toolMode() const override { return _toolMode; }
    void setToolMode(int mode) override { _toolMode = mode; }
    qint64 annotationMode() const override { return _annotationMode; }
    // Takes the tool kinds 104-108 (and none); with text selected and no
    // tool chosen yet, the kind is made on the selection at once (104 as a
    // highlight with a note) and the tool stays off (false).
    bool setAnnotationMode(qint64 kind) override;
    bool inLinkNoteMode() const override { return _toolMode == 5 && _annotationMode == 105; }
    void setActionOnce(bool once) override { _actionOnce = once; }
    void setupNotationTools(const CAnnotationAttributes& attributes);
    // An annotation of the kind on the selection (210: a highlight that
    // opens its note), in the colour (invalid: the tool's). done gets the
    // annotation, or null when the selection could not be marked (the
    // reason was shown).
    void addAnnotationWithType(qint64 kind, const QColor& color) override;
    void addAnnotationWithType(qint64 kind, const QColor& color,
                               std::function<void(std::shared_ptr<wf::CXMLAnnotation>)> done);
    // Why the last selection was not marked ("" when it was).
    QString lastRefusal() const { return m_lastRefusal; }
    const QList<std::shared_ptr<wf::CXMLAnnotation>>& annotations() const { return _annotations; }
    int annotationCount() const override { return int(_annotations.size()); }
    // Where it stands among the annotations of its page, in the order they
    // are listed and stored; -1 when the book has no such annotation.
    qsizetype annotationPlaceOnPage(const wf::CXMLAnnotation* annotation) const;
    // The notes as styled text, in the list's order (reader/CWebViewNotes.cpp).
    std::unique_ptr<QTextDocument> getAllNotes() const override;
    IRealAnnotation* activeAnnotation() const override;
    std::shared_ptr<wf::CXMLAnnotation> activeXMLAnnotation() const { return _activeAnnotation; }
    void setActiveAnnotation(const std::shared_ptr<wf::CXMLAnnotation>& annotation);
    // The annotation of a position the page scripts report (with or without its page part).
    std::shared_ptr<wf::CXMLAnnotation> _getAnnotationBySelPos(const QString& position) const;
    // The messages of the marks.
    void setActiveAnnotationBySelPos(const QString& position);
    void setActiveAnnotationBySelPosWithContext(const QString& position);
    void editAnnotationBySelPos(const QString& position);
    void popAnnotationBySelPos(const QString& position);
    // A click on the page ("clickbookpage"): no mark stays active.
    void pageClicked();
    bool removeActiveAnnotation() override;
    // One undo step "Remove Annotation"; nested marks go first and come back with it.
    void deleteAnnotation(const std::shared_ptr<wf::CXMLAnnotation>& annotation);
    void removeAnnotation(const std::shared_ptr<wf::CXMLAnnotation>& annotation);
    // Every annotation, with no undo; false when there was none.
    bool removeAllAnnotations() override;
    void editActiveAnnotation(QObject* sender) override;
    // The note text the pop-up writes on every keystroke; empty text takes
    // the note away ("Remove Note"), the first text adds one ("Add Note").
    void setNoteText(const QString& text, wf::CXMLAnnotation* annotation);
    void setAnnotationLink(wf::CXMLAnnotation* annotation, const QString& link);
    void setAnnotationColor(IRealAnnotation* annotation, const QColor& color) override;
    void setNeedsDisplayForAnnotation(IRealAnnotation* annotation) override;
    QColor getLastHighlightColor() const override { return _lastHighlightColor; }
    QColor nextHighlightColor() const override
    {
        return _lastHighlightColor.isValid() ? _lastHighlightColor : _notationAttributes.highlightColor();
    }
    bool canOpenColorPanel() const override;
    // Brings the annotation's mark into view (its page first).
    void scrollAnnotationToVisible(const std::shared_ptr<wf::CXMLAnnotation>& annotation);
    // A left mouse-up over the page: the tool marks the selection, or the
    // selection's action menu opens.
    void mouseUp(const QPoint& viewPoint, Qt::KeyboardModifiers modifiers);
    void updateCurTextSelection();
    // The notes file: written (deleted when there is nothing to keep);
    // read: the annotations are kept and drawn once the pages are made.
    // Answers whether the file needs writing again (an older version).
    bool saveNotesToFile(const QString& path, QString* error = nullptr);
    // Hands the text typed into the open note pop-up, if any, to its annotation.
    void commitNotePopup();
    bool readNotesFromFile(const QString& path, QString* setAsidePath = nullptr, bool* unreadable = nullptr);
    void addAnnotationsFromDictionaries(const QVariantList& notes);
    // Draws the annotations of the page shown (all of them in the book's
    // layouts, those of the topic page in per-file mode); done once the
    // page scripts answered.
    void drawAnnotations(std::function<void()> done = {});
    // The pages were cut (again): each drawn annotation takes the page its
    // text begins on now, and annotationPagesChanged follows when one moved.
    // Topic pages are never cut again: nothing to do there.
    void refreshAnnotationPages();
    // Where the note pop-up of an annotation hangs: the point below its
    // note mark (view coordinates); invalid when it is not on the screen.
    void noteAnchorPoint(const std::shared_ptr<wf::CXMLAnnotation>& annotation, std::function<void(QPoint)> done);
    // The note pop-up: opened beside the annotation (focus: for typing),
    // and shut (its text already in the annotation).
    void openNotePopup(const std::shared_ptr<wf::CXMLAnnotation>& annotation, bool focus);
    void closeNotePopup();
    QWidget* notePopup() const;
    // The menu of the active annotation (its note or link, its colour,
    // removing it); null without one. Deleted when it closes.
    QMenu* annotationContextMenu();
    // The tool settings of the current kind.
    const CAnnotationAttributes& annotationAttributes() const { return _notationAttributes; }
    QColor notationColor() const override { return _notationAttributes.notationColor(_annotationMode); }
    void setNotationColor(const QColor& color) override;
    // Marks on text have no lines: the line settings are none.
    double notationLineThickness() const override { return 0.0; }
    qint64 notationLineStyle() const override { return -1; }
    bool notationDashed() const override { return false; }
    // The colour dialog: for the selected annotation, else the tool.
    void showColorPanel() override;

    // ---- bookmark marks (reader/CWebViewBookmarks.cpp) ----
    // A bookmarked page shows the ribbon picture in its page mark (the
    // "div.wf_pagemark" that leads every laid-out page).
    void insertBookmark(const std::shared_ptr<wf::IOutlineBookmark>& bookmark) override;
    void removeBookmarkAtPage(qint64 page, bool intoView) override;
    void readBookmarks(const QList<std::shared_ptr<wf::IOutlineBookmark>>& bookmarks) override;
    // Draws the marks of the bookmarked pages the view holds (a topic
    // loaded: its own mark), the earlier ones gone.
    void showBookmarkMarks();
    // The pages the view shows a mark on once they are in it.
    const QSet<qint64>& bookmarkedPages() const { return m_bookmarkedPages; }
    // A book shown topic by topic: what draws the reader's marks of a
    // topic (its annotations, its bookmark's ribbon) into that topic file
    // loaded elsewhere, as this view draws them when it shows the topic —
    // for its thumbnail and its printing. Run in the application's script
    // world of that page (the book's own scripts may be off there). Empty
    // when the topic has no marks.
    QString topicMarksScript(qint64 page) const;

    // ---- copying, printing and export (reader/CWebViewPrinting.cpp) ----
    void copySelection() override;
    bool canRenderPagesToPDF() const override;
    // The pages are printed by the web engine from the continuous layout
    // (the paged ones are switched to it for the time of the printing, and
    // back), each on a sheet of its own page size; the pages not asked for
    // are left out of the printing, and the page colours are those of
    // paper. A book shown topic by topic prints its topics one after
    // another, each as a browser prints a page, on paper of the system's
    // size. The whole book gets its contents as the PDF's outline. One
    // rendering at a time: another asked for meanwhile gets nothing.
    void renderPagesToPDF(const QList<qint64>& pages, std::function<void(const QByteArray& pdf)> done,
                          std::function<void(qint64 pagesDone)> progress) override;
    // The script that finds where the contents' entries lie among the
    // pages laid out for printing (tests read it): for each entry a list
    // of ["name" | "id", value] to look for, first found wins; answers
    // [page index, points below the page's top] per entry, -1 for none.
    static QString contentsPlacesScript(const QList<QList<QPair<QString, QString>>>& lookups);
    // Where the merged page keeps a contents entry's anchor ("file.html#id"
    // or an anchor alone): what to look for, in order.
    static QList<QPair<QString, QString>> anchorLookups(const QString& path);
    bool isRenderingPDF() const { return m_renderingPDF; }
    // The script that prepares the page for printing and the one that puts
    // it back (tests read them).
    static QString printPrepareScript(const QList<qint64>& pages);
    static QString printRestoreScript();

    // ---- the script bridge ----
    // A view call: wrapped so that a failing call is logged and answers nothing.
    void runJavascript(const QString& call, ScriptResult done = {});
    // Script text as given (already wrapped by the caller), in the scripts' world.
    void runScriptText(const QString& script, ScriptResult done = {});
    void runScript(const QString& text, std::function<void(const QVariant&)> done) override
    {
        runScriptText(text, std::move(done));
    }
    // The setting calls made before a book shows are not sent.
    bool isBookShown() const { return m_book != nullptr && m_loaded; }

    // ---- a picture held over the page while another is made ----
    void holdPicture() override;
    void releaseHeldPicture() override;
    bool holdsPicture() const override { return m_heldPicture != nullptr; }
    // At the latest this long after it was taken, the picture goes.
    static constexpr int kHeldPictureMs = 15000;

signals:
    // The main frame finished loading the book's page (or failed).
    void bookLoadFinished(bool ok);
    // A selection was made that its action menu should be offered for
    // (point in view coordinates).
    void actionMenuRequested(const QPoint& point);
    // The active annotation was clicked again: its menu.
    void annotationMenuRequested(const QPoint& point);
    // The page scripts told the text an annotation marks (its tip): after
    // it was made, and each time the page draws it.
    void markedTextChanged(const wf::CXMLAnnotation* annotation);
    // Annotations now stand on other pages (the pages were cut anew).
    void annotationPagesChanged();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // The page's own menu offers only what keeps the book in place: copy,
    // back and forward (no source, no saving, no other page).
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void makePage();
    // The bridge, the reading style sheet and the page scripts that draw
    // marks in a topic page, for topicMarksScript.
    static QString topicPageScriptsSource();
    void watchChild(QObject* child);
    bool handleKey(class QKeyEvent* e);
    bool handleWheel(class QWheelEvent* e);
    // A book shown topic by topic: the keys and the wheel scroll the topic,
    // and at its end (or top) go on to the next (or previous) one.
    bool handleTopicKey(class QKeyEvent* e, Qt::KeyboardModifiers mods);
    bool handleTopicWheel(class QWheelEvent* e);
    // Whether the topic shown is scrolled to its end (or to its top), from
    // the page's own mirror of its scroll position.
    bool topicScrolledTo(bool end) const;
    // One step to another topic at a time: a wheel still turning while the
    // next topic loads must not skip the ones after it.
    qint64 m_lastTopicStepMs = 0;
    bool handleNativeGesture(class QNativeGestureEvent* e);
    void onLoadFinished(bool ok);
    void enqueueStep(int direction);
    void runNextStep();
    // An answer of the page scripts to a move of this view: the page it shows.
    // Answers to a move made before the view was given a new page (another
    // book, layout or topic) are dropped.
    void pageShownByScript(const QVariant& answer, quint64 generation);
    void goToPageFromStep(qint64 base, int delta);
    void storeZoom();
    void stepSearch(int direction, qint64 hitPage, const QString& text, const QString& words, qint64 fromPage,
                    std::function<void(qint64)> done);
    void stepSearchInTopics(int direction, const QString& text, const QString& words, std::function<void(qint64)> done);
    void releaseConsole();
    void afterTextChange();
    void relayoutAfterTextChange(const QString& change = {});
    // Runs a call that may cut the pages again (it answers whether the
    // reader's place is still to come), the page pictured meanwhile.
    void runRecutKeepingPage(const QString& call);
    // Per-file mode: the shown topic file and the page it is.
    void _setPagePath(const QString& path);
    void _updateCurrentPage();
    void highlightPendingSelection();
    bool isPaged() const { return isPagedDisplayMode(_displayMode); }
    // A CHM book shown topic by topic: the topic file is the one page in view.
    bool showsTopicPages() const;
    // The colour the view shows where the page paints nothing yet.
    void applyPageBackground();
    // The scrolling layouts bring a mark just put on or taken off into view.
    bool scrollsToBookmarkMarks() const;
    void markBookmarkedPage(qint64 page, bool on, bool intoView);
    // setDisplayMode, with the page scripts told now or (runScript false)
    // by a later relayout.
    void applyDisplayMode(qint64 mode, bool runScript);
    // Leaving presentation: the layout and text size the reader had are
    // laid out again once the page has the window's own size back (the
    // window leaves full screen after the view has restored them), so that
    // pages are never cut for the full screen and shown shrunk afterwards.
    void relayoutWhenPageHasSize(QSize fullScreen, int triesLeft, quint64 generation);
    void runPendingRelayout();
    QSize m_sizeBeforePresentation;
    quint64 m_presentationGeneration = 0;
    bool m_relayoutPending = false;

    QPointer<CWebBookPage> m_page;
    QPointer<QWidget> m_heldPicture;
    // The view had the keys when its page began to load.
    bool m_hadKeysAtLoad = false;
    std::shared_ptr<CBookThumbsLoader> m_thumbsLoader;
    std::shared_ptr<CCHMThumbsLoader> m_topicsLoader;
    void renderTopicsToPDF(const QList<qint64>& topics, std::function<void(const QByteArray& pdf)> done,
                           std::function<void(qint64 topicsDone)> progress);
    QWebEngineProfile* m_profile = nullptr;
    QWebChannel* m_channel = nullptr;
    QPointer<QObject> m_console;
    std::shared_ptr<wf::MyDocDelegate> m_holder;
    std::shared_ptr<wf::XMLBook> m_book;
    IRealViewDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    IDocContentsViewController* m_docViewController = nullptr;
    QPointer<QWidget> m_tocView;
    QSet<QObject*> m_watched;
    bool m_loaded = false;
    bool m_going = false;
    // The engine's own default text encoding, for pages that name none.
    QString m_engineTextEncoding;

    QSet<qint64> m_bookmarkedPages;
    QString _pagePath;
    quint64 _currentPageIndex = 0;
    qint64 _pageIndexBeforeLayout = -1;
    qint64 _displayMode = kDisplaySinglePageContinuous;
    qint64 _dMode = -1;
    double _orgScale = 0.0;
    quint64 _pageToGo = 0;
    bool _inPresentationMode = false;
    int _colorMode = 0;
    double m_scale = 1.0;
    double m_actualScale = 1.0;
    int _toolMode = 2;
    qint64 _annotationMode = 0;
    CAnnotationAttributes _notationAttributes;
    // Annotations: the list in page order, the keys (the page part of the
    // position, and the in-page part alone), the active one, the one of the
    // last click, and the selection that last opened the action menu.
    QList<std::shared_ptr<wf::CXMLAnnotation>> _annotations;
    QHash<QString, std::shared_ptr<wf::CXMLAnnotation>> _annotationsDict;
    QHash<QString, std::shared_ptr<wf::CXMLAnnotation>> m_inPageKeys;
    std::shared_ptr<wf::CXMLAnnotation> _activeAnnotation;
    std::shared_ptr<wf::CXMLAnnotation> _lastClickAnnotation;
    std::shared_ptr<wf::CXMLAnnotation> _toBeActiveAnnotation;
    std::shared_ptr<wf::CXMLAnnotation> m_activeBeforeClick;
    // Notes of the file that are no annotation at all: written back as they were.
    QVariantList m_foreignNotes;
    // The notes last read from the notes file or written to it: another
    // tab of the same book writes the same file (wf::NotesBaseline).
    std::shared_ptr<wf::NotesBaseline> m_notesBaseline;
    bool _readingNotes = false;
    bool _actionOnce = false;
    QString _textSelection;
    QColor _lastHighlightColor;
    QString m_lastRefusal;
    QPointer<QWidget> m_notePopup;
    // Bumped at every new document: answers about marks of an older page are dropped.
    quint64 m_pageGeneration = 0;
    // At a place among its page's annotations (Undo of a removal), else after them.
    void _addAnnotation(const std::shared_ptr<wf::CXMLAnnotation>& annotation, qsizetype placeOnPage = -1);
    void _insertAnnotation(const std::shared_ptr<wf::CXMLAnnotation>& annotation, qsizetype placeOnPage);
    void _showAnnotation(const std::shared_ptr<wf::CXMLAnnotation>& annotation);
    void drawAnnotationParts(const QList<std::shared_ptr<wf::CXMLAnnotation>>& todo, qsizetype from,
                             quint64 generation, std::function<void()> done);
    void _removeAnnotationFromParents(const std::shared_ptr<wf::CXMLAnnotation>& annotation);
    void _removeAnnotationFromView(const std::shared_ptr<wf::CXMLAnnotation>& annotation);
    void _addNoteText(const QString& text, const std::shared_ptr<wf::CXMLAnnotation>& annotation);
    void _removeNoteFromAnnotation(const std::shared_ptr<wf::CXMLAnnotation>& annotation);
    std::shared_ptr<wf::CXMLAnnotation> sharedAnnotation(const IRealAnnotation* annotation) const;
    void forgetAnnotations();
    void takeAnnotationPages(const QVariantMap& pages);
    // The book document hears of a change (of that annotation, when one).
    void annotationsDidChange(const wf::CXMLAnnotation* annotation = nullptr);
    void showRefusal(const QString& reason);
    void editLinkOf(const std::shared_ptr<wf::CXMLAnnotation>& annotation);
    wf::UndoManager* documentUndoManager() const;
    // The page of a new document: no mark of the annotations is in it.
    void pageWillChange();
    // The page's own menu: the document's items at a selection or a blank spot.
    void popPageMenu(const QPoint& globalPos);
    // The laid-out pages' texts (page N has text N - 1) and where the last find stopped.
    QStringList m_pageTexts;
    std::shared_ptr<wf::ZOduSelection> m_currentSelection;

    // Page steps: the one under way and those asked for meanwhile.
    bool m_stepBusy = false;
    QList<int> m_pendingSteps;
    // Scrolling layouts: the page the last requested move goes to, until it
    // is answered, so that quick steps add up.
    qint64 m_pendingTarget = -1;
    int m_movesInFlight = 0;
    // Counts the pages the view was given (setDocument, clearContent).
    quint64 m_contentGeneration = 0;
    wf::WheelPageTurns m_wheelTurns;
    bool m_renderingPDF = false;
    // Per-file mode: a search hit to highlight once its topic has loaded.
    struct PendingHighlight {
        QString text;
        QString words;
        qint64 page = -1;
        // Going backwards lands on the topic's last mark.
        int direction = 1;
    };
    std::optional<PendingHighlight> _toHighlightedSelection;
};
