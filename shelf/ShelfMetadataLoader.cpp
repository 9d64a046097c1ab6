#include "shelf/ShelfMetadataLoader.h"

#include "formats/Fingerprint.h"
#include "foundation/COperationQueue.h"
#include "library/Article.h"
#include "library/Database.h"
#include "platform/Notify.h"
#include "shelf/ShelfBookMetadata.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace wf {

bool storeBookFileMetadata(Article* book, const QVariantMap& meta, const QString& fingerprint)
{
    Database* db = Database::existingSharedDatabase();
    if (!book || !db || book->status() != 0 || meta.isEmpty())
        return false;
    if (!fingerprint.isEmpty() && book->fingerprint().isEmpty())
        book->updateFingerprint(fingerprint);
    // The library keeps metadata by content: without a fingerprint there
    // is nowhere to keep it.
    if (book->fingerprint().isEmpty())
        return false;
    using namespace BookMetaKey;
    const auto value = [&](const QString& key) { return meta.value(key).toString(); };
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
        QPointer<Article> guard(book);
        m_queue->addOperation([this, guard, path, wantsFingerprint](const COperation& op) {
            if (op.isCancelled() || !QFileInfo(path).isFile())
                return;
            const QVariantMap meta = readBookFileMetadata(path);
            if (meta.isEmpty())
                return;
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

void ShelfMetadataLoader::waitUntilDone()
{
    m_queue->waitUntilAllOperationsAreFinished();
    QCoreApplication::sendPostedEvents(this);
}

void ShelfMetadataLoader::stop()
{
    m_queue->cancelAllOperationsAndWait();
}

ShelfMetadataLoader* sharedMetadataLoader()
{
    // Lives with the application: its jobs end before the application does.
    static QPointer<ShelfMetadataLoader> loader;
    if (!loader) {
        loader = new ShelfMetadataLoader;
        loader->setParent(QCoreApplication::instance());
    }
    return loader;
}

} // namespace wf
