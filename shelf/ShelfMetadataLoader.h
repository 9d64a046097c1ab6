#pragma once
// Reads what newly added books say of themselves (title, author, publisher
// ...) so that the library can be searched by them before each book has
// been shown once. Books are read one after the other on a serial queue of
// its own; the results are stored on the interface thread, for books that
// are still in the library and still have no metadata.
//
// One loader for the process (sharedMetadataLoader); the interface thread
// queues, a worker reads (files only, from a snapshot of paths), the
// interface thread stores. Book files are untrusted: the formats' own
// readers open them.
#include <QList>
#include <QObject>
#include <QString>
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

signals:
    // A book's metadata was stored (its item may show another name).
    void bookMetadataStored(qint64 bookId);

private:
    std::unique_ptr<COperationQueue> m_queue;
};

ShelfMetadataLoader* sharedMetadataLoader();

} // namespace wf
