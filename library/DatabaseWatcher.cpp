// Following the library's folders on the disk: the members of folder 4 (the
// folders of books the user added) are watched while the library is open,
// so that a book renamed or moved there keeps its record and with it its
// lists, bookmarks and notes (all keyed by the record or its content). The
// library window learns which paths changed.
//
// Main thread: the watcher delivers its batches there; each batch is one
// transaction. The paths come from the disk; they are only compared with
// the stored URLs and stored.
#include "library/Database.h"

#include "library/DatabaseRows.h"
#include "platform/FileBookmark.h"
#include "platform/Notify.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

using namespace dbrows;
using wf::FileWatchEvent;

namespace {

int g_latencyMs = 3000;
Database::SearchIndexUpdater g_searchIndexUpdater;

// The stored form of a path the disk reported (which may be gone already).
QString urlForEventPath(const QString& path, bool isDir)
{
    QString p = QDir::cleanPath(path);
    if (isDir && !p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return QUrl::fromLocalFile(p).toString(QUrl::FullyEncoded);
}

QString pathOfUrl(const QUrl& url)
{
    return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
}

QString lastComponent(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    return clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isAtOrBelow(const QString& path, const QString& top)
{
    return path == top || path.startsWith(top + QLatin1Char('/'));
}

} // namespace

void Database::setLibraryWatcherLatencyForTesting(int ms) { g_latencyMs = ms; }

void Database::setSearchIndexUpdater(SearchIndexUpdater updater) { g_searchIndexUpdater = std::move(updater); }

void Database::updateSearchIndexForArticles(const QList<Article*>& articles)
{
    if (!g_searchIndexUpdater)
        return;
    QList<QUrl> urls;
    for (Article* a : articles) {
        if (a)
            urls.append(a->fileURL());
    }
    if (!urls.isEmpty())
        g_searchIndexUpdater(urls);
}

// ---- the watched paths ---------------------------------------------------------------------

void Database::startAccessLibraryFolders()
{
    QStringList paths;
    if (Folder* books = folderFromID(kLibBooksFolder)) {
        const QList<Article*> members = books->articlesWithFilter(QString());
        for (Article* a : members) {
            a->setNeedAccess(true);
            const QString path = pathOfUrl(a->fileURL());  // resolves it
            if (!path.isEmpty() && !paths.contains(path))
                paths.append(path);
        }
    }
    startLibraryWatcher(paths);
}

void Database::startLibraryWatcher(const std::optional<QStringList>& paths)
{
    if (paths)
        m_watchedPaths = *paths;
    stopLibraryWatcher();
    if (m_watchedPaths.isEmpty() || !m_sqlDatabase)
        return;
    if (!m_watcher) {
        // One watcher for the library's life: it is restarted, never
        // destroyed, as a restart may come from inside its own batch.
        m_watcher = std::make_unique<wf::FileWatcher>();
        connect(m_watcher.get(), &wf::FileWatcher::eventsArrived, this, &Database::libraryWatcherCallback);
    }
    m_watcher->start(m_watchedPaths, g_latencyMs);
}

void Database::stopLibraryWatcher()
{
    if (m_watcher)
        m_watcher->stop();
}

bool Database::isLibraryWatcherRunning() const { return m_watcher && m_watcher->isRunning(); }

void Database::replaceWatchedPath(const QString& oldPath, const QString& newPath)
{
    stopLibraryWatcher();
    m_watchedPaths.removeAll(oldPath);
    if (!newPath.isEmpty() && !m_watchedPaths.contains(newPath))
        m_watchedPaths.append(newPath);
    startLibraryWatcher();
}

void Database::addWatchedPath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty() || m_watchedPaths.contains(clean))
        return;
    m_watchedPaths.append(clean);
    startLibraryWatcher();
}

void Database::removeWatchedPath(const QString& path)
{
    if (m_watchedPaths.removeAll(QDir::cleanPath(path)) > 0)
        startLibraryWatcher();
}

// ---- one batch ----------------------------------------------------------------------------------

