#pragma once
// The reflowable book: the reader a book document holds for CHM, EPUB, MOBI
// and FB2 files. It keeps the contents tree, the laid-out page count and
// page texts, and feeds the book's search index page by page.
#include <QStringList>
#include <QUrl>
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
    static constexpr qsizetype kOrgModeIndexLimit = 3000;

    explicit XMLBook(IBookDocumentServices* doc);
    ~XMLBook() override;

    // initWithDoc:URL: — nullptr when the file can't be read.
    template <class Book, class... Args>
    static std::shared_ptr<Book> open(IBookDocumentServices* doc, const QUrl& url, Args&&... args)
    {
        auto book = std::make_shared<Book>(doc, std::forward<Args>(args)...);
        if (!book->finishOpening(url))
            return nullptr;
        return book;
    }
    bool finishOpening(const QUrl& url);

    // Hooks of the layers above, registered at start-up.
    using SearchWorkerFactory = std::function<std::shared_ptr<ISearchWorker>(XMLBook* book)>;
    using AnnotationGeneratorFactory = std::function<std::shared_ptr<ZOduTOCGenerator>(XMLBook* book)>;
    static void setSearchWorkerFactory(SearchWorkerFactory factory);
    static void setAnnotationGeneratorFactory(AnnotationGeneratorFactory factory);

    // ---- IRealDocument ----
    std::shared_ptr<DocOutline> outlineRoot() const override { return _outlineRoot; }
    void setOutlineRoot(std::shared_ptr<DocOutline> root) override { _outlineRoot = std::move(root); }
    quint64 pageCount() const override { return _pageCount; }
    void setPageCount(quint64 count) override { _pageCount = count; }
    std::shared_ptr<ZOduTOCGenerator> getIndexGenerator() override { return nullptr; }
    std::shared_ptr<ZOduTOCGenerator> getAnnotationGenerator() override;
    void setDelegate(QObject* delegate) override { _delegate = delegate; }
    QObject* delegate() const override { return _delegate; }
    void close() override;
    DocOutline* outlineItemForSelection(const ZOduSelection* selection) const override;
    bool beginFindString(const QString& string, int options) override;
    bool isFinding() const override;
    bool shouldCancelFindString(bool wait) override;
    void repairSearchIndex() override;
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

    // ---- other operations ----
    IBookDocumentServices* wrenfieldDoc() const { return m_doc; }
    ISearchWorker* searchWorker() const { return _searchWorker.get(); }
    const QString& docTitle() const { return _docTitle; }
    // An IANA name; UTF-8 while none is set.
    QString currentEncoding() const;
    void setCurrentEncoding(const QString& encoding) { _encoding = encoding; }
    std::optional<bool> xhtmlCheckSetting() const override { return xhtmlCheck(); }
    bool xhtmlCheck() const;
    bool isInViewport() const { return _noScale; }
    bool isInXMLOrgMode() const { return _inXMLOrgMode; }
    void setXMLOrgMode(bool on) { _inXMLOrgMode = on; }
    bool needEncodingChecking() const { return !_bookCache.isEmpty() && !_inXMLOrgMode; }
    bool indexingOver() const { return _indexingOver; }

    // The page texts of the laid-out book; call on the interface thread.
    void setDOMdocument(const IBookDOM& dom);
    void releaseDOMdocument();
    QStringList pageContents() const;

    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override;
    QString getCoverImage(const IBookDOM& dom) const { return dom.coverImageSource(); }
    void finishLoadContent(const IBookDOM& dom) { getTocItemPages(dom); }
    void getTocItemPages(const IBookDOM& dom);
    void beginLoadingJavascript() {}
    static bool isValidContentLink(const QString& path);

    // The page of an anchor of the merged page: -1 when no element or no
    // page holds it.
    qint64 _getPageIndexForAnchor(const QString& anchor, const IBookDOM& dom) const;

    // Text of a page path "/jfrag_wf_page-N" from the given texts; null
    // when the path is no page path or N is out of range.
    static QString getTextDataFromPath(const QString& path, const QStringList& pageTexts);
    // Raw data for the index in org mode (and when a page has no text).
    virtual std::optional<QByteArray> getSearchTextDataFromPath(const QString& path);
    // Org mode: the page of a topic file and back (CHM).
    virtual qint64 getPageIndexByFilePath(const QString& path) { return -1; }

    // ---- ISearchWorkerDataSource ----
    QString searchWorkerBuildIndexGetIndexName() const override;
    bool searchWorkerBuildIndex(ISearchWorker* worker, const std::function<bool()>& isCancelled) override;
    void searchWorkerBuildIndexDone(bool success) override { _indexingOver = success; }
    std::shared_ptr<CDocSelection> searchWorkerDoSearch(const QUrl& hitURL, const QString& queryString,
                                                        const QStringList& words, float score) override;

    // Text of an HTML page for the index: the body's text, decoded in the
    // encoding, then UTF-8, then ISO Latin-1. Null for empty data.
    static QString indexTextFromHTML(const QByteArray& data, const QString& encoding);

protected:
    bool _addToSearchIndex(ISearchWorker* worker, const QString& pagePath, const QStringList& pageTexts);
    void setDocTitle(const QString& title) { _docTitle = title; }

    QUrl _docURL;
    IBookDocumentServices* m_doc = nullptr;
    QString _docTitle;
    QObject* _delegate = nullptr;
    std::shared_ptr<ISearchWorker> _searchWorker;
    std::shared_ptr<DocOutline> _outlineRoot;
    quint64 _pageCount = 0;
    bool _indexingOver = false;
    bool _inXMLOrgMode = false;
    float _textMultiplier = 1.2f;
    bool _noScale = false;
    QString _encoding;

private:
    // The page texts are handed to the index thread as a snapshot.
    mutable std::mutex m_pageMutex;
    QStringList _pageContents;
    quint64 m_pageContentsGeneration = 0;
};

} // namespace wf
