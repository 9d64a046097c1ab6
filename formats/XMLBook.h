#pragma once
// The reflowable book: the reader a book document holds for CHM, EPUB, MOBI
// and FB2 files. It keeps the contents tree, the laid-out page count and
// page texts, and feeds the book's search index page by page.
//
// Threads: everything is called on the interface thread except the
// search-worker data-source calls (index and search threads) and
// getDataFromInternalFile (the content scheme's loader threads, under
// readLock()). What those threads read is copied under a lock first, so the
// interface thread may lay the book out again, switch modes or close the
// book while an index is being built.
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "formats/BookDOM.h"
#include "formats/IRealDocument.h"
#include "formats/XMLBasicBook.h"

namespace wf {

class XMLBook : public XMLBasicBook, public IRealDocument, public ISearchWorkerDataSource,
                public std::enable_shared_from_this<XMLBook> {
public:
    // Laid-out page N (from 1) as an inner path of the index.
    static constexpr const char* kPagePathPrefix = "/jfrag_wf_page-";
    // In org mode (one topic file per page) only this many pages are indexed.
    static constexpr quint64 kOrgModeIndexLimit = 3000;
    // Raw page data beyond this is cut before it is parsed for the index.
    static constexpr qsizetype kMaxIndexedPageBytes = 16 * 1024 * 1024;

    // initWithDoc: reads "ScaleMode" and makes the search worker.
    explicit XMLBook(IBookDocumentServices* doc);
    ~XMLBook() override;
    XMLBook(const XMLBook&) = delete;
    XMLBook& operator=(const XMLBook&) = delete;

    // initWithDoc:URL: — nullptr when the file can't be read.
    template <class Book, class... Args>
    static std::shared_ptr<Book> open(IBookDocumentServices* doc, const QUrl& url, Args&&... args)
    {
        auto book = std::make_shared<Book>(doc, std::forward<Args>(args)...);
        if (!book->finishOpening(url))
            return nullptr;
        return book;
    }
    // readFromFile with the URL's path; keeps the URL on success, lets the
    // search worker go on failure.
    bool finishOpening(const QUrl& url);

    // Hooks of the layers above, registered at start-up. The search worker
    // factory gets the book as data source and its document as delegate.
    using SearchWorkerFactory = std::function<std::shared_ptr<ISearchWorker>(XMLBook* book)>;
    using AnnotationGeneratorFactory = std::function<std::shared_ptr<ZOduTOCGenerator>(XMLBook* book)>;
    static void setSearchWorkerFactory(SearchWorkerFactory factory);
    static void setAnnotationGeneratorFactory(AnnotationGeneratorFactory factory);

    // ---- IRealDocument ----
    std::shared_ptr<DocOutline> outlineRoot() const override { return _outlineRoot; }
    void setOutlineRoot(std::shared_ptr<DocOutline> root) override { _outlineRoot = std::move(root); }
    quint64 pageCount() const override;
    void setPageCount(quint64 count) override;
    std::shared_ptr<ZOduTOCGenerator> getIndexGenerator() override { return nullptr; }
    std::shared_ptr<ZOduTOCGenerator> getAnnotationGenerator() override;
    void setDelegate(QObject* delegate) override { _delegate = delegate; }
    QObject* delegate() const override { return _delegate; }
    void close() override;
    DocOutline* outlineItemForSelection(const ZOduSelection* selection) const override;
    bool beginFindString(const QString& string, int options) override;
    bool isFinding() const override;
    bool shouldCancelFindString(const QString& string) override;
    void repairSearchIndex() override;
    // Pages made anew: the open index goes, a fresh one is built.
    void rebuildSearchIndex();
    void prepareSearchIndex(const QVariant& indexing) override;
    bool openSearchIndex() override;
    QUrl documentURL() const override { return _docURL; }
    QString docType() const override { return QStringLiteral("xml"); }
    QString fingerPrint() const override;
    qint64 article() const override;
    QString getBookPath() const override { return QStringLiteral(""); }
    QString getHomePagePath() const override { return QStringLiteral("#wf_bookcover"); }
    float textMultiplier() const override { return _textMultiplier; }
    void setTextMultiplier(float multiplier) override { _textMultiplier = multiplier; }
    bool supportAnnotations() const override { return true; }
    OpenEBookDoc* innerFiles() override { return this; }
    bool supportsSearch() const override { return _searchWorker != nullptr; }

    // ---- other operations ----
    IBookDocumentServices* wrenfieldDoc() const { return m_doc; }
    ISearchWorker* searchWorker() const { return _searchWorker.get(); }
    const QString& docTitle() const { return _docTitle; }
    // An IANA name; UTF-8 while none is set.
    QString currentEncoding() const;
    void setCurrentEncoding(const QString& encoding);
    // The per-book "XHTMLCheck" is "over". Interface thread.
    bool xhtmlCheck() const;
    // The same for the content scheme's threads: the value last read on the
    // interface thread.
    std::optional<bool> xhtmlCheckSetting() const override { return m_xhtmlCheckMirror.load(); }
    bool isInViewport() const { return _noScale; }
    bool isInXMLOrgMode() const { return _inXMLOrgMode; }
    void setXMLOrgMode(bool on);
    bool needEncodingChecking() const { return !_bookCache.isEmpty() && !_inXMLOrgMode; }
    bool indexingOver() const { return _indexingOver.load(); }

    // The page texts of the laid-out book (page N has text N - 1); page 0
    // has its own when the book has no cover page (else it is null).
    void setDOMdocument(const IBookDOM& dom);
    void releaseDOMdocument();
    QStringList pageContents() const;
    QString firstPageText() const;

    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override;
    QString getCoverImage(const IBookDOM& dom) const { return dom.coverImageSource(); }
    void finishLoadContent(const IBookDOM& dom) { getTocItemPages(dom); }
    // Gives the contents nodes their pages, up to the appended index tree.
    void getTocItemPages(const IBookDOM& dom);
    void beginLoadingJavascript() {}
    static bool isValidContentLink(const QString& path);

    // The page of an anchor of the merged page: -1 when no element or no
    // page holds it. The first element found wins.
    qint64 _getPageIndexForAnchor(const QString& anchor, const IBookDOM& dom) const;

    // "/jfrag_wf_page-N" and back; -1 for a path that is no page path.
    static QString pagePath(quint64 page);
    static qint64 pageNumberFromPath(const QString& path);
    // Text of a page path from the given texts; null when the path is no
    // page path or N is out of range.
    static QString getTextDataFromPath(const QString& path, const QStringList& pageTexts);
    QString getTextDataFromPath(const QString& path) const { return getTextDataFromPath(path, pageContents()); }
    // Raw data for the index in org mode (and when a page has no text):
    // the inner file of that path. Index thread.
    virtual std::optional<QByteArray> getSearchTextDataFromPath(const QString& path);
    // Org mode: the page of a topic file (CHM), and the topic file of a
    // page (null past the end).
    virtual qint64 getPageIndexByFilePath(const QString& path) { return -1; }
    virtual QString getFilePathByPageIndex(qint64 index) const { return QString(); }

    // ---- ISearchWorkerDataSource ----
    QString searchWorkerBuildIndexGetIndexName() const override;
    bool searchWorkerBuildIndex(ISearchWorker* worker, const std::function<bool()>& isCancelled) override;
    void searchWorkerBuildIndexDone(bool success) override { _indexingOver = success; }
    std::shared_ptr<CDocSelection> searchWorkerDoSearch(const QString& hitURL, const QString& queryString,
                                                        const QStringList& words, float score) override;

    // Text of an HTML page for the index: the body's text, decoded in the
    // encoding, then UTF-8, then ISO Latin-1. Null for empty data.
    static QString indexTextFromHTML(const QByteArray& data, const QString& encoding);

protected:
    // What one index build works on, copied when it starts.
    struct IndexInput {
        QStringList pageTexts;
        QString firstPageText;
        quint64 pageCount = 0;
        bool orgMode = false;
        QString encoding;
        qint64 articleId = 0;
        quint64 generation = 0;
    };

    void _addToSearchIndex(ISearchWorker* worker, const QString& pagePath, const IndexInput& input);
    void setDocTitle(const QString& title) { _docTitle = title; }
    // Stores a per-book preference through the book document and refreshes
    // what the worker threads read of it.
    void setPreference(const QVariant& value, const QString& key);

    QUrl _docURL;
    IBookDocumentServices* m_doc = nullptr;
    QString _docTitle;
    QObject* _delegate = nullptr;
    std::shared_ptr<ISearchWorker> _searchWorker;
    std::shared_ptr<DocOutline> _outlineRoot;
    std::atomic<bool> _indexingOver{false};
    float _textMultiplier = 1.2f;
    bool _noScale = false;

private:
    // Written only through their setters, under m_stateMutex.
    quint64 _pageCount = 0;
    bool _inXMLOrgMode = false;
    QString _encoding;

    IndexInput takeIndexInput() const;
    void releasePageTexts(quint64 generation);
    // Copies of the document's facts for the worker threads; refreshed on
    // the interface thread before a worker is started.
    void refreshDocumentMirrors();

    mutable std::mutex m_stateMutex;  // guards what the worker threads read
    QStringList _pageContents;
    // Kept after the index is built: the text around a hit on page 0.
    QString _firstPageText;
    quint64 m_pageContentsGeneration = 0;
    QString m_fingerprintMirror;
    qint64 m_articleIdMirror = 0;
    mutable std::atomic<bool> m_xhtmlCheckMirror{false};
};

} // namespace wf
