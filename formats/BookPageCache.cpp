#include "formats/BookPageCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>

#include <cctype>
#include <cmath>

#include "formats/BookReadAhead.h"
#include "formats/WellFormedXHTML.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/LargeBuffers.h"
#include "platform/StoredNames.h"

namespace wf {

namespace {

constexpr BookInfoKey kBookCacheName = BookInfo::BookCacheName;

// A stored cache name as a file name of the cache folder: only its last
// component ever counts. (No file name holds a NUL: a page written under
// one would never be found again.)
QString cacheFileName(const QString& stored)
{
    const QString name = QFileInfo(stored).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0)))
        return QString();
    return name;
}

// A file of the cache folder. (Not QDir::filePath: a name that begins with
// ':' is a resource's path of its own there, and the page would go to the
// working folder and never be read back.)
QString cacheFolderFile(const QString& name)
{
    QString path = QDir(AppFolders::applicationCacheFolder()).path();
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + name;
}

// The style cache of a fingerprint in the cache folder; null for a
// fingerprint that is no plain file name.
QString cssCachePath(const QString& fingerprint)
{
    const QString name = fingerprint + QStringLiteral(".css");
    if (fingerprint.isEmpty() || cacheFileName(name) != name)
        return QString();
    return cacheFolderFile(name);
}

QThreadPool* bookCacheWriters()
{
    static QPointer<QThreadPool> pool;
    if (!pool && QCoreApplication::instance()) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
    }
    return pool;
}

QMutex g_cacheHookLock;
std::function<void()> g_cacheWriteHook;

// Interface thread only. A drop of a fingerprint's page cache starts a new
// generation: a write asked for earlier is not named when it ends. Of
// several writes of one file only the last one asked for names it.
QHash<QString, quint64>& cacheGenerations()
{
    static QHash<QString, quint64> generations;
    return generations;
}
QHash<QString, quint64>& lastCacheWrites()
{
    static QHash<QString, quint64> writes;
    return writes;
}
quint64 g_cacheWriteTicket = 0;

// Room read beyond a cached page, for the few bytes added to it as it is
// shown.
constexpr qsizetype kCachedPageRoom = 64;

} // namespace

QString BookPageCache::bookCachePathForFingerprint(const QString& fingerprint)
{
    if (fingerprint.isEmpty())
        return QString();
    const QString stored = AppFolders::bookInfoObject(kBookCacheName, fingerprint).toString();
    if (stored.isEmpty())
        return QString();
    const QString name = cacheFileName(stored);
    if (stored.startsWith(QLatin1String("/Users/"))) {
        if (name.isEmpty())
            AppFolders::removeBookInfoObject(kBookCacheName, fingerprint);
        else
            AppFolders::setBookInfoObject(name, kBookCacheName, fingerprint);
        return stored;
    }
    if (name.isEmpty())
        return QString();
    return cacheFolderFile(name);
}

void BookPageCache::dropBookCacheForFingerprint(const QString& fingerprint)
{
    if (fingerprint.isEmpty())
        return;
    ++cacheGenerations()[fingerprint];
    const QString css = cssCachePath(fingerprint);
    if (!css.isEmpty())
        QFile::remove(css);
    const QString stored = AppFolders::bookInfoObject(kBookCacheName, fingerprint).toString();
    if (stored.isEmpty())
        return;
    const QString name = cacheFileName(stored);
    if (!name.isEmpty())
        QFile::remove(cacheFolderFile(name));
    AppFolders::removeBookInfoObject(kBookCacheName, fingerprint);
}

namespace {
constexpr char kMultiplierAttribute[] = "data-wf-text-multiplier";
// The root element opens the page: the attribute is looked for this far.
constexpr qsizetype kRootSearchLength = 4096;
} // namespace

QString BookPageCache::withTextMultiplier(const QString& page, float multiplier)
{
    if (!(multiplier > 0) || !std::isfinite(multiplier))
        return page;
    const qsizetype root = page.left(kRootSearchLength).indexOf(QLatin1String("<html"), 0, Qt::CaseInsensitive);
    const qsizetype close = root < 0 ? -1 : page.indexOf(u'>', root);
    if (close < 0)
        return page;
    const QString attribute =
        QStringLiteral(" %1=\"%2\"").arg(QLatin1String(kMultiplierAttribute), QString::number(multiplier, 'g', 6));
    QString out = page;
    // A page from the cache laid out again still carries the one it had.
    const QString tag = out.mid(root, close - root);
    const qsizetype old = tag.indexOf(QLatin1String(kMultiplierAttribute));
    if (old >= 0) {
        const qsizetype valueEnd = tag.indexOf(u'"', tag.indexOf(u'"', old) + 1);
        if (valueEnd > old)
            out.remove(root + old - 1, valueEnd - old + 2);
    }
    out.insert(root + 5, attribute);
    return out;
}

std::optional<float> BookPageCache::textMultiplierOf(const QByteArray& page)
{
    const QByteArray head = page.left(kRootSearchLength);
    const qsizetype root = head.toLower().indexOf("<html");
    const qsizetype close = root < 0 ? -1 : head.indexOf('>', root);
    if (close < 0)
        return std::nullopt;
    const QByteArray tag = head.mid(root, close - root);
    const QByteArray needle = QByteArray(kMultiplierAttribute) + "=\"";
    const qsizetype at = tag.indexOf(needle);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + needle.size();
    const qsizetype end = tag.indexOf('"', start);
    if (end < 0)
        return std::nullopt;
    bool ok = false;
    const float value = tag.mid(start, end - start).toFloat(&ok);
    // Sizes beyond what the view zooms to are no size of ours.
    if (!ok || !(value >= 0.5f && value <= 4.0f))
        return std::nullopt;
    return value;
}

