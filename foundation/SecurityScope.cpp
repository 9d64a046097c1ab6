/*
 * Remembers the URL strings that bookmark resolution produced and lets that record decide when the
 * platform is asked to open or close access. Resolving adds an entry, and the start, stop and
 * bookmark-making functions consult it through hasSecurityScope. A caller resolves first, pairs
 * start with stop, and removes the entry only after the stop, which would otherwise be skipped.
 * One mutex guards the set and the folder handler, and it is not held while the platform or the
 * handler runs.
 */
#include "foundation/SecurityScope.h"

#include "foundation/NSString_ZOdu.h"
#include "platform/FileBookmark.h"
#include "platform/StoredNames.h"

#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <atomic>

namespace wf::NSURL_ZOdu {
namespace {

QMutex g_lock;
QSet<QString> g_registry;  // absolute strings of URLs that came from bookmarks
std::function<bool(qint64)> g_folderExists;
std::atomic<int> g_platformCalls{0};

bool coveredBy(const QString& candidate, const QString& recorded)
{
    // An empty record would be a prefix of every string, so it must match nothing.
    if (recorded.isEmpty() || !candidate.startsWith(recorded))
        return false;
    if (candidate.size() == recorded.size())
        return true;
    // The boundary is already part of the prefix here, so whatever follows lies below the folder.
    if (recorded.endsWith(QLatin1Char('/')))
        return true;
    const QChar next = candidate.at(recorded.size());
    return next == QLatin1Char('/') || next == QLatin1Char('?');
}

} // namespace

QString absoluteString(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

QUrl URLByResolvingSecurityBookmarkData(const QByteArray& data)
{
    const QUrl url = FileBookmark::URLByResolvingBookmarkData(data);
    if (url.isEmpty())
        return {};
    QMutexLocker lock(&g_lock);
    g_registry.insert(absoluteString(url));
    return url;
}

bool hasSecurityScope(const QString& s)
{
    QMutexLocker lock(&g_lock);
    if (g_registry.contains(s))
        return true;
    for (const QString& recorded : std::as_const(g_registry)) {
        if (coveredBy(s, recorded))
            return true;
    }
    return false;
}

bool hasSecurityScope(const QUrl& url) { return hasSecurityScope(absoluteString(url)); }

bool safe_startAccessingSecurityScopedResource(const QUrl& url)
{
    // The caller is told to go ahead although nothing was started; the matching stop is skipped by
    // the same test.
    if (!hasSecurityScope(url))
        return true;
    ++g_platformCalls;
    return FileBookmark::startAccessingSecurityScopedResource(url);
}

void safe_stopAccessingSecurityScopedResource(const QUrl& url)
{
    if (!hasSecurityScope(url))
        return;
    ++g_platformCalls;
    FileBookmark::stopAccessingSecurityScopedResource(url);
}

QByteArray securityBookmarkData(const QUrl& url)
{
    if (hasSecurityScope(url))
        return {};
    return FileBookmark::bookmarkDataForURL(url);
}

void removeBmurlEntry(const QString& s)
{
    QMutexLocker lock(&g_lock);
    // Takes out this exact string; a URL below another recorded folder stays scoped.
    g_registry.remove(s);
}

void removeBmurlEntry(const QUrl& url) { removeBmurlEntry(absoluteString(url)); }

QString absoluteStringByRemovingSecurityScope(const QUrl& url)
{
    return NSString_ZOdu::urlStringByRemovingSecurityScope(absoluteString(url));
}

QString fullPathString(const QUrl& url)
{
    const QString s = absoluteString(url);
    const qsizetype sep = s.indexOf(QLatin1String("://"));
    if (sep < 0)
        return QString(QLatin1String(""));
    const qsizetype slash = s.indexOf(QLatin1Char('/'), sep + 3);
    if (slash < 0)
        return QString(QLatin1String(""));
    return s.mid(slash);
}

QString fullPath(const QUrl& url)
{
    return NSString_ZOdu::urlStringByReplacingPercentEscapesUsingEncoding(fullPathString(url),
                                                                          QStringLiteral("UTF-8"));
}

bool isValidPinnedLocation(const QUrl& url)
{
    if (url.isLocalFile())
        return QFileInfo::exists(url.toLocalFile());
    if (url.scheme() == Scheme::Channel.view()) {
        const QString path = url.path();
        // Empty sections are skipped, so "/12/" yields "12"; text that is no number becomes 0 in
        // toLongLong.
        const QString last = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        std::function<bool(qint64)> handler;
        {
            QMutexLocker lock(&g_lock);
            // Copied out so that the handler runs unlocked and may call back into these functions;
            // the mutex is not recursive.
            handler = g_folderExists;
        }
        return handler && handler(last.toLongLong());
    }
    return true;
}

void setFolderExistsHandler(std::function<bool(qint64)> handler)
{
    QMutexLocker lock(&g_lock);
    g_folderExists = std::move(handler);
}

int platformAccessCountForTesting() { return g_platformCalls.load(); }

void resetForTesting()
{
    QMutexLocker lock(&g_lock);
    g_registry.clear();
    g_platformCalls = 0;
}

} // namespace wf::NSURL_ZOdu
