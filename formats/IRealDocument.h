#pragma once
// The reader contract: what a book document holds as the reader of its book
// file, whatever the format, and what the reader sees of the document.
//
// Glossary of names whose words don't say what the thing does (kept, because
// stored data and page scripts use them):
//   IRealDocument      the reader of one open book file (this contract).
//   IRealView          the view that shows a reader's book (web, PDF or comic view).
//   OpenEBookDoc       the optional ability to serve the book's inner files to the
//                      content scheme ("opeb", "itss") — formats/OpenEBookDoc.h.
//   XMLBasicBook       the smallest OpenEBookDoc: a cached merged page and style sheet.
//   XMLBook            the reader of reflowable books (CHM, EPUB, MOBI, FB2): it makes
//                      one merged HTML page, keeps its contents and page texts, and
//                      feeds the book's search index.
//   MyDocDelegate      the holder that carries a serving reader to the content
//                      scheme's requests (one web profile per book view here).
//   ZOduTOCGenerator   a builder of an outline (contents, index, annotations).
//   WrenfieldDoc       the book document (app/), a tab document that owns the reader.
//   BookFormat         one entry of the list of book formats (formats/BookFormats.h).
//
// Every reader answers the required members below (the pure virtuals and
// the reading steps its format's opening road uses, formats/BookOpening.h:
// a factory that opens and checks the file, then readFileContent for a
// reader of kind Page). Optional abilities are asked for first, so that
// "this reader has no such ability" is never mistaken for "it failed":
//   - inner files:  innerFiles() answers the reader's OpenEBookDoc, or null;
//   - search:       supportsSearch(); without it the find and index members
//                   answer false and do nothing;
//   - annotations:  supportAnnotations().
//
// Threads: the book document calls every member on the interface thread.
// A reader's worker threads (the content scheme's loaders, the search
// worker's index and search threads) only reach it through OpenEBookDoc and
// ISearchWorkerDataSource, whose callers say so; what those threads read is
// copied under the reader's own locks.
//
// Ownership: the book document owns its reader (shared, so that late
// replies of worker threads can test whether it is still there), closes it
// with close() before letting it go, and is held by the reader only as a
// plain pointer (IBookDocumentServices) that close() forgets.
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
    // The pages were made anew (another layout): an open index of the old
    // ones goes and a fresh one is built. Engines without an open index of
    // their own make theirs again as a repair would.
    virtual void rebuildSearchIndex() { repairSearchIndex(); }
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
    // The search waits while the book's index is being built.
    virtual void documentWaitsForIndex() {}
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

class OpenEBookDoc;

class IRealDocument : public IOutlineDocument {
public:
    // ---- required ----
    virtual quint64 pageCount() const = 0;
    virtual void setPageCount(quint64 count) = 0;
    // The page object of a page index (a PDF page); invalid for readers
    // without page objects.
    virtual QVariant pageAtIndex(quint64 index) const { return {}; }
    virtual quint64 indexForPage(const QVariant& page) const { return 0; }
    // The format library's handle, borrowed (thumbnail loaders read it).
    virtual QVariant documentHandle() const { return {}; }
    // Opens the file (the factory's step); false when it can't be read.
    virtual bool readFromFile(const QString& path) { return false; }
    virtual bool readFromFile(const QString& path, const QString& type) { return false; }
    // Builds the reader's content (kind Page): with a cached page installed
    // and its path given only takes the page's served name. False when no
    // content can be had.
    virtual bool readFileContent(const QString& path) { return false; }
    // After readFileContent failed: why, when the reader knows better than
    // its format's reason (a book too large to be shown); empty otherwise.
    virtual QString contentFailureReason() const { return {}; }
    // A fault of the file that did not keep the book from opening (a file
    // cut short, a contents list too large to be read whole), as the reader
    // is told of it: the alert's first line and its detail. Empty when the
    // file is whole. Asked once the content is read.
    struct ReadingNotice {
        QString message;
        QString detail;
        bool isEmpty() const { return message.isEmpty(); }
    };
    virtual ReadingNotice readingNotice() const { return {}; }
    virtual void setDelegate(QObject* delegate) = 0;
    virtual QObject* delegate() const = 0;
    // The document is done with the reader: worker threads are told to
    // stop, the document is forgotten. Called once, before the last release.
    virtual void close() = 0;
    virtual DocOutline* outlineItemForSelection(const ZOduSelection* selection) const = 0;
    virtual QUrl documentURL() const = 0;
    // The format's docType ("epub", "pdf", ...), from the list of book formats.
    virtual QString docType() const = 0;
    // The book's fingerprint: the one accessor, whichever contract asks.
    virtual QString fingerPrint() const = 0;
    // The library item id of the book; 0 when it is not in the library.
    virtual qint64 article() const = 0;
    // The served name of the reader's page ("epubbook.xhtml"); empty for
    // readers without one.
    virtual QString getBookPath() const = 0;
    virtual QString getHomePagePath() const = 0;
    virtual float textMultiplier() const = 0;
    virtual void setTextMultiplier(float multiplier) = 0;

    // ---- optional abilities ----
    // The reader's inner files for the content scheme; null when it serves none.
    virtual OpenEBookDoc* innerFiles() { return nullptr; }
    virtual bool supportAnnotations() const = 0;
    virtual bool supportsSearch() const { return false; }
    // The password the file was opened with (an encrypted PDF); empty for
    // none. Printing and page copies open the file again with it.
    virtual QByteArray documentPassword() const { return {}; }

    // Search (only meaningful when supportsSearch()).
    virtual bool beginFindString(const QString& string, int options) { return false; }
    virtual bool isFinding() const { return false; }
    // The find bar's new text (null when the search ends); answers whether
    // the running search was stopped.
    virtual bool shouldCancelFindString(const QString& string) { return false; }
    virtual void beginFindStrings(const QStringList& strings, int options) {}
    virtual std::shared_ptr<ZOduSelection> findString(const QString& string,
                                                      const std::shared_ptr<ZOduSelection>& from, int options)
    {
        return nullptr;
    }
    virtual void repairSearchIndex() {}
    virtual void prepareSearchIndex(const QVariant& indexing) {}
    virtual bool openSearchIndex() { return false; }
};

} // namespace wf
