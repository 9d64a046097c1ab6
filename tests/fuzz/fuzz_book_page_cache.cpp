// Any bytes as a book's page cache, which may arrive from the sync folder:
// the first line is the fingerprint, the second the cache name stored in
// the user defaults, the rest the cached page. It is read, checked, written
// anew and dropped as a book does. A page is only used when it is whole, a
// page written reads back as written, and whatever the stored name says,
// no file outside the cache folder is ever read as a page or deleted.
// A page cut into parts (as a reopening serves it) gives back every byte of
// the page, each part beginning as the page does.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "formats/BookPageCache.h"
#include "formats/MergedPageParts.h"
#include "platform/AppFolders.h"
#include "platform/StoredNames.h"
#include "support/FuzzEnvironment.h"

using namespace wf;
using wftest::FuzzEnvironment;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wftest::FuzzEnvironment& env = wftest::FuzzEnvironment::instance();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype first = bytes.indexOf('\n');
    const qsizetype second = first < 0 ? -1 : bytes.indexOf('\n', first + 1);
    if (second < 0)
        return 0;
    const QString fingerprint = QString::fromUtf8(bytes.left(first));
    const QString stored = QString::fromUtf8(bytes.mid(first + 1, second - first - 1));
    const QByteArray page = bytes.mid(second + 1);
    if (fingerprint.isEmpty() || fingerprint.contains(QChar(0)) || fingerprint.size() > 100)
        return 0;

    const QString cache = QDir(AppFolders::applicationCacheFolder()).absolutePath();
    wftest::FuzzEnvironment::clearFolder(cache);
    // Files a stored name may point at, outside the cache folder.
    const QString outside[] = {env.root() + QStringLiteral("/outside.html"),
                               QFileInfo(cache).absolutePath() + QStringLiteral("/outside.html"),
                               env.cacheHome() + QStringLiteral("/outside.html")};
    for (const QString& path : outside)
        FuzzEnvironment::writeFile(path, page);

    // The page as the stored name leads to it inside the cache folder.
    const QString name = QFileInfo(stored).fileName();
    if (FuzzEnvironment::isFileName(name, 200))
        FuzzEnvironment::writeFile(QDir(cache).filePath(name), page);
    if (FuzzEnvironment::isFileName(fingerprint + QStringLiteral(".css"), 200))
        FuzzEnvironment::writeFile(QDir(cache).filePath(fingerprint + QStringLiteral(".css")), page.left(64));
    AppFolders::setBookInfoObject(stored, BookInfo::BookCacheName, fingerprint);

    const bool usable = BookPageCache::isUsableBookCache(page);
    // Small sizes, so that small inputs are cut too; the page the reader
    // comes back to from the fingerprint's length.
    if (const auto parts = MergedPageParts::cutLaidOut(page, fingerprint.size() % 8, 64, 64)) {
        // Every further part begins as the page does, up to the book body's tag.
        const qsizetype body = page.indexOf("<div id=\"wf_bookbody\"");
        const qsizetype prefix = body < 0 ? -1 : page.indexOf('>', body) + 1;
        const QByteArray close = "</div></body></html>";
        if (parts->size() < 2 || prefix <= 0)
            __builtin_trap();
        // The markers stand where the page's head ends.
        qsizetype metaAt = -1;
        for (const char* end : {"</head>", "</HEAD>", "</Head>"}) {
            const qsizetype at = page.indexOf(end);
            if (at >= 0 && at < body) {
                metaAt = at;
                break;
            }
        }
        QByteArray first = parts->first();
        const QByteArray markers = "<meta name=\"wf-page-parts\" content=\"" + QByteArray::number(parts->size())
            + "\" /><meta name=\"wf-last-page\" content=\"";
        if (metaAt < 0 || !first.sliced(metaAt).startsWith(markers) || !first.endsWith(close))
            __builtin_trap();
        const qsizetype metaEnd = first.indexOf("\" />", metaAt + markers.size()) + 4;
        QByteArray joined = first.remove(metaAt, metaEnd - metaAt).chopped(close.size());
        for (qsizetype i = 1; i < parts->size(); ++i) {
            const QByteArray& part = parts->at(i);
            if (!part.startsWith(page.left(prefix)))
                __builtin_trap();
            const bool last = i + 1 == parts->size();
            if (!last && !part.endsWith(close))
                __builtin_trap();
            joined += part.mid(prefix, part.size() - prefix - (last ? 0 : close.size()));
        }
        if (joined != page)
            __builtin_trap();
    }
    if (const auto cached = BookPageCache::readCachedPage(fingerprint)) {
        if (!BookPageCache::isUsableBookCache(cached->data))
            __builtin_trap();
        // Only an old absolute name ("/Users/…") is read where it lies.
        if (!stored.startsWith(QLatin1String("/Users/"))
            && QFileInfo(cached->path).absolutePath() != cache)
            __builtin_trap();
    }
    (void)BookPageCache::readCssCache(fingerprint);

    // Written anew under a name made of the book's inner path, then read.
    bool finished = false;
    bool ok = false;
    QEventLoop loop;
    BookPageCache::writeBookCache(fingerprint, stored, page, page.left(16), [&](bool written) {
        finished = true;
        ok = written;
        loop.quit();
    });
    if (!finished)
        loop.exec();
    if (ok) {
        const auto again = BookPageCache::readCachedPage(fingerprint);
        if (usable && (!again || again->data != page))
            __builtin_trap();
        if (again && QFileInfo(again->path).absolutePath() != cache)
            __builtin_trap();
    }

    BookPageCache::dropBookCacheForFingerprint(fingerprint);
    if (!BookPageCache::bookCachePathForFingerprint(fingerprint).isEmpty())
        __builtin_trap();
    for (const QString& path : outside)
        if (FuzzEnvironment::readFile(path) != page)
            __builtin_trap();
    return 0;
}
