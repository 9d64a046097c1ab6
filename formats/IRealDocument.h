#pragma once
// The reader object of a book document, whatever the format: contents,
// pages, search and the few facts the book document and the views read.
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>

#include "formats/COutline.h"

namespace wf {

// The book's search engine as a reader uses it. The search subsystem
// provides it; a reader without one simply finds nothing.
class ISearchWorker {
public:
    virtual ~ISearchWorker() = default;
    virtual bool beginFindString(const QString& string, int options) = 0;
    virtual bool isFinding() const = 0;
    // With a complete index: stops the running search and answers true.
    // While indexing: the pending query takes the text; answers false.
    virtual bool cancelFindString(const QString& string) = 0;
    virtual void repairSearchIndex() = 0;
    virtual void prepareSearchIndex(const QVariant& indexing) = 0;
    virtual bool openSearchIndex() = 0;
    // The worker stops and lets itself go; the reader forgets it after this.
    virtual void shouldQuit() = 0;
    // Called on the index thread. The document's address is kept as the
    // text given ("opeb://42/jfrag_wf_page-1"): its host is a library item id.
    virtual bool indexAddDocumentWithText(const QString& documentURL, const QString& text, bool canReplace) = 0;
    // The life of a data source the worker does not own: while one of the
    // worker's threads reads the source it holds it, so the source's owner
    // can let it go at any time without waiting for the threads.
    virtual void setDataSourceLife(std::weak_ptr<void> life) {}
};

// Who hears a search's results: on the interface thread, by queued calls
// that are dropped once the object of searchDelegateObject() is gone or the
// worker was let go.
class ISearchDelegate {
public:
    virtual ~ISearchDelegate() = default;
    virtual QObject* searchDelegateObject() = 0;
    virtual void documentStartFind() = 0;
    // A hit; nullptr when the data source could not place it.
    virtual void didMatchString(const std::shared_ptr<CDocSelection>& selection) = 0;
    virtual void documentEndFind() = 0;
};

// What a search engine asks of the reader it indexes.
class ISearchWorkerDataSource {
public:
    virtual ~ISearchWorkerDataSource() = default;
    virtual QString searchWorkerBuildIndexGetIndexName() const = 0;
    // On the index thread; isCancelled answers when the build must stop.
    virtual bool searchWorkerBuildIndex(ISearchWorker* worker, const std::function<bool()>& isCancelled) = 0;
    virtual void searchWorkerBuildIndexDone(bool success) = 0;
    // On the search thread: a hit (its document's address) as a selection;
    // nullptr when the hit is no page of the book.
    virtual std::shared_ptr<CDocSelection> searchWorkerDoSearch(const QString& hitURL, const QString& queryString,
                                                                const QStringList& words, float score) = 0;
};

// The book document as a reader sees it (held, not owned). Called on the
// interface thread only: a reader keeps its own copies of what its worker
// threads need.
class IBookDocumentServices {
public:
    virtual ~IBookDocumentServices() = default;
    // A per-book preference ("ScaleMode", "XHTMLCheck", ...); invalid when unset.
    virtual QVariant getPreferenceWithKey(const QString& key) const = 0;
    virtual void setPreference(const QVariant& value, const QString& key) = 0;
    virtual QString fingerPrint() const = 0;
    // The library item id of the book; 0 when it is not in the library.
    virtual qint64 articleId() const = 0;
    // The book's search index is complete ("indexing" becomes "over").
    virtual void notifyIndexingOver(bool over) = 0;
    // Who hears the book's search results; none by default.
    virtual ISearchDelegate* searchDelegate() { return nullptr; }
};

class IRealDocument : public IOutlineDocument {
public:
    virtual quint64 pageCount() const = 0;
    virtual void setPageCount(quint64 count) = 0;
    virtual QVariant pageAtIndex(quint64 index) const { return {}; }
    virtual quint64 indexForPage(const QVariant& page) const { return 0; }
    virtual QVariant documentHandle() const { return {}; }
    virtual bool readFromFile(const QString& path) { return false; }
    virtual bool readFromFile(const QString& path, const QString& type) { return false; }
    virtual bool readFileContent(const QString& path) { return false; }
    virtual void setDelegate(QObject* delegate) = 0;
    virtual QObject* delegate() const = 0;
    virtual void close() = 0;
    virtual DocOutline* outlineItemForSelection(const ZOduSelection* selection) const = 0;
    virtual bool beginFindString(const QString& string, int options) = 0;
    virtual bool isFinding() const = 0;
    // The find bar's new text (null when the search ends); answers whether
    // the running search was stopped.
    virtual bool shouldCancelFindString(const QString& string) = 0;
    virtual void beginFindStrings(const QStringList& strings, int options) {}
    virtual std::shared_ptr<ZOduSelection> findString(const QString& string,
                                                      const std::shared_ptr<ZOduSelection>& from, int options)
    {
        return nullptr;
    }
    virtual void repairSearchIndex() = 0;
    virtual void prepareSearchIndex(const QVariant& indexing) = 0;
    virtual bool openSearchIndex() = 0;
    virtual QUrl documentURL() const = 0;
    virtual QString docType() const = 0;
    virtual QString fingerPrint() const = 0;
    virtual qint64 article() const = 0;
    virtual QString getBookPath() const = 0;
    virtual QString getHomePagePath() const = 0;
    virtual float textMultiplier() const = 0;
    virtual void setTextMultiplier(float multiplier) = 0;
    virtual bool supportAnnotations() const = 0;
};

} // namespace wf
