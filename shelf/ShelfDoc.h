#pragma once
// The tab document of the library: a tab on a library location (a folder
// "channel://localhost/folder/<id>", a list "list://…", the bookmark list
// "bmlist://…", a search "search://…", or a folder of the file system). It
// owns the library window of its tab (HomeShelfViewController), turns the
// text of the window's search field into a search location after a delay
// that shortens as the text grows, and answers the tab's menu and toolbar
// actions. Interface thread only.
#include "app/CTabDoc.h"
#include "shelf/ShelfItem.h"
#include "shelf/ShelfSearchOptions.h"

#include <QPointer>
#include <QTimer>

class HomeShelfViewController;
class QuickPDFView;
class ShelfView;

class ShelfDoc : public CTabDoc {
    Q_OBJECT
public:
    explicit ShelfDoc(QObject* parent = nullptr);
    ~ShelfDoc() override;

    // Registers the library's document for its types ("ReadingList",
    // "Folder", "SearchList", "BookmarkList", "Channel"; the untitled
    // document is a "ReadingList").
    static void registerDocumentTypes();

    // Takes library locations and folder file URLs; anything else is read
    // as a tab document reads it (and fails).
    bool readFromURL(const QUrl& url, const QString& type, wf::Error* error) override;
    ITabDocViewController* createDocContentView(QWidget* area) override;
    void showDocumentContent() override;

    // The title of a location: the library folder's name, else the location.
    static QString titleForLocation(const QUrl& url);

    // The content area's location when it shows one, else the stored URL.
    QUrl url() const override;
    void setLocation(const QUrl& url);
    HomeShelfViewController* shelfViewController() const;
    ShelfView* shelfView() const;
    QWidget* docMainView() const override;

    // ---- navigation -------------------------------------------------------------------------
    void goBack() override;
    void goForward() override;
    void goHome() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    bool canGoHome() const override;

    // ---- searching --------------------------------------------------------------------------
    // The search field's action: a delayed search (6 s for one character,
    // 4 s for two, 2 s for three, 1 s for more), at once when the text is
    // the one waiting (Return) or empty (the search ends).
    void searchInDoc(QLineEdit* searchField) override;
    void searchInDocWithText(const QString& text);
    void finishSearch() override;
    // Edit ▸ Find Next and Find Previous step through the hits of a content
    // search that the quick view shows; the book search field belongs to
    // book tabs.
    bool respondsToAction(QByteArrayView action) const override;
    void performAction(QByteArrayView action, QAction* item) override;
    // The quick view's PDF viewer when it is shown with hits; null otherwise.
    QuickPDFView* quickViewWithHits() const;
    static int searchDelayForLength(qsizetype length);
    // The search waiting to run: its text, and its delay in milliseconds
    // (-1 when none waits).
    QString pendingSearchText() const;
    int pendingSearchInterval() const;

    // The search location: "search://localhost/" and the text (its
    // compatibility decomposition, percent-escaped as UTF-8), "?t=" and the
    // target (filename for 30 and anything unknown, content 40, title 50,
    // author 60, publisher 70), and for a search in a folder (type 10 in a
    // "channel" location) "&c=" and the folder id.
    static QUrl composeSearchLocation(const QString& text, qint64 targetType, qint64 searchType,
                                      const QUrl& location);

    // ---- layouts --------------------------------------------------------------------------------
    // The layout of the content area: 0 icons, 1 list, 2 notes, 3 cover
    // flow; the one the content area shows when it has one.
    int layoutGroup() const;
    static bool isLayoutAvailable(int layout) { return layout >= 0 && layout <= 3; }
    Q_INVOKABLE void changeShelfShowingModeFromMenu(QObject* sender);
    Q_INVOKABLE void changeShelfLayout(QObject* sender);

    // ---- commands -------------------------------------------------------------------------------
    Q_INVOKABLE void createReadingList(QObject* sender = nullptr);
    Q_INVOKABLE void createGroupFolder(QObject* sender = nullptr);
    Q_INVOKABLE void importBooksToLibrary(QObject* sender = nullptr);
    // The file commands of the selected books (one book for the information
    // and the file manager; every selected book for a reading list).
    Article* commandBook() const override;
    QList<Article*> selectedBooks() const;
    Q_INVOKABLE void editMetaInfo(QObject* sender = nullptr);
    Q_INVOKABLE void showBookInFinder(QObject* sender = nullptr);
    Q_INVOKABLE void addBookToReadingList(QObject* sender);
    // "Export List...": the shown list as RTF (the content area's exportList).
    Q_INVOKABLE void saveDocumentToPDF(QObject* sender = nullptr);
    Q_INVOKABLE void saveDocumentTo(QObject* sender = nullptr);
    // File ▸ Print… in the notes folder: the notes of the book the notes
    // pane shows (the one selected book), through the notes printing.
    Q_INVOKABLE void printDocument(QObject* sender = nullptr);
    Q_INVOKABLE void printBook(QObject* sender = nullptr);
    // The book whose notes would print now; null when none would.
    ShelfItemPtr printableNotesItem() const;

    // 1 enabled, 0 disabled, -1 not decided here (see the table of the
    // library's menu items); ticks the layout items and names the Save To
    // item after what it does here.
    int canDealWithAction(QByteArrayView action, QAction* item) override;
    int canDealWithAction(const QString& action, int tag) const;
    // The same answer from the state it depends on.
    struct ActionState {
        qint64 shownFolderId = 0;
        bool contentSearch = false;
        bool canGoBack = false;
        bool canGoForward = false;
        bool canGoHome = false;
        // One book whose notes are stored is selected.
        bool canPrintNotes = false;
        // The quick view shows the hits of a content search.
        bool quickViewHits = false;
    };
    static int canDealWithAction(const QString& action, int tag, const ActionState& state);
    // Whether the layout item of that tag (100-103) carries a check mark.
    bool isLayoutItemChecked(int tag) const { return tag - 100 == layoutGroup(); }

protected:
    void closeOnlyMe() override;

private:
    void _doSearching();
    void _doSearch(const QString& text, const QUrl& location);
    qint64 shownFolderId() const;

    QTimer* m_searchTimer = nullptr;
    QString m_timerText;
    QUrl m_timerUrl;
    QUrl m_lastSearchLocation;
    QPointer<HomeShelfViewController> m_shelfViewController;
    int m_layoutGroup = 0;
};
