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
    virtual bool cancelFindString(bool wait) = 0;
    virtual void repairSearchIndex() = 0;
    virtual void prepareSearchIndex(const QVariant& indexing) = 0;
    virtual bool openSearchIndex() = 0;
    // The worker stops and lets itself go; the reader forgets it after this.
    virtual void shouldQuit() = 0;
    // Called on the index thread.
    virtual bool indexAddDocumentWithText(const QUrl& url, const QString& text, bool canReplace) = 0;
};

// What a search engine asks of the reader it indexes.
class ISearchWorkerDataSource {
public:
    virtual ~ISearchWorkerDataSource() = default;
    virtual QString searchWorkerBuildIndexGetIndexName() const = 0;
    // On the index thread; isCancelled answers when the build must stop.
    virtual bool searchWorkerBuildIndex(ISearchWorker* worker, const std::function<bool()>& isCancelled) = 0;
    virtual void searchWorkerBuildIndexDone(bool success) = 0;
    // A hit as a selection; nullptr when the hit is no page of the book.
    virtual std::shared_ptr<CDocSelection> searchWorkerDoSearch(const QUrl& hitURL, const QString& queryString,
                                                                const QStringList& words, float score) = 0;
};

// The book document as a reader sees it (held, not owned).
class IBookDocumentServices {
public:
    virtual ~IBookDocumentServices() = default;
    virtual QVariant getPreferenceWithKey(const QString& key) const = 0;
    virtual QString fingerPrint() const = 0;
    // The library item id of the book; 0 when it is not in the library.
    virtual qint64 articleId() const = 0;
    virtual void notifyIndexingOver(bool over) {}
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
    virtual bool shouldCancelFindString(bool wait) = 0;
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
