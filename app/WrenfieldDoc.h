#pragma once
// The tab document of one open book. It finds or makes the book's library
// record, notices when the file's content changed since the last visit,
// reads the book with the reader of its type (or takes its page from the
// page cache of an earlier run), keeps the book's entry in the recently
// visited list, and shows the book in its tab. The reader's view and
// sidebar, per-book state, search and printing build on this class.
#include "app/BookActionValidation.h"
#include "app/IBookContent.h"
#include "app/CTabDoc.h"
#include "app/IOutlineCommandDelegate.h"
#include "platform/PdfPages.h"
#include "platform/UndoManager.h"
#include "formats/IRealDocument.h"

#include <QFileSystemWatcher>
#include <QTextDocument>
#include <QFont>
#include <QTimer>

#include <functional>
#include <memory>

struct FDFNotesRead;

namespace wf {
struct Notification;
class COutline;
class DocOutline;
class EPUBDocument;
class MOBIDocument;
class CHMDocument;
class XMLBook;
}

class IDocContentsViewController;
class IRealView;
class QMenu;
class QPrinter;
class IBookSearchHost;
class WrenfieldDocSearch;
class BookBookmarks;
class LibraryBookmark;

class WrenfieldDoc : public CTabDoc,
                     public wf::IBookDocumentServices,
                     public IBookContentHost,
                     public IOutlineCommandDelegate {
    Q_OBJECT
    // The order of the search results: "pageIndex" or "relScore".
    Q_PROPERTY(QString searchSortKey READ searchSortKey)
public:
    explicit WrenfieldDoc(QObject* parent = nullptr);
    ~WrenfieldDoc() override;

    // Opens a book file (also again, when the file changed): finds its
    // library record by its location (or makes one), takes its fingerprint
    // (a changed one drops what belonged to the old content), makes the
    // reader of the type and has it read the book, from the page cache when
    // it holds the page. Errors: NSCocoaErrorDomain 256 for a type without a
    // reader, 22 with the reader's reason when it cannot read the content.
    bool readFromURL(const QUrl& url, const QString& type, wf::Error* error) override;
    // Installs the cached book page in the reader; always true.
    bool readFromData(QByteArray data);
    ITabDocViewController* createDocContentView(QWidget* area) override;
    // Records the book as visited (open) and shows its icon.
    void showDocumentContent() override;

    // ---- the book document as its reader sees it -------------------------------------
    QString fingerPrint() const override { return m_fingerPrint; }
    qint64 articleId() const override { return _bookId; }
    QString titleName() const override { return CTabDoc::titleName(); }
    // Per-book preferences, kept by the book's library record; nothing
    // without one.
    QVariant getPreferenceWithKey(const QString& key) const override;
    void setPreference(const QVariant& value, const QString& key) override;
    void removePreferenceWithKey(const QString& key) override;
    void notifyIndexingOver(bool over) override;
    wf::ISearchDelegate* searchDelegate() override;

    qint64 bookId() const override { return _bookId; }
    // The reader of the file, whatever its format; null until a reader has
    // read the book.
    wf::IRealDocument* realDoc() const { return m_realDoc.get(); }
    std::shared_ptr<wf::IRealDocument> realDocument() const override { return m_realDoc; }
    // The reader under its kind: the one that builds a page (it also serves
    // the page's files), and the PDF reader.
    std::shared_ptr<wf::XMLBook> xmlBook() const override { return m_xmlBook; }
    wf::IRealDocument* pdfDoc() const { return m_isPDF ? m_realDoc.get() : nullptr; }
    wf::IRealDocument* comicDoc() const { return m_isComic ? m_realDoc.get() : nullptr; }
    wf::EPUBDocument* epubDoc() const;
    wf::MOBIDocument* mobiDoc() const;
    wf::CHMDocument* chmDoc() const;
    // The contents of the book, built when it was read; null without any.
    wf::COutline* tocSource() const override { return m_tocSource.get(); }
    // The reader's outline root, or its only child when it has just one.
    wf::DocOutline* outlineTop() const;
    quint64 pageCount() const;

    bool inClosing() const { return _inClosing; }
    bool inReloading() const { return _inReloading; }
    // The file's modification time in whole seconds; 0 when it can't be examined.
    double getFileModTime() const;

    // ---- caches and notes -------------------------------------------------------------
    // Writes the laid-out page as the book's cached page (formats/BookPageCache.h);
    // once named, the page becomes the reader's book cache if the reader is
    // still open. done(ok) follows on the interface thread.
    void writeBookCache(const QByteArray& page, std::function<void(bool ok)> done) override;
    // The book's notes file: the notes folder, the fingerprint, "pnote" for
    // PDF books and "xnote2" for the others.
    QString _noteFile() const;
    // Removes the notes file through the notes store (which leaves the
    // deletion marker for the sync folder).
    void _removeNoteFile();
    // Where the notes and bookmarks of a CHM book's layout (topic by topic,
    // or merged) wait while the book is shown in the other one: beside the
    // notes file, "<notes file>.topics" or "<notes file>.merged".
    QString layoutNotesAsidePath(bool orgMode) const;
    // What reading the book again (Reload Book) does with its notes and
    // bookmarks, in the reader's words: the reload sheets say it.
    QString notesOnReloadText() const;
    // The notes file of the book's earlier content, kept when the file
    // changed between two readings; empty when none is waiting to be told.
    QString earlierNotesFile() const { return m_earlierNotesPath; }
    // Ends an edit in progress first (text typed into an annotation belongs
    // to it), then writes the notes file when the annotations changed (on
    // closing: the notice only when the application is not quitting).
    void _saveAnnotationsToFile();
    // The same write, untold: false, *error saying why, when the notes
    // changed and could not be written (they stay to be saved); *wrote:
    // the notes file was written.
    bool saveAnnotationsNow(QString* error = nullptr, bool* wrote = nullptr);
    // Before books go for good (their tabs or windows closed, or the
    // application quitting on the reader's word): their notes are written
    // now, and when some could not be, the reader is asked whether to go on
    // all the same, losing them, or to stay (false).
    enum class Leaving { CloseTabs, Quit };
    // (mayAsk, when given, is asked first whether the reader may be asked:
    // no, and the books go.)
    static bool mayLeaveBooks(const QList<WrenfieldDoc*>& books, Leaving leaving, QWidget* parent,
                              const std::function<bool()>& mayAsk = {});
    // The annotations changed since the notes file was written.
    bool contentChanged() const { return m_contentChanged; }
    void setContentChanged(bool changed) { m_contentChanged = changed; }

    // ---- annotations ---------------------------------------------------------------------------
    wf::UndoManager* undoManager() override { return &m_undoManager; }
    void annotationsChanged() override { m_contentChanged = true; }
    void notesFileUnreadable(const QString& setAsidePath) override;
    // A notes file that could not be written (error: the system's reason;
    // empty when nothing was tried): the reader is told, once per book.
    void notesNotSaved(const QString& error);
    // Removes the reading view's selected annotation (an undo step).
    Q_INVOKABLE void deleteActiveAnnotation(QObject* sender = nullptr);
    bool canDeleteActiveAnnotation() const;
    // Asks, then removes every annotation of the book and writes the notes
    // file (which goes, with no annotations left).
    Q_INVOKABLE void clearAllAnnotations(QObject* sender = nullptr);
    void clearAnnotations();
    // The annotation commands of the menus (WrenfieldDocAnnotations.cpp).
    // The tool of the sender's tag; the tool in use chosen again is put down.
    Q_INVOKABLE void changeNotationToolFromMenu(QObject* sender);
    // An annotation of the sender's tag on the selected text.
    Q_INVOKABLE void createAnnotationFromContext(QObject* sender);
    // The colour and line menus, for the tool and the selected annotation.
    Q_INVOKABLE void changeNotationColor(QObject* sender);
    Q_INVOKABLE void changeNotationLineThickness(QObject* sender);
    Q_INVOKABLE void showFrontColorPanel(QObject* sender);
    Q_INVOKABLE void showFontsPanelForActiveAnnotation(QObject* sender);
    Q_INVOKABLE void undo(QObject* sender = nullptr);
    Q_INVOKABLE void redo(QObject* sender = nullptr);

    // ---- bookmarks (app/BookBookmarks.h) -------------------------------------------------------
    BookBookmarks* bookmarks() const { return m_bookmarks; }
    qint64 firstBookmarkPage() const override;
    // The toolbar's and the menus' commands, and a ribbon clicked on a page.
    Q_INVOKABLE void toggleBookmark(QObject* sender = nullptr);
    Q_INVOKABLE void toggleBookmarkAction(QObject* sender = nullptr);
    Q_INVOKABLE void goToPreviousBookmark(QObject* sender = nullptr);
    Q_INVOKABLE void goToNextBookmark(QObject* sender = nullptr);
    Q_INVOKABLE void clearAllBookmarks(QObject* sender = nullptr);
    // The item represents the bookmark (a PageBookmark).
    Q_INVOKABLE void jumpToBookmark(QObject* sender);
    void clickBookmarkSectionAtPage(qint64 page) override;
    bool canKeepBookmarks() const override;

    // ---- the file changing outside ------------------------------------------------------
    // Any thread: asks the interface thread to look at the file again once
    // the notices have stopped for a moment.
    void presentedItemDidChange();
    void reloadBookFromOutside();
    void reloadPdfBook();

    // ---- the content of the tab ----------------------------------------------------------------
    // The book's content in the tab (the reading view beside the sidebar)
    // and what it does for the document; null before the tab shows.
    IBookContent* bookContent() const;
    IDocContentsViewController* docViewController() const;
    IRealView* realView() const;
    QObject* documentObject() override { return this; }
    QWidget* docMainView() const override;
    bool canGoHome() const override { return m_realDoc != nullptr; }
    void goHome() override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    qint64 currentPageIndex() const;
    QString currentPageLabel() const;
    // Reading fonts by the sender's tag (100 "Default", 101-108 the
    // built-in fonts) and page colours (100-103: styles 0 white, 1 sepia,
    // 2 green, 3 night).
    Q_INVOKABLE void setBookPageFontMode(QObject* sender);
    Q_INVOKABLE void setBookPageColorMode(QObject* sender);
    // A font chosen by the user becomes the book's reading font.
    void setCustomTextFont(const QFont& font);
    // Reads the book again from its file, laying its page out anew: its
    // page cache, last page and text size go; its notes stay (marks are
    // kept by text position). A CHM book changes its layout on the way:
    // topic by topic becomes merged, merged becomes topic by topic; merged
    // again, it is shown in mergedLayout (a page layout the reader chose),
    // else continuous. The notes and bookmarks of the layout left wait
    // beside the notes file and come back with it.
    Q_INVOKABLE void reloadBook(qint64 mergedLayout = -1);
    void contentCannotBeRead(const QString& reason) override;

    // Navigation asked for before the book has pages is kept until it has.
    virtual void goToPage(qint64 pageIndex);
    // A PDF book goes by its page labels; any other book reads the label as
    // a page number (the first page for 1 or less).
    virtual void goToPageByLabel(const QString& label);
    qint64 pageToGo() const { return _pageToGo; }
    QString pageLabelToGo() const { return m_pageLabelToGo; }

    // Saving of the book's state (the saving timer and shut-down).
    // Everything the book holds unsaved: its preferences, then its notes
    // (the same write as closing the tab; a second call writes nothing).
    virtual void saveBookPersistents();
    virtual void saveBookPreferences(bool force);
    virtual void saveBookAnnotationsPeriodically();

    // The tab's icon for a book file of this path's type.
    static QIcon iconForBookFile(const QString& path);

    // ---- presentation and full screen of the reading view -----------------------------------
    // (Page turns, zoom and rotation are the view's commands, carried to it
    // by the content controller: app/ViewCommands.h.)
    // Presentation: the tab's state first, then the content (the reading
    // view, then its thumbnails); leaving it, the content first.
    void enterPresentationMode() override;
    void exitPresentationMode() override;
    // Full screen: the reading view keeps its page across the change.
    void enterFullscreenMode() override;
    void didEnterFullscreenMode() override;
    void cleanBeforeExitFullscreen() override;
    // Automatic scaling is for PDF and comic books only.
    bool canSetAutoScales() const;
    Q_INVOKABLE void PDFViewPerformGoToPage(QObject* sender = nullptr) {}
    // "CBookMetaChangedNotification": when it is about this book, the tab's
    // title follows the book's title.
    void _handleBookInfoChangedNotification(const wf::Notification& notification);
    void _updateTabTitle();

    // ---- find and search (app/WrenfieldDocSearch.h) -------------------------------------------
    WrenfieldDocSearch* search() const { return m_search; }
    QString searchSortKey() const;
    void searchInDoc(QLineEdit* searchField) override;
    void finishSearch() override;
    void findNextAction(const QString& text) override;
    void findPreviousAction(const QString& text) override;
    // The find bar's order buttons: tag 0 by page, any other by relevance.
    Q_INVOKABLE void setSearchSortType(QObject* sender);
    // Words handed over (the library's content search): searched once the
    // book has pages.
    void searchForWords(const QString& text);
    // The page's selected text searched in the book, or in the library.
    void searchInBook(const QString& text);
    void searchInLibrary(const QString& text);
    // The same from a menu item that represents the text.
    Q_INVOKABLE void searchInBook(QObject* sender);
    Q_INVOKABLE void searchInLibrary(QObject* sender);
    void bookPagesReady() override;
    void bookBecameSearchable() override;
    // The results list's menu (a hidden one: Ctrl and an empty list).
    QMenu* contextMenuForItems(const QModelIndexList& items, QWidget* outlineView) override;
    bool shouldShowHiddenMenu(QWidget* outlineView) override;
    // The bookmark list: Delete removes the bookmark of a row.
    void deleteItem(const QModelIndex& item, QWidget* outlineView) override;
    bool validateCommandItem(QWidget* outlineView, const QModelIndex& item) override;

    // How the document takes the fingerprint of its file; the content
    // fingerprint unless replaced (tests). A null answer is unknown.
    using Fingerprinter = std::function<QString(const QString& path)>;
    void setFingerprinter(Fingerprinter fingerprinter) { m_fingerprinter = std::move(fingerprinter); }

    // Tells the user why the book could not be read (an alert).
    void presentError(const wf::Error& error);
    // Tells the user of a fault of the file that the book opened with all
    // the same (the reader's readingNotice), in an alert that stops nothing.
    void tellOfReadingNotice();

    // A book shown in a tab joins the library's recent books (the library
    // window, above this layer, registers how).
    using RecentListUpdater = std::function<void(Article* book)>;
    static void setRecentListUpdater(RecentListUpdater updater);
    void _updateRecentListItem();

    // The notes store (above this layer) as the document reaches it; it
    // registers itself at start-up. Without it (a program of the shell
    // alone) files are written and removed here, with no sync folder.
    struct NotesStoreCalls {
        // Removes the file and, with sync on, leaves the deletion marker,
        // so that the removed notes come back from nowhere.
        std::function<void(const QString& path)> remove;
        // Writes a notes archive over the path (and its copy for the sync
        // folder); false with the reason when the file was not written.
        std::function<bool(const QString& path, const QByteArray& data, QString* error)> write;
        // Empties the path for notes that are kept aside, not deleted: no
        // deletion marker, and nothing the next merge with the sync folder
        // brings back over the notes shown now.
        std::function<bool(const QString& path, QString* error)> clearKeeping;
        // Waits until the notes writes queued so far are on disk.
        std::function<void()> flush;
    };
    static void setNotesStoreCalls(NotesStoreCalls calls);

    // ---- menus and validation (app/WrenfieldDocActions.cpp) -------------------------------
    // Every menu and toolbar item while the tab is in front
    // (app/BookActionValidation.h): 1, 0 or -1 for what is not the book's.
    int canDealWithAction(QByteArrayView action, QAction* item) override;
    // The state the table decides on, gathered from the reader and the view.
    BookActionState actionState() const;
    // Items of the page's context menu: for a text selection (with "left",
    // the copy item too), and for a blank spot. Their actions go through
    // the responder chain; separators are items without text.
    QList<QAction*> pageContextMenuItemsAtSelection(bool left, QObject* parent);
    QList<QAction*> pageContextMenuItemsAtBlank(QObject* parent);
    // Pops the selection's menu ("context menu") at the point of the reading view.
    void popActionMenu(const QPoint& point);
    // The menu of selected page thumbnails ("thumbs context menu"): export
    // and (not for a CHM book shown topic by topic) print those pages; the
    // items represent the page indexes. The caller owns the menu.
    QMenu* contextMenuForThumbItems(const QList<qint64>& pages);
    // The book is a CHM book, shown topic by topic, too large for the merged layout.
    bool isCHMBook() const;
    bool isInOrgMode() const;
    bool isCHMTraditionalOnly() const;

    // Commands of the menus and the toolbar (the item is the sender).
    Q_INVOKABLE void changeBookLayoutFromMenu(QObject* sender);
    // Asks to show a merged CHM book topic by topic again (the CHM layout sheet).
    Q_INVOKABLE void toggleCHMTraditionalLayout(QObject* sender);
    Q_INVOKABLE void changeSidebarTabGroup(QObject* sender);
    Q_INVOKABLE void selectSideGroup(int group);
    // The bookmarks group, with the row of the bookmark's page selected.
    void selectBookmarkGroup(const LibraryBookmark& bookmark);
    // Opens the font panel; the font chosen becomes the book's reading font.
    Q_INVOKABLE void changeTextFont(QObject* sender);
    Q_INVOKABLE void changeTextEncoding(QObject* sender);
    Q_INVOKABLE void goToDocPage(QObject* sender);
    Q_INVOKABLE void addBookToReadingList(QObject* sender);
    Q_INVOKABLE void addAllBooksToReadingList(QObject* sender);
    // {"book": the library item} for each book of the window's tabs.
    QList<Article*> getAllDocFileItems() const;
    Q_INVOKABLE void editMetaInfo(QObject* sender);
    Q_INVOKABLE void showInFinder(QObject* sender);
    Q_INVOKABLE void showBookInFinder(QObject* sender);
    Q_INVOKABLE void reloadTheBook(QObject* sender);
    Q_INVOKABLE void copy(QObject* sender);
    // Reads the book again in the text encoding (empty: detect it); the
    // name is kept as the book's "CustomEncodingName". The page cache of
    // the old reading goes; its notes, bookmarks, last page and zoom stay.
    void reloadWithEncoding(const QString& encoding);

    // ---- printing and export (app/WrenfieldDocPrinting.cpp) ----------------------------------
    // The mode of the print or export under way: 0 none, 100 the book to
    // PDF, 200 notes to RTF, 210 printing notes, 600 bookmarked pages to
    // PDF, 700 printing them, 800 printing the book, 900 selected pages to
    // PDF, 910 printing them.
    enum PrintingMode : qint64 {
        kNotPrinting = 0,
        kExportBook = 100,
        kExportNotes = 200,
        kPrintNotes = 210,
        kExportBookmarkedPages = 600,
        kPrintBookmarkedPages = 700,
        kPrintBook = 800,
        kExportSelectedPages = 900,
        kPrintSelectedPages = 910,
    };
    bool inWritingPDF() const { return inPrinting() != kNotPrinting; }
    Q_INVOKABLE void printDocument(QObject* sender);
    Q_INVOKABLE void printBook(QObject* sender);
    // The item represents the page indexes (a QList<qint64> or QVariantList); nothing for none.
    Q_INVOKABLE void printSelectedPages(QObject* sender);
    Q_INVOKABLE void exportSelectedPages(QObject* sender);
    // The bookmarked pages (app/BookBookmarks.h) on paper, or as a PDF file.
    Q_INVOKABLE void printBookmarkedPages(QObject* sender);
    Q_INVOKABLE void exportBookmarksToPDF(QObject* sender);
    // The code is the sender's tag (100 the whole book).
    Q_INVOKABLE void saveDocumentTo(QObject* sender);
    Q_INVOKABLE void saveDocumentToPDF(QObject* sender);
    // The file name the save panel proposes: the book's name, "-notes",
    // "-pages" or "-bookmarks" by the mode, and the type's extension.
    static QString proposedExportName(const QString& bookName, qint64 mode, const QString& extension);
    // Whether preparing the pages of a print shows progress: a web book
    // printed whole, or 21 pages and more of it.
    static bool showsPreparationProgress(bool isPdf, bool wholeBook, qint64 pageCount);
    // Writes the PDF of the mode under way to the file: the PDF book's own
    // file (the whole book) or its pages, or the web book's pages made by
    // the view. done(ok, error) follows, also when the work was put off.
    void writeToURL(const QUrl& url, const QString& type,
                    std::function<void(bool ok, const wf::Error& error)> done);
    // The data of a type that is had at once: the reader's style cache
    // ("csscache") and the PDF book's file ("com.adobe.pdf"); anything
    // else is none (NSOSStatusErrorDomain -4).
    QByteArray dataOfType(const QString& type, wf::Error* error) const;

    // ---- notes out and in (app/WrenfieldDocNotes.cpp) ----
    // The notes as RTF (code 200): a save panel proposing "<book>-notes.rtf".
    Q_INVOKABLE void exportDocumentNotes(QObject* sender);
    // Prints every note of the book (code 210).
    Q_INVOKABLE void printNotes(QObject* sender);
    // Prints styled notes (some notes, made by the notes text of the
    // annotations): the print panel set up for notes, then the text. False
    // when nothing printed.
    bool printNotesText(const QTextDocument& notes);
    // PDF books: the notes as an FDF file for other PDF programs, and the
    // notes of an FDF file added to the book (one undo step).
    Q_INVOKABLE void exportNotesToFDF(QObject* sender);
    Q_INVOKABLE void importNotesFromFDF(QObject* sender);
    // The same without the panels. Each tells the reader what went wrong
    // and answers whether it did its work (import: how many notes it added;
    // -1 when the reader declined a file made for another PDF).
    bool writeNotesRTF(const QString& path);
    bool writeNotesFDF(const QString& path);
    qint64 importNotesFromFDFFile(const QString& path);
    // The styled text of all the book's notes; empty when there are none.
    std::unique_ptr<QTextDocument> allNotesText() const;
    // How the open panel is run (answers the path, empty for cancel; it
    // starts in folder); tests replace it, an empty function restores the
    // real one.
    using OpenPanelRunner =
        std::function<QString(const QString& title, const QString& filter, const QString& folder, QWidget* window)>;
    static void setOpenPanelRunner(OpenPanelRunner runner);

    // How the panels are run: the print panel (answers whether to print,
    // with the printer set up) and the save panel (answers the path, empty
    // for cancel). Tests replace them; empty functions restore the real ones.
    using PrintPanelRunner = std::function<bool(QPrinter* printer, QWidget* accessory, QWidget* window)>;
    // The pages a whole-book export may be narrowed to: the book's page
    // count, and the range chosen (1-based, inclusive; from 0: every page).
    struct ExportRange {
        qint64 pageCount = 0;
        qint64 from = 0;
        qint64 to = 0;
    };
    // range is null when no range is offered (pages chosen already).
    using SavePanelRunner = std::function<QString(const QString& proposedPath, QWidget* window, ExportRange* range)>;
    static void setPrintPanelRunner(PrintPanelRunner runner);
    static void setSavePanelRunner(SavePanelRunner runner);
    // The export panel's row that narrows the book to a range of its pages,
    // writing the choice into range as it is made.
    static QWidget* makeExportRangeRow(ExportRange* range, QWidget* parent);
    // Tests change the marks a PDF book prints with before they are laid
    // over its pages (to see a failure to lay them over); empty: as made.
    using PrintOverlayHook = std::function<void(wf::PdfPages::Overlay& overlay)>;
    static void setPrintOverlayHookForTesting(PrintOverlayHook hook);

protected:
    void closeOnlyMe() override;

private:
    // Finds the library record of the file, or makes one; access to a found
    // book's file is started and stopped when the document goes.
    void attachLibraryRecord(const QUrl& url);
    bool isPDFType() const;
    // The file's content is not what the library knew: what belonged to the
    // old content goes, unless another book of the library still has it.
    void bookContentDidChange(const QString& oldFingerprint, const QString& newFingerprint);
    void releaseReader();
    // Reading the book again failed: the tab is left empty and says why.
    void readingAgainFailed(const wf::Error& error);
    QString fileFingerprint(const QString& path) const;
    void watchFile(const QString& path);
    // Printing and export: the pages of the mode as PDF data (web books),
    // the print panel and the print itself, the end of a mode.
    void renderPrintedPages(const QList<qint64>& pages, bool showProgress,
                            std::function<void(const QByteArray& pdf)> done);
    void printPages(const QList<qint64>& pages, PrintingMode mode);
    QList<qint64> bookmarkedPages() const;
    void runPrintPanel(const QString& pdfPath, const QByteArray& pdfData, const QList<qint64>& pages,
                       wf::PdfPages::Overlay overlay = {});
    void runSavePanel();
    // A save panel for a file of the type (filter "Name (*.ext)"), proposing
    // the name in the last export folder; the path, empty for cancel.
    // The folder the export and import panels start in: where the last
    // file of this run went or came from, else the documents folder.
    static QString exportPanelFolder();
    static void rememberPanelFolder(const QString& file);
    QString runFileSavePanel(const QString& title, const QString& proposedName, const QString& filter,
                             const QString& suffix);
    // The notes read from an FDF file added to the book, after the checks
    // and the question of importNotesFromFDFFile.
    qint64 applyFDFNotes(const FDFNotesRead& read, const QString& path);
    // Tells the reader that the notes could not go out or come in.
    void reportNotesFailure(const QString& message, const QString& reason);
    // The print panel set by the tests, if any.
    static const PrintPanelRunner& testPrintPanelRunner();
    void endPrinting();
    void showProgress(double maximum, const QString& label);
    void setProgressValue(double value);
    void endProgress();
    void reportExportFailure(const wf::Error& error);
    // Rereads the book and shows it; for reloadBook and reloadWithEncoding.
    void readAgainAndShow();
    // Before the book is laid out anew: the notes as they stand reach their
    // file. False (the reader was told) when they could not be written.
    bool notesSavedBeforeReading();
    // A CHM book leaving a layout: its notes and bookmarks go aside
    // (layoutNotesAsidePath), those of the other layout come back. False,
    // with nothing changed and the reader told, when they could not be kept.
    bool switchLayoutNotes(bool leavingOrgMode);
    // The file changed between two readings: the notes of the earlier
    // content stay in their file (never deleted), to be told of when the
    // book shows (tellOfEarlierNotes).
    void keepEarlierNotes(const QString& oldFingerprint);
    // Tells the reader where the earlier notes are; a PDF of the page count
    // it had is offered them, and they are brought over when accepted.
    void tellOfEarlierNotes();
    // The page count of a PDF content, kept by its fingerprint; 0 unknown.
    static qint64 storedPageCount(const QString& fingerprint);
    void storePageCount();

    QString m_fingerPrint;
    QString m_filePath;
    qint64 _bookId = 0;
    std::shared_ptr<wf::IRealDocument> m_realDoc;
    std::shared_ptr<wf::XMLBook> m_xmlBook;
    std::unique_ptr<wf::COutline> m_tocSource;
    bool m_isPDF = false;
    bool m_isComic = false;
    bool _inClosing = false;
    bool _inReloading = false;
    bool _startAccess = false;
    // The library record was made by this reading (the file was new to it).
    bool m_recordMadeNow = false;
    double _modifiedTime = 0.0;
    qint64 _pageToGo = -1;
    QString m_pageLabelToGo;
    QPointer<Article> m_accessedArticle;
    QFileSystemWatcher m_watcher;
    // The file's change notices settle on this before the file is looked at.
    QTimer m_changeTimer;
    Fingerprinter m_fingerprinter;
    // The content controller owns the content; this follows its life.
    QPointer<QObject> m_contentObject;
    IBookContent* m_content = nullptr;
    // The pages of the export under way (modes 600 and 900).
    QList<qint64> _printedIndices;
    std::unique_ptr<IBookSearchHost> m_searchHost;
    WrenfieldDocSearch* m_search = nullptr;
    BookBookmarks* m_bookmarks = nullptr;
    // The steps of annotation edits; the view's notes they refer to live
    // with the reader, so they go when it goes.
    wf::UndoManager m_undoManager;
    bool m_contentChanged = false;
    // The earlier content's notes file, and its fingerprint, while the
    // reader has not been told of them.
    QString m_earlierNotesPath;
    QString m_earlierFingerprint;
    // The tool last chosen from the menus.
    qint64 m_lastAnnotationMode = 0;
};
