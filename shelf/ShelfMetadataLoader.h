#pragma once
// Reads what newly added books say of themselves (title, author, publisher
// ...) so that the library can be searched by them before each book has
// been shown once. Books are read one after the other on a serial queue of
// its own; the results are stored on the interface thread, for books that
// are still in the library and still have no metadata.
//
// A search by title, author or publisher needs every book of the
// library's folders read, also those in subfolders nobody has opened yet:
// ensureLibraryRead() walks the folders (on the worker), adds the books the
// library does not know yet, reads those it has not read, and says when
// all is done.
//
// One loader for the process (sharedMetadataLoader); the interface thread
// queues, a worker reads (files only, from a snapshot of paths), the
// interface thread stores. Book files are untrusted: the formats' own
// readers open them.
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class Article;
class COperationQueue;

namespace wf {

// Stores the metadata read from a book's file in the library, when the
// library holds none for it yet: the fingerprint first (metadata is kept by
// content), then the values. Answers whether anything was stored.
bool storeBookFileMetadata(Article* book, const QVariantMap& meta, const QString& fingerprint);

class ShelfMetadataLoader : public QObject {
    Q_OBJECT
public:
    ShelfMetadataLoader();
    ~ShelfMetadataLoader() override;

    // Reads the books that have no metadata yet (folders: the books below).
    void loadBooks(const QList<Article*>& books);
    // Waits until what was queued is read and stored (tests).
    void waitUntilDone();
    // Stops reading; what is queued is dropped.
    void stop();

    // True when every book of the library's folders (their subfolders too)
    // has been read. Otherwise the reading starts, unless it runs already,
    // and libraryRead() follows once it is done; a folder added to the
    // library since has its books read too.
    bool ensureLibraryRead();
    bool isReadingLibrary() const { return m_readingLibrary; }
    // The folders of books of the library, as paths: the books folder's
    // folders and the side bar's watched folders.
    static QStringList libraryFolderPaths();

signals:
    // A book's metadata was stored (its item may show another name).
    void bookMetadataStored(qint64 bookId);
    void libraryRead();

private:
    // The book files found below the folders: records for those the library
    // lacks, and the unread ones queued.
    void takeLibraryFiles(const QStringList& roots, const QStringList& files);

    std::unique_ptr<COperationQueue> m_queue;
    bool m_readingLibrary = false;
    // The folders whose books were all read (or queued) in this run.
    QStringList m_readRoots;
    // Books read once in this run: a file that says nothing of itself is
    // not read again at every search.
    QSet<QString> m_readOnce;
};

ShelfMetadataLoader* sharedMetadataLoader();

} // namespace wf
