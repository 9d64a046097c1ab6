#include "formats/BookReadAhead.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

#include "formats/BookPageCache.h"
#include "formats/Fingerprint.h"
#include "platform/AppFolders.h"

namespace wf::BookReadAhead {

namespace {

// Which file a path held when it was read: a file written anew (the page
// cache renames a new page over the old) is another file, and one written
// in place has another size or time.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size
            && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileStamp stampOf(const QString& path)
{
    FileStamp stamp;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
}

struct PageRead {
    QString path;
    FileStamp stamp;
    CachedPage page;
};

struct ReadAheadState {
    QMutex lock;
    QString bookPath;
    FileStamp bookStamp;
    // (A future's validity says nothing here: a continuation's is not
    // valid until it starts.)
    std::optional<QFuture<QString>> fingerprint;
    std::optional<QFuture<std::optional<PageRead>>> page;
    quint64 generation = 0;
};

ReadAheadState& readAhead()
{
    static ReadAheadState state;
    return state;
}

// The page named for the fingerprint is "<fingerprint>-<page name>" in the
// cache folder; the page cache's own record says which, and is checked when
// the page is taken (by its path). Several candidates: none is read.
std::optional<PageRead> readCachedPageOf(const QString& fingerprint, const QString& cacheFolder)
{
    if (fingerprint.isEmpty() || cacheFolder.isEmpty())
        return std::nullopt;
    const QStringList names =
        QDir(cacheFolder).entryList({fingerprint + QLatin1Char('-') + QLatin1Char('*')}, QDir::Files);
    if (names.size() != 1)
        return std::nullopt;
    PageRead read;
    read.path = QDir(cacheFolder).filePath(names.first());
    read.stamp = stampOf(read.path);
    if (!read.stamp.exists)
        return std::nullopt;
    std::optional<QByteArray> data = BookPageCache::readPageFile(read.path);
    // Changed while it was read: the page is read again when opened.
    if (!data || !(stampOf(read.path) == read.stamp))
        return std::nullopt;
    read.page.whole = BookPageCache::isUsableBookCache(*data);
    read.page.data = std::move(*data);
    return read;
}

} // namespace

void start(const QString& bookPath, int unusedAfterMs)
{
    discard();
    const QString cacheFolder = AppFolders::applicationCacheFolder();
    ReadAheadState& s = readAhead();
    const FileStamp stamp = stampOf(bookPath);
    if (!stamp.exists)
        return;
    QMutexLocker locker(&s.lock);
    s.bookPath = bookPath;
    s.bookStamp = stamp;
    s.fingerprint = QtConcurrent::run([bookPath, stamp] {
        const QString fingerprint = fingerprintOfFile(bookPath);
        return stampOf(bookPath) == stamp ? fingerprint : QString();
    });
    s.page = s.fingerprint->then(
        [cacheFolder](const QString& fingerprint) { return readCachedPageOf(fingerprint, cacheFolder); });
    const quint64 generation = ++s.generation;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QTimer::singleShot(unusedAfterMs, app, [generation] {
            if (readAhead().generation == generation)
                discard();
        });
    }
}

QFuture<QString> takeFingerprint(const QString& path)
{
    ReadAheadState& s = readAhead();
    QMutexLocker locker(&s.lock);
    if (!s.fingerprint || path != s.bookPath)
        return {};
    QFuture<QString> fingerprint = *std::exchange(s.fingerprint, std::nullopt);
    // The file must still be the one being read.
    if (!(stampOf(path) == s.bookStamp))
        return {};
    return fingerprint;
}

std::optional<CachedPage> takeCachedPage(const QString& path)
{
    ReadAheadState& s = readAhead();
    QFuture<std::optional<PageRead>> page;
    {
        QMutexLocker locker(&s.lock);
        if (!s.page)
            return std::nullopt;
        page = *std::exchange(s.page, std::nullopt);
    }
    page.waitForFinished();
    if (page.isCanceled() || page.resultCount() == 0)
        return std::nullopt;
    std::optional<PageRead> read = page.takeResult();
    if (!read || read->path != path || !(stampOf(path) == read->stamp))
        return std::nullopt;
    return std::move(read->page);
}

void discard()
{
    ReadAheadState& s = readAhead();
    QMutexLocker locker(&s.lock);
    s.bookPath.clear();
    s.bookStamp = {};
    s.fingerprint.reset();
    s.page.reset();
}

} // namespace wf::BookReadAhead
