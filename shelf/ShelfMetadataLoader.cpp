/*
 * Reads titles, authors and the like out of book files on a worker queue and stores them in the
 * library on the interface thread. loadBooks() queues one operation per file; its result comes
 * back as a queued call that ends in storeBookFileMetadata(). ensureLibraryRead() puts a folder
 * walk in front of this: the walk hands its files to takeLibraryFiles(), which makes the records,
 * queues the unread books and adds a last operation that reports the end. Records and the loader's
 * own fields are touched on the interface thread only, while the worker gets copies of paths and
 * flags. That last report relies on the queue running its operations in order.
 */
#include "shelf/ShelfMetadataLoader.h"

#include "formats/Fingerprint.h"
#include "foundation/COperationQueue.h"
#include "library/Article.h"
#include "library/Database.h"
#include "platform/Notify.h"
#include "shelf/ShelfBookMetadata.h"

#include "formats/BookFormats.h"
#include "library/Folder.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

namespace wf {

// Refuses a book whose status is not 0, so metadata the library already holds is not overwritten.
// This is asked at storing time, since the book may have changed while its file was being read.
bool storeBookFileMetadata(Article* book, const QVariantMap& meta, const QString& fingerprint)
{
    Database* db = Database::existingSharedDatabase();
    if (!book || !db || book->status() != 0 || meta.isEmpty())
        return false;
    // A fingerprint the book already has is kept; the one passed in only fills a gap.
    if (!fingerprint.isEmpty() && book->fingerprint().isEmpty())
        book->updateFingerprint(fingerprint);
    // The library keeps metadata by content: without a fingerprint there
    // is nowhere to keep it.
    if (book->fingerprint().isEmpty())
        return false;
    using namespace BookMetaKey;
    const auto value = [&](const QString& key) { return meta.value(key).toString(); };
    // Asking contains() first keeps the book's own value where the file has no such entry; an
    // entry that is present but empty does replace it.
    if (meta.contains(Title))
        book->setTitle(value(Title));
    if (meta.contains(Author))
        book->setAuthor(value(Author));
    if (meta.contains(Category))
        book->setCategory(value(Category));
    if (meta.contains(Publisher))
        book->setPublisher(value(Publisher));
    if (meta.contains(PublishDate))
        book->setDate(value(PublishDate));
    if (meta.contains(Description))
        book->setHeadlines(value(Description));
    if (meta.contains(Language))
        book->setLanguage(value(Language));
    if (meta.contains(ISBN))
        book->setIsbn(value(ISBN));
    db->updateArticleMeta(book);
    // Open books and other windows show the book's own title from now on.
    if (meta.contains(Title))
        Notify::post(QStringLiteral("CBookMetaChangedNotification"), nullptr,
                     {{QStringLiteral("book"), QVariant::fromValue(book)}});
    return true;
}

ShelfMetadataLoader::ShelfMetadataLoader() : m_queue(std::make_unique<COperationQueue>()) {}

ShelfMetadataLoader::~ShelfMetadataLoader()
{
    stop();
}

// Works in two passes: folders are first replaced by the books below them, then each file with
// status 0 gets its own operation. Without a database folders are dropped, while single books are
// still queued.
void ShelfMetadataLoader::loadBooks(const QList<Article*>& books)
{
    Database* db = Database::existingSharedDatabase();
    QList<Article*> files;
    for (Article* book : books) {
        if (!book)
            continue;
        if (book->type() == QLatin1String("dir")) {
            if (db)
                for (Article* inner : db->arrayOfArticlesByRootPath(book->guid()))
                    if (inner->type() != QLatin1String("dir"))
                        files.append(inner);
            continue;
        }
        files.append(book);
    }
    for (Article* book : std::as_const(files)) {
        if (book->status() != 0)
            continue;
        const QString path = book->fileURL().toLocalFile();
        if (path.isEmpty())
            continue;
        const bool wantsFingerprint = book->fingerprint().isEmpty();
        // The worker carries the guard along but does not look through it; it is tested back on
        // the interface thread, where a book deleted in the meantime shows as null.
        QPointer<Article> guard(book);
        m_queue->addOperation([this, guard, path, wantsFingerprint](const COperation& op) {
            if (op.isCancelled() || !QFileInfo(path).isFile())
                return;
            const QVariantMap meta = readBookFileMetadata(path);
            if (meta.isEmpty())
                return;
            // The fingerprint is worked out only after the file gave some metadata, and only if
            // the book had none when it was queued.
            const QString fingerprint = wantsFingerprint ? fingerprintOfFile(path) : QString();
            QMetaObject::invokeMethod(
                this,
                [this, guard, meta, fingerprint] {
                    if (guard && storeBookFileMetadata(guard, meta, fingerprint))
                        emit bookMetadataStored(guard->itemId());
                },
                Qt::QueuedConnection);
        });
    }
}

QStringList ShelfMetadataLoader::libraryFolderPaths()
{
    Database* db = Database::existingSharedDatabase();
    if (!db)
        return {};
    // A set, because the same folder can be in the books folder and be watched too. It has no
    // fixed order, hence the sort at the end.
    QSet<QString> paths;
    const auto add = [&](const QUrl& url) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
            paths.insert(QFileInfo(url.toLocalFile()).absoluteFilePath());
    };
    if (Folder* books = db->folderFromID(Database::kLibBooksFolder))
        for (Article* item : books->articles())
            if (item && item->type() == QLatin1String("dir"))
                add(item->fileURL());
    for (Folder* f : db->arrayOfAllFolders())
        if (f && f->isFinderFolder())
            add(QUrl(f->feedURL()));
    QStringList out(paths.begin(), paths.end());
    out.sort();
    return out;
}