void Database::libraryWatcherCallback(const QList<FileWatchEvent>& events)
{
    if (!m_sqlDatabase)
        return;
    QStringList changedPaths;
    const bool outer = !m_inTransaction;
    if (outer)
        beginTransaction();  // one write to the disk for the whole batch
    for (qsizetype i = 0; i < events.size(); ++i) {
        const FileWatchEvent& e = events.at(i);
        if (lastComponent(e.path).startsWith(QLatin1Char('.')))
            continue;
        const bool isDir = e.flags & FileWatchEvent::ItemIsDir;
        if (e.flags & FileWatchEvent::ItemRenamed) {
            changedPaths.append(e.path);
            // The halves of one rename carry one cookie: the old name, then
            // the new. A half alone (moved in or out) has nothing to follow.
            if (e.cookie == 0 || i + 1 >= events.size() || events.at(i + 1).cookie != e.cookie)
                continue;
            const FileWatchEvent& to = events.at(++i);
            changedPaths.append(to.path);
            if (lastComponent(to.path).startsWith(QLatin1Char('.')))
                continue;
            const QString oldUrl = urlForEventPath(e.path, isDir);
            const qint64 id = getBookIdFromUrl(oldUrl);
            if (id > 0)
                bookFileRenamed(id, to.path);
            else if (isDir)
                rebaseArticleURLs(oldUrl, urlForEventPath(to.path, true));  // books below a folder not recorded
            continue;
        }
        if ((e.flags & FileWatchEvent::RootChanged) && !(e.flags & FileWatchEvent::ItemModified)) {
            if (const qint64 id = getBookIdFromUrl(urlForEventPath(e.path, true)); id > 0)
                watchedRootChanged(id);
        }
        if (e.flags & FileWatchEvent::MustScanSubDirs) {
            // Events were lost: each root is looked for again by its bookmark.
            if (const qint64 id = getBookIdFromUrl(urlForEventPath(e.path, true)); id > 0)
                watchedRootChanged(id);
        }
    }
    if (outer && !commitTransaction())
        rollbackTransaction();
    if (!changedPaths.isEmpty())
        wf::Notify::post(QStringLiteral("CPathsChangedNotification"), nullptr,
                         {{QStringLiteral("paths"), changedPaths}});
}

void Database::bookFileRenamed(qint64 bookId, const QString& newPath)
{
    Article* a = articleFromBookId(bookId);
    if (!a || newPath.isEmpty())
        return;
    const bool isDir = a->type() == QLatin1String("dir");
    const QString oldUrl = a->guid();
    const QString oldPath = pathOfUrl(QUrl(oldUrl));
    // Saved through a temporary name (x.epub to x.epub.sb-1f2e, then back):
    // the book is not moving. Only that form is passed over; a new name
    // that merely shares the first word ("Dune.epub" to "Dune.Messiah.epub")
    // is a rename like any other.
    if (!isDir && QDir::cleanPath(newPath).startsWith(oldPath + QLatin1Char('.')))
        return;
    const QString newUrl = urlForEventPath(newPath, isDir);
    if (!updateArticleUrl(a, newUrl) && !isDir)
        return;  // another record has that place already
    a->setFileURL(QUrl(newUrl));
    if (isDir)
        rebaseArticleURLs(oldUrl, newUrl);
    // Its bookmark data names the old place: a restart must find the new one.
    if (QFileInfo::exists(bookmarkDataPath(bookId))) {
        const QByteArray data = wf::FileBookmark::bookmarkDataForPath(newPath);
        if (!data.isEmpty()) {
            writeBookmarkData(bookId, data);
            a->setBmData(data);
            a->setNotResolved(false);
        }
    }
    const QString newClean = QDir::cleanPath(newPath);
    bool watchedChanged = false;
    for (QString& watched : m_watchedPaths) {
        if (isAtOrBelow(watched, oldPath)) {
            watched = newClean + watched.mid(oldPath.size());
            watchedChanged = true;
        }
    }
    if (watchedChanged)
        startLibraryWatcher();
    wf::Notify::post(QStringLiteral("CBookPathChangedNotification"), nullptr,
                     {{QStringLiteral("book"), QVariant::fromValue(a)}});
    if (lastComponent(oldPath) != lastComponent(newPath))
        wf::Notify::post(QStringLiteral("CBookMetaChangedNotification"), nullptr,
                         {{QStringLiteral("book"), QVariant::fromValue(a)}});
}

void Database::watchedRootChanged(qint64 bookId)
{
    Article* a = articleFromBookId(bookId);
    if (!a)
        return;
    const QString oldPath = pathOfUrl(QUrl(a->guid()));
    a->resolveURL();  // a folder found elsewhere takes its books along
    if (a->notResolved()) {
        qWarning().noquote() << QStringLiteral("A folder of the library is gone from %1; its books come back "
                                               "when it does.").arg(oldPath);
        return;
    }
    const QString newPath = pathOfUrl(a->fileURL());
    if (newPath.isEmpty() || newPath == oldPath)
        return;
    replaceWatchedPath(oldPath, newPath);
    wf::Notify::post(QStringLiteral("CBookPathChangedNotification"), nullptr,
                     {{QStringLiteral("book"), QVariant::fromValue(a)}});
}
