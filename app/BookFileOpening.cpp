/*
 * Checks a book's URL, finds or makes its library record, takes that record out again after a
 * failed open, and computes the file's fingerprint without freezing the window. The functions keep
 * no state of their own; the library database and the read-ahead result are shared with the rest
 * of the program. fingerprintKeepingWindowLive may run a nested event loop, so timers and posted
 * events can run before it returns.
 */
#include "app/BookFileOpening.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include "formats/BookReadAhead.h"
#include "formats/Fingerprint.h"
#include "foundation/SecurityScope.h"
#include "library/Article.h"
#include "library/Database.h"
#include "platform/StoredNames.h"

namespace wf {

bool checkBookFile(const QUrl& url, Error* error)
{
    if (!url.isLocalFile()) {
        // A link whose book the library does not have arrives here as it is.
        setError(error, NSCocoaErrorDomain, 256,
                 url.scheme() == Scheme::Wfbook.view()
                     ? QCoreApplication::translate("WrenfieldDoc",
                                                   "The book this link points to is not in the library.")
                     : QString());
        return false;
    }
    const QFileInfo info(url.toLocalFile());
    // The order of the tests picks the error: a missing file must get 260 here, because isFile()
    // and isReadable() are false for it too and would give 257.
    if (!info.exists()) {
        setError(error, NSCocoaErrorDomain, 260,
                 QCoreApplication::translate("WrenfieldDoc", "The file “%1” doesn't exist.").arg(info.fileName()));
        return false;
    }
    if (!info.isFile() || !info.isReadable()) {
        setError(error, NSCocoaErrorDomain, 257,
                 QCoreApplication::translate("WrenfieldDoc",
                                             "The file “%1” can't be read: you may not have permission to open it.")
                     .arg(info.fileName()));
        return false;
    }
    return true;
}

BookRecord libraryRecordForBookFile(const QUrl& url)
{
    BookRecord record;
    Database* db = Database::sharedDatabase();
    if (!db)
        return record;
    // Decided before checkBookUrl, which may make the record: afterwards a new record could not be
    // told from an old one. Bookmark data is built just for a file without a record.
    record.found = db->getBookIdFromUrl(Database::storedURLString(url)) > 0;
    const qint64 id = db->checkBookUrl(url, record.found ? QByteArray() : NSURL_ZOdu::securityBookmarkData(url));
    if (id > 0)
        record.article = db->articleFromBookId(id);
    return record;
}

void forgetLibraryRecord(qint64 bookId)
{
    Database* db = Database::existingSharedDatabase();
    if (!db || bookId <= 0)
        return;
    Article* book = db->articleFromBookId(bookId);
    // The fingerprint is read first, because deleteArticle takes away the record it comes from.
    const QString fingerprint = book ? book->fingerprint() : QString();
    if (!db->deleteArticle(bookId))
        return;
    QFile::remove(Database::bookmarkDataPath(bookId));
    // Asked after the delete, so the removed record no longer counts as a user of the fingerprint.
    // Another record with the same content keeps the details row.
    if (fingerprint.size() == 32 && db->getBookIdsFromFingerprint(fingerprint).isEmpty())
        db->executeSQL(QStringLiteral("delete from ebooks_meta where fingerprint=?1 and status=0 and not exists "
                                      "(select 1 from collection_books where fingerprint=?1) and not exists "
                                      "(select 1 from bookmarks_cloud where fingerprint=?1)"),
                       {fingerprint});
}

QString fingerprintKeepingWindowLive(const QString& path)
{
    // A book given at launch was being read while the program started.
    QFuture<QString> future = BookReadAhead::takeFingerprint(path);
    const QFileInfo info(path);
    if (!future.isValid()) {
        // The limit is 8 << 20 = 8388608 bytes: a file one byte smaller is read right here, one of
        // exactly that size goes to a worker. Without an application object there is no event loop
        // to keep alive, so the read is direct as well.
        if (!QCoreApplication::instance() || !info.exists() || info.size() < kBackgroundFingerprintSize)
            return fingerprintOfFile(path);
        future = QtConcurrent::run([path] { return fingerprintOfFile(path); });
    }
    if (future.isFinished() || !QCoreApplication::instance())
        return future.result();

    // What the user types or clicks waits until the reading is done; the
    // window paints meanwhile.
    QFutureWatcher<QString> watcher;
    QEventLoop loop;
    // Connected before setFuture, so a future that ends at once can't finish unheard.
    QObject::connect(&watcher, &QFutureWatcher<QString>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);

    // Declared before the timer whose slot writes to it, so the timer is destroyed first.
    std::unique_ptr<QProgressDialog> progress;
    QTimer showProgress;
    // A QProgressDialog is a widget and needs a QApplication; a plain core application waits
    // without a note.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        showProgress.setSingleShot(true);
        QObject::connect(&showProgress, &QTimer::timeout, [&] {
            progress = std::make_unique<QProgressDialog>(
                QCoreApplication::translate("WrenfieldDoc", "Opening “%1”…").arg(info.fileName()), QString(), 0, 0);
            progress->setCancelButton(nullptr);
            progress->setMinimumDuration(0);
            progress->show();
        });
        showProgress.start(500);
    }
    if (!future.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return future.result();
}

} // namespace wf