// Answers true at once, without a libraryRead() signal, when no folder is new since the last
// complete reading. While a reading runs it answers false and queues nothing more.
bool ShelfMetadataLoader::ensureLibraryRead()
{
    if (m_readingLibrary)
        return false;
    QStringList roots;
    for (const QString& root : libraryFolderPaths())
        if (!m_readRoots.contains(root))
            roots.append(root);
    if (roots.isEmpty())
        return true;
    // Set before the walk is queued, so a second call cannot start another one. The last step of
    // takeLibraryFiles() or stop() clears it.
    m_readingLibrary = true;
    // The walk, off the interface thread: a library may hold thousands of
    // folders.
    const QStringList extensions = BookFormats::allExtensions();
    QPointer<ShelfMetadataLoader> self(this);
    m_queue->addOperation([self, roots, extensions](const COperation& op) {
        QStringList files;
        for (const QString& root : roots) {
            QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            // A cancelled walk returns without handing anything over, so its folders do not count
            // as read.
            while (it.hasNext()) {
                if (op.isCancelled())
                    return;
                // Only the part below the root is tested for hidden names: with the root
                // "/a/.books", "/a/.books/x.epub" leaves "/x.epub" and stays, while
                // "/a/.books/.old/x.epub" is passed over.
                const QString path = it.next();
                // Hidden files and whatever lies in hidden folders are no books.
                if (path.mid(root.size()).contains(QLatin1String("/.")))
                    continue;
                if (extensions.contains(QFileInfo(path).suffix().toLower()))
                    files.append(path);
            }
        }
        QMetaObject::invokeMethod(
            self,
            [self, roots, files] {
                if (self)
                    self->takeLibraryFiles(roots, files);
            },
            Qt::QueuedConnection);
    });
    return false;
}

void ShelfMetadataLoader::takeLibraryFiles(const QStringList& roots, const QStringList& files)
{
    Database* db = Database::existingSharedDatabase();
    QList<Article*> unread;
    if (db) {
        // One transaction spans the whole batch of records. If one is open already it is joined,
        // and committing it is left to whoever began it.
        const bool outer = !db->inTransaction();
        if (outer)
            db->beginTransaction();
        for (const QString& path : files) {
            Article* book = db->ensuredRecordForBookUrl(QUrl::fromLocalFile(path));
            // The path is noted when the book is queued, not when it is read, so a file that
            // yields nothing is still queued just once by this method.
            if (book && book->status() == 0 && !m_readOnce.contains(path)) {
                m_readOnce.insert(path);
                unread.append(book);
            }
        }
        if (outer && !db->commitTransaction())
            db->rollbackTransaction();
    }
    loadBooks(unread);
    // After the last book read (one queue, in order), and after its result
    // was stored (one interface thread, in order).
    QPointer<ShelfMetadataLoader> self(this);
    // Queued even when there was nothing to read, so libraryRead() also follows for empty folders.
    m_queue->addOperation([self, roots](const COperation&) {
        QMetaObject::invokeMethod(
            self,
            [self, roots] {
                if (!self)
                    return;
                // The folders are noted and the flag cleared before the signal, so a slot that
                // calls ensureLibraryRead() gets true unless a new folder has turned up.
                self->m_readRoots.append(roots);
                self->m_readingLibrary = false;
                emit self->libraryRead();
            },
            Qt::QueuedConnection);
    });
}

// The order matters: the worker has to finish first, for only then are its results posted, and
// sendPostedEvents() delivers them here without an event loop.
void ShelfMetadataLoader::waitUntilDone()
{
    m_queue->waitUntilAllOperationsAreFinished();
    QCoreApplication::sendPostedEvents(this);
}

// Waits for the running operation as well. The destructor depends on this, as the operations hold
// a plain pointer to the loader.
void ShelfMetadataLoader::stop()
{
    m_queue->cancelAllOperationsAndWait();
    // A walk or reading cut short is done again when next asked for.
    m_readingLibrary = false;
}

ShelfMetadataLoader* sharedMetadataLoader()
{
    // Lives with the application: its jobs end before the application does.
    static QPointer<ShelfMetadataLoader> loader;
    // The QPointer turns null when the application deletes the loader as its child, so no dangling
    // pointer is handed out.
    if (!loader) {
        loader = new ShelfMetadataLoader;
        loader->setParent(QCoreApplication::instance());
    }
    return loader;
}

} // namespace wf
