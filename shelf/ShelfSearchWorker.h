#pragma once
// The library search: a file-name query over the library's name index
// "WF-BookLibraryIndices-V130" (one document per book file or folder of the
// library, and one per file inside an indexed folder, with the display
// name as text) and a content query over the library-wide content index
// "contents.wfidx3" (the pages the book readers index). Searches by title,
// author and publisher go to the library database instead (ShelfView).
//
// Who owns what: each content area owns a worker for its queries; one
// shared worker (sharedShelfSearchWorker) keeps the name index up to date.
// The indexes are process-wide and stay open for the run.
//
// Threads: indexing and queries run on the worker's one thread
// (COperationWorker), kept for the worker's life; a new query cancels the
// running one and waits for it. A file-name query starts on the calling
// (interface) thread and is answered there when it takes a few
// milliseconds at most; a longer one goes on on the worker's thread.
// While a folder is indexed, a thread of its own lists its folders and hands
// the names to the worker's thread, which writes them.
// Hits reach the delegate on the interface thread, in batches, through
// queued calls that die with the delegate. Query text is the user's: it is
// parsed by our query parser and never reaches the index as it is.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class ShelfSearchDelegate {
public:
    virtual ~ShelfSearchDelegate() = default;
    // One batch of file-name hits.
    virtual void queryFoundMatched(const QList<QUrl>& urls) = 0;
    // One batch of content hits, "book id/page index/score" each.
    virtual void queryFoundPagesMatched(const QStringList& hits) = 0;
    // A content search ended with this many hits.
    virtual void queryFoundMatchedOver(qint64 count) = 0;
};

class ShelfSearchWorker {
public:
    // A document of the name index.
    struct NameDocument {
        QString key;          // the name, or its digest when longer than 256
        QString parent;       // the indexed top folder's document, or none
        QString trimmedName;  // the full name when the key is a digest
        QString text;         // the display name
    };
    // The document of a file: urlString without its security scope; for a
    // file inside an indexed folder, the top folder's document as parent and
    // the name without the first prefixLength characters (the top folder's
    // URL string). A name longer than 256 characters is stored under its
    // MD5 digest with the full name kept as "trimedName".
    static NameDocument nameDocumentFor(const QString& urlString, const QString& displayName,
                                        const QString& parentKey = {}, int prefixLength = 0);
    // The URL string of a hit: its full name (trimedName, else its key),
    // after its parent's when it has one.
    static QString urlStringForHit(const QString& key, const QString& trimmedName, const QString& parentName);

    // The stored URL string of a file or folder found in a folder being
    // indexed, as Database::storedURLString gives it, without asking the
    // file system again: path is absolute and clean (a folder's path and an
    // entry's name), isDir what the walk found.
    static QString urlStringOfWalkedPath(const QString& path, bool isDir);
    // The same for an entry of a walked folder, from the folder's URL string
    // (urlStringOfWalkedPath of the folder) and path: the entry's name
    // percent-encoded after the folder's URL, without a new QUrl for names
    // of plain ASCII characters.
    static QString urlStringOfWalkedEntry(const QString& folderUrlString, const QString& folderPath,
                                          const QString& name, bool isDir);

    // The path of the name index file in the search folder.
    static QString searchIndexFile();
    // The words of a query that a book marks in its hits.
    static QStringList searchWordsFromString(const QString& text);
    // Lets go of the process-wide name index (tests: a new search folder).
    static void closeSharedIndexForTesting();
    // How long a file-name query runs on the calling thread before the
    // worker's takes it on (tests: none, so that it goes to the worker;
    // nullopt: as the program has it).
    static void setTimeAnsweredHereForTesting(std::optional<std::chrono::microseconds> time);

    ShelfSearchWorker();
    ~ShelfSearchWorker();
    ShelfSearchWorker(const ShelfSearchWorker&) = delete;
    ShelfSearchWorker& operator=(const ShelfSearchWorker&) = delete;

    // The object that gets the hits; context: the QObject whose life the
    // hand-over calls follow (the delegate itself, usually).
    void setSearchDelegate(ShelfSearchDelegate* delegate, QObject* context);

    void startQuery(const QString& text);
    void startContentQuery(const QString& text);
    // Stops a running query (its current batch is the last) and waits.
    void cancel();

    // Queues the files for the name index and starts indexing.
    void updateFilesToSearchIndex(const QList<QUrl>& urls);
    // Empties the name index (in place), then queues the files.
    void rebuildSearchIndex(const QList<QUrl>& urls);
    // Waits until the queued files are indexed or the query has run (tests,
    // the benchmark).
    void waitUntilIdle();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The shared worker that keeps the name index (made on first use).
ShelfSearchWorker* sharedShelfSearchWorker();
