#pragma once
// Find and search in one book tab: the book document's half of the search
// field. Typing runs, after a delay that shrinks as the text grows, either a
// full-text search of the whole book (its hits fill the sidebar's "Search
// results", ranked, with the text around each hit) or an in-place find
// that steps from match to match in the reading view. The search itself
// runs in the reader's search worker and reports back here; stepping goes
// from hit page to hit page and round the book. Searches handed over from
// the library wait until the book has pages; a search asked before the book
// can be searched (still loading, its pages still counted) waits until it
// can, the last one asked only.
//
// Owned by the book document (WrenfieldDoc, its host), which forwards its
// search members here; the reader's worker reaches it as the search delegate.
// Interface thread only: the worker's results arrive by queued calls that
// die with this object.
#include <QDateTime>
#include <QHash>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

#include "app/SearchAction.h"
#include "formats/COutline.h"
#include "formats/IRealDocument.h"

class IDocContentsViewController;
class IRealView;
class ITabWindowController;
class QLineEdit;
class QMenu;
class QTreeView;

// What the search needs of its book document (WrenfieldDoc answers it).
class IBookSearchHost {
public:
    virtual ~IBookSearchHost() = default;
    virtual wf::IRealDocument* searchReader() const = 0;
    virtual IRealView* readingView() const = 0;
    virtual IDocContentsViewController* contentController() const = 0;
    virtual ITabWindowController* tabWindow() const = 0;
    virtual bool isPdfBook() const = 0;
    virtual QString bookFingerprint() const = 0;
    // Whether the book's reader can run a search now: false while the book
    // still loads or its pages are counted (it says when it can,
    // bookBecameSearchable).
    virtual bool bookIsSearchable() const { return true; }
    // The page's own label (a PDF's "iv"), else its number from 1.
    virtual QString pageLabelAtIndex(qint64 index) const { return QString::number(index + 1); }
    // The document's search text.
    virtual QString searchText() const = 0;
    virtual void setSearchText(const QString& text) = 0;
    virtual void setBookPreference(const QVariant& value, const QString& key) = 0;
    // Closes the book's tab (from the event loop).
    virtual void closeBookTab() = 0;
};

class WrenfieldDocSearch : public QObject, public wf::ISearchDelegate, public wf::IOutlineDelegate {
    Q_OBJECT
public:
    // Search types: 10 finds in place; any other is a full-text search (the
    // library hands over 20).
    static constexpr int kFindInPlace = 10;
    static constexpr int kSearchFromLibrary = 20;
    // beginFindString options: case-insensitive, literal.
    static constexpr int kSearchOptions = 3;
    static constexpr int kLongSearchMs = 1000;
    static constexpr int kResortIntervalMs = 1000;
    // Row height of the results list: a title and the text around the hit.
    static constexpr double kResultRowHeight = 72.0;
    static inline const QString kSortByPage = QStringLiteral("pageIndex");
    static inline const QString kSortByRelevance = QStringLiteral("relScore");

    WrenfieldDocSearch(IBookSearchHost* host, QObject* parent);
    ~WrenfieldDocSearch() override;

    // ---- from the window -------------------------------------------------------------------
    // The search field's text: "_wf_fp" shows the fingerprint instead.
    void searchInDoc(QLineEdit* searchField);
    // Starts the search after the typing delay (an empty text at once).
    void searchForString(const QString& text, int searchType);
    // The delay before a typed text is searched: 3.4 s for one character,
    // 2.2 s for two, 1.6 s for three, 1.3 s for more.
    static int typingDelayMs(const QString& text);
    // Tests wait a fraction of the delays (1.0 = as they are).
    static void setTypingDelayScaleForTesting(double scale);
    bool hasPendingSearch() const { return _searchTimer != nullptr; }
    void finishSearch();
    void findNextAction(const QString& text);
    void findPreviousAction(const QString& text);
    // From page (a negative page: the current position).
    void findNextAction(const QString& text, qint64 page);
    // Tag 0 by page, any other by relevance; nothing for a null sender.
    void setSearchSortType(QObject* sender);
    void setSearchSortKey(const QString& key);
    QString searchSortKey() const { return _searchSortKey; }