bool BookPageCache::isUsableBookCache(const QByteArray& data)
{
    qsizetype end = data.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(data.at(end - 1))))
        --end;
    // UTF-8 read as Latin-1: the ASCII of the markup compares the same.
    const QLatin1String text(data.constData(), end);
    return text.endsWith(QLatin1String("</html>"), Qt::CaseInsensitive)
        && text.contains(QLatin1String("wf_bookbody"), Qt::CaseInsensitive)
        && !WellFormedXHTML::holdsParserError(QByteArrayView(data.constData(), end));
}

std::optional<BookPageCache::CachedPage> BookPageCache::readCachedPage(const QString& fingerprint)
{
    const QString path = bookCachePathForFingerprint(fingerprint);
    if (path.isEmpty())
        return std::nullopt;
    // A book given at launch had its page read while the program started.
    std::optional<QByteArray> data;
    bool whole = false;
    if (std::optional<BookReadAhead::CachedPage> ahead = BookReadAhead::takeCachedPage(path)) {
        data = std::move(ahead->data);
        whole = ahead->whole;
    } else {
        data = readPageFile(path);
        if (!data)
            return std::nullopt;
        whole = isUsableBookCache(*data);
    }
    if (whole)
        return CachedPage{path, std::move(*data)};
    qWarning("the cached page of %s is not whole; it is made anew", qPrintable(fingerprint));
    dropBookCacheForFingerprint(fingerprint);
    return std::nullopt;
}

std::optional<QByteArray> BookPageCache::readPageFile(const QString& path)
{
    QFile cached(path);
    if (!cached.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = cached.size();
    QByteArray data;
    if (size <= kMaxBookCacheBytes) {
        // Read into room of its own, with space for the attribute a
        // display mode adds to the book body (cachedPageForDisplayMode),
        // which then goes in place rather than into a copy of megabytes.
        LargeBuffers::reserveLarge(data, size + kCachedPageRoom);
        data.resize(size);
        const qint64 read = cached.read(data.data(), size);
        data.resize(read < 0 ? 0 : read);
    }
    return data;
}

QByteArray BookPageCache::readCssCache(const QString& fingerprint)
{
    const QString path = cssCachePath(fingerprint);
    if (path.isEmpty())
        return QByteArray();
    QFile css(path);
    if (!css.open(QIODevice::ReadOnly))
        return QByteArray();
    return css.readAll();
}

void BookPageCache::setBookCacheWriteHookForTesting(std::function<void()> hook)
{
    QMutexLocker lock(&g_cacheHookLock);
    g_cacheWriteHook = std::move(hook);
}

void BookPageCache::writeBookCache(const QString& fingerprint, const QString& bookPath, const QByteArray& page,
                                   const QByteArray& css, std::function<void(bool ok)> done)
{
    const QString name =
        fingerprint.isEmpty() || page.isEmpty() ? QString() : cacheFileName(fingerprint + u'-' + bookPath);
    if (name.isEmpty()) {
        if (done)
            done(false);
        return;
    }
    const QString pagePath = cacheFolderFile(name);
    const QString cssPath = cssCachePath(fingerprint);
    const quint64 generation = cacheGenerations().value(fingerprint);
    const quint64 ticket = ++g_cacheWriteTicket;
    lastCacheWrites()[pagePath] = ticket;

    // The page of a large book is tens of megabytes, written through to
    // the disk: never on the interface thread.
    auto write = [pagePath, cssPath, page, css, fingerprint] {
        {
            QMutexLocker lock(&g_cacheHookLock);
            if (g_cacheWriteHook)
                g_cacheWriteHook();
        }
        if (!writeFileAtomically(pagePath, page)) {
            qWarning("cannot write the cached page of %s", qPrintable(fingerprint));
            return false;
        }
        if (!css.isEmpty() && !cssPath.isEmpty() && !writeFileAtomically(cssPath, css)) {
            // A page without its style sheet is no cache: the book is laid
            // out afresh next time.
            qWarning("cannot write the cached style sheet of %s", qPrintable(fingerprint));
            QFile::remove(pagePath);
            return false;
        }
        return true;
    };
    // Back on the interface thread. Named only once the file is whole, and
    // only when nothing dropped the page (or wrote it again) meanwhile.
    auto written = [done, name, pagePath, cssPath, css, fingerprint, generation, ticket](bool ok) {
        const bool last = lastCacheWrites().value(pagePath) == ticket;
        if (last)
            lastCacheWrites().remove(pagePath);
        const bool current = cacheGenerations().value(fingerprint) == generation;
        if (ok && last && !current) {
            // Dropped while it was written: what was written is stale.
            QFile::remove(pagePath);
            if (!css.isEmpty() && !cssPath.isEmpty())
                QFile::remove(cssPath);
        }
        ok = ok && last && current;
        if (ok)
            AppFolders::setBookInfoObject(name, kBookCacheName, fingerprint);
        if (done)
            done(ok);
    };
    QThreadPool* pool = bookCacheWriters();
    if (!pool) {
        written(write());
        return;
    }
    pool->start([write, written] {
        const bool ok = write();
        // Nothing more once the application is gone.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [written, ok] { written(ok); }, Qt::QueuedConnection);
    });
}

} // namespace wf
