/*
 * Feeds a document's page texts to the search worker and turns index hits back into page
 * selections. On the index thread, a build opens the document through the process-wide opener and
 * adds each page that has text under a key made of book id and zero-based page index. A search hit
 * brings that key back and the page is parsed out of it, so the code that writes keys and the code
 * that reads them must change together. The index name and the opener have to be set first: the
 * worker opens nothing under an empty name, and a build without an opener fails.
 */
#include "formats/search/WorkerDataSource.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSearch)

namespace wf {

namespace {
std::mutex g_openerMutex;
WorkerDataSource::PageTextOpener g_opener;
} // namespace

void WorkerDataSource::setPageTextOpener(PageTextOpener opener)
{
    std::lock_guard lock(g_openerMutex);
    g_opener = std::move(opener);
}

QString WorkerDataSource::indexNameForFingerprint(const QString& fingerprint)
{
    return fingerprint + QStringLiteral("-pdf.wfidx3");
}

QString WorkerDataSource::pageDocumentKey(qint64 bookId, quint64 pageIndex)
{
    return kPageScheme + QLatin1Char(':') + QString::number(bookId) + QLatin1Char('/') + QString::number(pageIndex);
}

// Takes the digits after the first slash, with or without the scheme prefix: "42/7" and "42/7.x"
// both give 7, while "42" gives -1.
qint64 WorkerDataSource::pageIndexOfDocument(const QString& keyOrName)
{
    QStringView name(keyOrName);
    const QString prefix = kPageScheme + QLatin1Char(':');
    if (name.startsWith(prefix))
        name = name.mid(prefix.size());
    const qsizetype slash = name.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return -1;
    qsizetype end = slash + 1;
    // isDigit also accepts digits of other scripts; the bound of 128 keeps to ASCII.
    while (end < name.size() && name.at(end).isDigit() && name.at(end).unicode() < 128)
        ++end;
    bool ok = false;
    const qint64 page = name.mid(slash + 1, end - slash - 1).toLongLong(&ok);
    // No digits, as in "42/", or a number too large for 64 bits also ends as -1.
    return ok ? page : -1;
}

WorkerDataSource::WorkerDataSource(const QUrl& documentURL) : m_documentURL(documentURL) {}

void WorkerDataSource::setIndexName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    _indexName = name;
}

void WorkerDataSource::setPassword(const QByteArray& password)
{
    std::lock_guard lock(m_mutex);
    m_password = password;
}

QString WorkerDataSource::searchWorkerBuildIndexGetIndexName() const
{
    std::lock_guard lock(m_mutex);
    return _indexName;
}

bool WorkerDataSource::searchWorkerBuildIndex(ISearchWorker* worker, const std::function<bool()>& isCancelled)
{
    PageTextOpener opener;
    {
        std::lock_guard lock(g_openerMutex);
        // Copied so that the lock is not held while a document opens.
        opener = g_opener;
    }
    if (!worker || !opener)
        return false;
    QByteArray password;
    {
        std::lock_guard lock(m_mutex);
        password = m_password;
    }
    // Open only for this build, and only on this thread.
    std::unique_ptr<IPageTextDocument> contentDoc = opener(m_documentURL.toLocalFile(), password);
    if (!contentDoc)
        return false;
    // Read once, so every key of this build carries the same book id.
    const qint64 bookId = m_bookId.load();
    const qint64 count = contentDoc->pageCount();
    for (qint64 page = 0; page < count; ++page) {
        if (isCancelled && isCancelled())
            return false;
        const QString text = contentDoc->pageText(page);
        // A page without text is an empty page of the book, not a failure.
        if (text.trimmed().isEmpty())
            continue;
        // A page the index refuses (its file gone, the disk full) leaves the
        // index incomplete: the build fails, and the next opening builds again.
        if (!worker->indexAddDocumentWithText(pageDocumentKey(bookId, quint64(page)), text, true))
            return false;
    }
    // A cancel that arrives during the last page still fails the build.
    return !(isCancelled && isCancelled());
}

void WorkerDataSource::searchWorkerBuildIndexDone(bool success)
{
    _indexingOver = success;
}

std::shared_ptr<CDocSelection> WorkerDataSource::searchWorkerDoSearch(const QString& hitURL,
                                                                      const QString& queryString,
                                                                      const QStringList& words, float score)
{
    const qint64 page = pageIndexOfDocument(hitURL);
    if (page < 0)
        return nullptr;
    return CDocSelection::initWithPageIdx(page, queryString, words, score);
}

} // namespace wf