    // ---- handed over ------------------------------------------------------------------------
    // Words from the library or a menu: searched at once when the book has
    // pages, else once it has; an empty text forgets waiting words.
    void searchForWords(const QString& text);
    void _searchFromShelf();
    QString stringToSearch() const { return _stringToSearch; }
    // The book's pages are laid out (the content says so).
    void bookPagesReady();
    // The book can be searched now: the search asked last while it could
    // not runs.
    void bookBecameSearchable();
    // A search was asked while the book could not be searched yet.
    bool searchWaitsForBook() const { return m_searchWaitsForBook && _searchAction; }
    // "search://localhost/<text>?t=content" through the document controller.
    void searchInLibrary(const QString& text);
    static QUrl librarySearchURL(const QString& text);
    // "indexing" becomes "no" and the tab closes: the next opening indexes anew.
    void rebuildSearch();
    // The menu of the results list: for no items, "Rebuild Search Index of
    // this Book"; none for items.
    QMenu* contextMenuForSearch(bool withItems, QWidget* parent);

    // ---- state -------------------------------------------------------------------------------
    SearchAction* searchAction() const { return _searchAction.get(); }
    FindAction* findAction() const { return _findAction.get(); }
    wf::COutline* searchSource() const { return m_searchSource.get(); }
    bool inSearch() const { return _inSearch; }
    // The document goes: the pending typed search stops and nothing more arrives.
    void prepareForClosing();
    // The results go (a new search, the reader read again).
    void releaseResults();

    // ---- the reader's worker -----------------------------------------------------------------
    QObject* searchDelegateObject() override { return this; }
    void documentWaitsForIndex() override;
    void documentStartFind() override;
    void didMatchString(const std::shared_ptr<wf::CDocSelection>& selection) override;
    void documentEndFind() override;

    // ---- the results list --------------------------------------------------------------------
    QString getPageLabelAtIndex(qint64 index) const override;
    // The text around a hit on its page, cut to its sentence.
    QString getContextStringFromSelection(const wf::CDocSelection& selection) const override;
    // The context rule alone: text from the first to the last word found
    // (case-insensitive), widened to the stop characters around them
    // (. ; ! ? : " and line breaks, a full stop only before a space or at the
    // end; quotation marks only outside a quotation that holds the words),
    // else cut at the partial first and last words. Null for an empty text;
    // the text itself without words or when none is found.
    static QString contextAroundWords(const QString& text, const QStringList& words);

private:
    void _destroySearchTimer();
    void _doSearchInDoc(const QString& text, int searchType);
    // Hands the search action's text to the reader; false when it did not start.
    bool beginReaderSearch();
    void findAtPlace(const QString& text);
    void findPreviousAction(const QString& text, qint64 page);
    // One step to the next (forward) or previous hit from the page (the
    // current one when negative).
    void findStep(const QString& text, qint64 page, bool forward);
    void findInPdf(const QString& text, qint64 page, bool forward);
    void appendMatchSelection(const std::shared_ptr<wf::CDocSelection>& selection);
    void sortResults();
    void reloadResults();
    // The row of the page being read chosen in the list, with no move of the reader.
    void showRowOfPageShown();
    void setInSearch(bool on);
    void _updateSearchSelectedOutlineToPage(qint64 page);
    // The list's row of the first hit on the page, whatever the order; invalid without one.
    QModelIndex firstResultRowOfPage(qint64 page) const;
    void resultSelectionChanged();
    // A hit chosen with a click (after the move) or Return (goAgain: the move
    // once more): the page takes the keys.
    void resultChosen(bool goAgain);
    void handlePageChanged();
    void attachResults();

    wf::IRealDocument* reader() const;
    IRealView* view() const;
    IDocContentsViewController* controller() const;
    QTreeView* resultsView() const;
    bool searchesDisabled() const;

    IBookSearchHost* m_doc = nullptr;
    std::unique_ptr<SearchAction> _searchAction;
    std::unique_ptr<FindAction> _findAction;
    bool _inSearch = false;
    bool m_waitingForIndex = false;
    // _searchAction was made while the book could not be searched: the
    // reader has not been given it yet.
    bool m_searchWaitsForBook = false;
    QString _searchSortKey = kSortByPage;
    QTimer* _searchTimer = nullptr;
    QString _stringToSearch;
    std::unique_ptr<wf::COutline> m_searchSource;
    // The text around each hit, by its selection (owned by m_searchSource):
    // every row's paint asks for it, and the list is reloaded while hits
    // arrive. Emptied whenever m_searchSource goes.
    mutable QHash<const wf::CDocSelection*, QString> m_contexts;
    QPointer<wf::COutlineItemModel> m_resultsModel;
    QPointer<QTreeView> m_resultsView;
    bool _locationChanged = false;
    bool _tocChanged = false;
    bool m_closing = false;
};
