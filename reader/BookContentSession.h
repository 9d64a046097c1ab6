#pragma once
// What a book document does for the content view of a reflowable book
// (CHM, EPUB, MOBI, FB2): it shows the book in the content controller's
// reading view with its contents beside it, restores and saves the
// per-book reading state ("last path", "display mode", "ZoomFactor", the
// text settings), and is the web view's delegate: it offers the page
// scripts the "console" object, loads the scripts in order and starts them,
// answers their messages, and writes the page cache once the pages are
// made.
//
// The content controller of the book's tab owns one session per reading;
// the book document reaches it through IBookContent, and the session reaches
// the document only through IBookContentHost.
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "app/IBookContent.h"
#include "app/IRealView.h"
#include "reader/AnnotationListController.h"
#include "reader/BookContentsList.h"
#include "reader/WEBConsole.h"
#include "reader/WebScriptCalls.h"
#include "formats/COutline.h"
#include "platform/StoredNames.h"

class IDocContentsViewController;
class QTreeView;

namespace wf {
class XMLBook;
class BookDOMSnapshot;
} // namespace wf

class BookContentSession : public QObject,
                           public IBookContent,
                           public IRealViewDelegate,
                           public IWebConsoleDelegate,
                           public wf::IOutlineDelegate,
                           public IAnnotationListHost {
    Q_OBJECT
public:
    // Per-book keys.
    static constexpr wf::BookPreferenceKey kLastPathKey = wf::BookPreference::LastPath;
    static constexpr wf::BookPreferenceKey kDisplayModeKey = wf::BookPreference::DisplayMode;
    static constexpr wf::BookPreferenceKey kZoomFactorKey = wf::BookPreference::ZoomFactor;
    static constexpr wf::BookPreferenceKey kIndexingKey = wf::BookPreference::Indexing;
    static constexpr wf::BookPreferenceKey kPageMarginKey = wf::BookPreference::PageMargin;
    static constexpr wf::BookPreferenceKey kTextLineHeightKey = wf::BookPreference::TextLineHeight;
    static constexpr wf::BookPreferenceKey kTextFontNameKey = wf::BookPreference::TextFontName;
    static constexpr wf::BookPreferenceKey kCustomTextFontNameKey = wf::BookPreference::CustomTextFontName;
    static constexpr wf::BookPreferenceKey kCustomTextFontDescKey = wf::BookPreference::CustomTextFontDesc;
    // Display mode stored for a CHM book shown topic by topic.
    static constexpr qint64 kOrgModeStoredDisplayMode = 10;

    BookContentSession(IBookContentHost* host, QObject* parent = nullptr);
    ~BookContentSession() override;

    WEBConsole* console() const { return m_console; }
    QObject* contentObject() override { return this; }
    void setContentController(IDocContentsViewController* controller);
    IDocContentsViewController* contentController() const { return m_controller; }
    IRealView* realView() const;
    // The host's contents, else those made here.
    wf::COutline* tocSource() const;

    // ---- showing the book ----
    void showDocumentContent() override;
    // The reader is about to go: the contents list lets go of the sources
    // before they are freed, and nothing of the old book is kept.
    void releaseSources() override;
    void setupTOCSource();
    std::shared_ptr<wf::DocOutline> outlineTop() const;

    // ---- navigation and per-book state ----
    // Before the book has pages the page is kept and gone to once it has.
    // A page the reader asked for (Go to Page, a link, a bookmark): Back
    // returns from it.
    void goToPage(qint64 pageIndex) override;
    void goToPageByLabel(const QString& label);
    qint64 pageToGo() const { return _pageToGo; }
    qint64 _getLastViewedPage() const;
    qint64 _gotoLastViewedPage();
    void _setupScale();
    QString currentPageLabel() const;
    // The pages are being cut (at the first opening, or again for another
    // text size or layout): the page count and the contents' pages are
    // not those of the pages shown until the cut is over.
    bool isCountingPages() const { return m_paginating; }
    // The page scripts show pages of the page loaded last (while they are
    // counted too).
    bool showsPages() const { return m_pagesBegun; }
    // The reader's index is open, or built for the pages as they are, and
    // no cut of the pages is under way.
    bool isSearchable() const override { return m_searchReady && !m_paginating; }
    void saveBookPreferences() override;
    // The page the reader is at, or is being taken to: a page asked for
    // before the book had pages, else the place the reading opens at until
    // the view has shown a page, else the view's page; -1 while the view
    // has no book. What a save stores as "last path".
    qint64 readingPlace() const override;
    void showPageWhenRead(qint64 page) override;
    // The document goes: state saved, no more messages from the page.
    void prepareForClosing() override;
    bool inClosing() const { return m_closing; }
    QString currentTopic() const override;
    void showTopicWhenRead(const QString& topic) override { m_topicToShow = topic; }
    void keepPageShownUntilReadAgain() override;

    // ---- the page scripts ----
    void runJavascript(const QString& script);
    void loadJavascriptFile(const QString& name);
    void loadBookJavascripts(bool paginate);
    // The resource text of a page script ("" when it is missing).
    static QString javascriptFileText(const QString& name);
    // The scripts loaded for a page, in order.
    static QStringList bookScriptNames(bool paginate);
    static QStringList chmScriptNames(bool annotations);
    // The set-up of the page scripts (an unset reading font is stored on the way).
    wf::WebScript::BookContentSettings bookContentSettings(bool paginate);

    // ---- IRealViewDelegate ----
    QVariant getPreferenceWithKey(const QString& key) const override;
    void setPreference(const QVariant& value, const QString& key) override;
    void CBookView_toggleOperationsWindow(QWidget* view, const QPoint& location) override;
    QObject* webConsole() override { return m_console; }
    void webViewDidFinishLoad(IRealView* view, bool ok) override;
    void webViewLocationChanged(IRealView* view) override;
    QVariant webviewNotification(const QString& name, const QVariant& info) override;
    void CBookView_didUpdateAnnotation(IRealView* view, IRealAnnotation* annotation) override;
    wf::UndoManager* undoManager() override;

    // ---- annotations ----
    // Writes the view's annotations to the notes file (the file goes when
    // there are none); false for a book that keeps none, or a failed write.
    bool saveNotesToFile(const QString& path, QString* error = nullptr) override;
    void commitEditing() override;
    void annotationsCleared() override { m_annotations->reloadAnnotationSource(); }
    // The book's notes file into the view; marks follow once the pages are made.
    void readBookNotes();

    // ---- IWebConsoleDelegate ----
    qint64 consoleCurrentPageIndex() const override;

    // ---- IOutlineDelegate ----
    QString getPageLabelAtIndex(qint64 index) const override { return QString::number(index + 1); }

    // ---- the sidebar's annotation list (reader/BookContentSessionAnnotations.cpp) ----
    AnnotationListController* annotationList() const { return m_annotations; }
    // Whether the book shown takes annotations (a CHM book may not).
    bool takesAnnotations() const;
    wf::IOutlineDocument* annotationOutlineDocument() override;
    QObject* annotationDocView() override;
    IRealView* annotationRealView() override { return realView(); }
    bool isPDFAnnotationList() const override { return false; }
    QString annotationPageLabel(qint64 page) const override { return getPageLabelAtIndex(page); }
    qint64 annotationPlaceOnPage(const wf::ZOduAnnotation& annotation) const override;
    QString annotationLinkTitle(const wf::ZOduAnnotation& annotation) override;
    std::shared_ptr<wf::ZOduAnnotation> activeListAnnotation() override;
    void deleteListAnnotations(const QList<std::shared_ptr<wf::ZOduAnnotation>>& annotations) override;
    void showListAnnotation(const std::shared_ptr<wf::ZOduAnnotation>& annotation) override;
    void editListAnnotation(const std::shared_ptr<wf::ZOduAnnotation>& annotation) override;
    void removeListAnnotationNote(const std::shared_ptr<wf::ZOduAnnotation>& annotation) override;
    QObject* annotationBookDocument() const override;

    // ---- text settings ----
    qint64 pageMargin() const;
    void setPageMargin(qint64 margin);
    qint64 textLineHeight() const;
    void setTextLineHeight(qint64 tenths);
    QString textFontName();
    QString customTextFontName() const;
    QString customTextFontDesc() const;
    int textFontIndex();
    void selectTextFontIndex(int index) override;
    void setCustomTextFontName(const QString& name, const QString& desc) override;

    // ---- the page cache ----
    // Whether markup is a whole laid-out page of pageCount pages, without the
    // web engine's parse-error banner: only such a page is ever handed over
    // as the cache.
    static bool isCompleteBookCache(const QString& markup, quint64 pageCount);
    // No cache write is on its way (tests).
    bool cacheWriteFinished() const { return m_cacheWrites == 0; }

    // ---- rules of the stored values (pure) ----
    static qint64 readMargin(const QVariant& stored);
    static qint64 readLineHeight(const QVariant& stored);
    // "last path": a number, or an older string whose page follows its
    // first ten characters; -1 for anything else.
    static qint64 readLastPath(const QVariant& stored);
    // COpenDocWithLocation: 1 the last page, 2 the first bookmark (else the
    // last page), anything else the beginning (-1).
    static qint64 lastViewedPage(qint64 pageToGo, qint64 openWithLocation, qint64 firstBookmarkPage,
                                 const QVariant& lastPath);
    struct ScaleChoice {
        bool autoScale = false;
        bool setFactor = false;
        double factor = 1.0;
    };
    // The zoom a book opens at: the stored "ZoomFactor", else 1.0 when books
    // open unzoomed, else the text multiplier; without one (a comic, a PDF)
    // the view keeps its own scale.
    // The contents entry the reader is in at a page: the deepest entry at or
    // before it; nullptr before every entry (the cover, the title pages).
    static wf::DocOutline* contentsEntryOfPage(qint64 page, wf::DocOutline* root);
    // The page of a CHM topic file: that of its first contents entry (in
    // contents order) with a page; -1 when none names it.
    static qint64 pageOfTopic(const QString& topic, const wf::DocOutline* root);
    // The CHM topic file a merged page is in; empty before every topic.
    static QString topicOfPage(qint64 page, const wf::DocOutline* root);
    static ScaleChoice scaleChoice(const QVariant& storedZoom, bool openUnzoomed,
                                   std::optional<double> textMultiplier);
    static void applyScaleChoice(IRealView* view, const ScaleChoice& choice);

    // Where links from a page go (the system's opener by default).
    using URLOpener = std::function<void(const QUrl&)>;
    static void setURLOpener(URLOpener opener);
    // http, https, mailto and wfbook only; a link to book 0 gets this book's id.
    static QUrl externalLinkTarget(const QUrl& url, qint64 bookId);
    // Opens a link clicked in a book of that id (by the rule above): another
    // book through the document controller, any other address outside.
    static void openExternalLink(const QUrl& url, qint64 bookId);

signals:
    // The pages are made and the page's snapshot was read (contentinit of
    // a cached page, processover of a new one).
    void pagesReady(quint64 pageCount);
    // A page cache write ended.
    void bookCacheWritten(bool ok);

private:
    // recorded: Back returns from the move (the reader's own, not a restored place).
    void showPageAt(qint64 pageIndex, bool recorded);
    QMetaObject::Connection m_fontObserver;
    void handleScrollPage(qint64 page);
    // A cut again begins: the reader's place stays what it was until the
    // cut shows it (or the reader goes elsewhere).
    void keepPlaceThroughCut();
    // The cut shows the reader's place, or the reader went elsewhere, or
    // the cut is over: the page shown is the reader's from now on.
    void endPlaceThroughCut();
    void handleContentInit(quint64 pageCount);
    void handleProcessOver(quint64 pageCount);
    void openLink(const QString& urlText);
    void fetchSnapshot(std::function<void(const wf::BookDOMSnapshot&)> done);
    void fetchSnapshotStep(std::weak_ptr<wf::XMLBook> asked, std::function<void(const wf::BookDOMSnapshot&)> done);
    void applySnapshot(const wf::BookDOMSnapshot& snapshot);
    void _checkXMLSearchIndex(bool haveDocument);
    // The book can be searched from now on: its host hears it (a search
    // asked while it loaded runs).
    void searchIndexReady();
    void writeBookCache(quint64 pageCount);
    void bookCacheWriteEnded(bool ok);
    void applyPendingPage();
    void goToLastViewedPageWhenMade(IRealView* view);
    void setupTocView();
    void _handlePageChangedNotification();
    // A contents item was opened: the current page's row below it is selected.
    void _handleTocExpandedNotification(const QModelIndex& item);
    void outlineSelectionChanged();
    void startObserving();
    void stopObserving();
    // Hands the book to the view, once its page can be served.
    void showInView();
    // The selection's action menu (with the highlight colours) and an annotation's menu.
    void popActionMenu(const QPoint& viewPoint);
    void popAnnotationMenu(const QPoint& viewPoint);
    // A CHM book shown topic by topic: what its first topic page sets up.
    void startTopicPages();
    // The merged layout: goes to the topic asked for, once the contents know their pages.
    // Goes to the topic to show, if any: answers the page it goes to, else -1.
    qint64 showTopicToShow();

    IBookContentHost* m_host = nullptr;
    QPointer<WEBConsole> m_console;
    IDocContentsViewController* m_controller = nullptr;
    std::unique_ptr<wf::COutline> m_tocSource;
    std::unique_ptr<wf::COutline> m_indexSource;
    BookContentsList m_contents;
    AnnotationListController* m_annotations = nullptr;
    qint64 _pageToGo = -1;
    // The place the reading opens at, until the view reports a page (the
    // place, or one the reader went to meanwhile); -1 when the view's page
    // is the reader's (topic pages show theirs from the start).
    qint64 m_placeToShow = -1;
    // The pages are being cut again and the reader's place is not shown
    // yet: m_placeToShow holds it (a page of the cut before, which the page
    // cache on disk still holds), and the pages the page scripts show
    // meanwhile (the last one made) are no place of the reader's.
    bool m_placeThroughCut = false;
    // The page the scripts showed last while the place was kept (-1: none).
    qint64 m_pageShownInCut = -1;
    // Every page of the page loaded is in ("contentinit"): until then the
    // pages shown on the way to the place to show (the first ones made, or
    // those of a cached page's first part) are not the reader's place.
    bool m_allPagesIn = false;
    bool m_closing = false;
    bool m_paginating = false;
    // The page scripts are cutting the pages again; the next "processover"
    // brings new pages (and a new index).
    bool m_recutting = false;
    // The reader's index was opened or begun for the pages of this cut.
    bool m_searchReady = false;
    // The contents still hold the pages of the cut before: from the start
    // of a new cut until its page texts are in.
    bool m_contentsOfOldCut = false;
    // The first page on screen was told to the "wf.book.opening" log.
    bool m_firstPageLogged = false;
    // The page scripts of the page loaded last show pages (they reported one).
    bool m_pagesBegun = false;
    bool m_cachedPage = false;
    bool m_retriedPaging = false;
    bool _tocChanged = false;
    bool m_topicPagesStarted = false;
    // The first page loaded after the book was shown takes the keys.
    bool m_focusOnLoad = false;
    // What the page scripts report is of the book shown. The page of a book
    // shown before in the view (read again, in another encoding or layout)
    // may still be heard until the new page has loaded: not until then.
    bool m_hearsBookPage = true;
    bool m_pageLoadedBefore = false;
    // The marking tools took the book's stored settings (once a session).
    bool m_notationToolsRestored = false;
    // The CHM topic to show once the book read again has its pages.
    QString m_topicToShow;
    // The page the picture held over the view waits for (-1: none, or the
    // pages are still being made).
    qint64 m_heldPictureUntilPage = -1;
    // The pages are made, and the reader's place was asked for: the
    // picture held over the view goes once that page shows.
    void releasePictureAt(qint64 page);
    int m_cacheWrites = 0;
};
