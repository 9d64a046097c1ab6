/*
 * Gives a search worker the text of a PDF page by page and turns its hits back into page
 * selections. searchWorkerBuildIndex names each page with pageDocumentAddress, and
 * searchWorkerDoSearch reads the number back with pageIndexFromAddress, so a change to one address
 * function needs the same change in the other.
 */
#include "pdf/PDFWorkerDataSource.h"

#include "formats/CDestination.h"
#include "pdf/PDFTextPage.h"
#include "pdf/PopplerSupport.h"

#include <poppler-qt6.h>

namespace wf {

PDFWorkerDataSource::PDFWorkerDataSource(const QString& path, const QByteArray& password, qint64 bookId,
                                         const QString& indexName)
    : m_path(path), m_password(password), m_bookId(bookId), m_indexName(indexName)
{
}

QString PDFWorkerDataSource::indexNameForFingerprint(const QString& fingerprint)
{
    return QStringLiteral("%1-pdf.wfidx3").arg(fingerprint);
}

QString PDFWorkerDataSource::pageDocumentAddress(qint64 bookId, qint64 page)
{
    return QStringLiteral("DOCPAGE:%1/%2").arg(bookId).arg(page);
}

qint64 PDFWorkerDataSource::pageIndexFromAddress(const QString& address)
{
    // The name is what follows the scheme (and its "//", if written so).
    QString name = address;
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        name = name.mid(colon + 1);
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    const qsizetype slash = name.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return -1;
    bool ok = false;
    // Takes what lies between the first slash and the next, so "7/12/x" gives 12, while "7/" gives
    // no number and so -1.
    const qint64 page = name.mid(slash + 1).section(QLatin1Char('/'), 0, 0).toLongLong(&ok);
    return ok && page >= 0 ? page : -1;
}

bool PDFWorkerDataSource::searchWorkerBuildIndex(ISearchWorker* worker, const std::function<bool()>& isCancelled)
{
    if (!worker)
        return false;
    std::unique_ptr<Poppler::Document> doc = loadPopplerDocument(m_path, m_password);
    if (!doc || doc->isLocked())
        return false;
    const int count = doc->numPages();
    for (int i = 0; i < count; ++i) {
        // Asked before each page. Cancelling returns false just as a failure does, even when
        // earlier pages were already added.
        if (isCancelled && isCancelled())
            return false;
        std::unique_ptr<Poppler::Page> page = doc->page(i);
        // A page without text (a scanned image) has nothing to index: it is
        // left out, and never loses the book its index.
        const QString text = page ? PDFTextPage::fromPopplerPage(*page).text() : QString();
        // A page that did not load has empty text and is skipped too. Trimming is for this test
        // alone; the text is indexed as it stands.
        if (text.trimmed().isEmpty())
            continue;
        if (!worker->indexAddDocumentWithText(pageDocumentAddress(m_bookId, i), text, true))
            return false;
    }
    return true;
}

std::shared_ptr<CDocSelection> PDFWorkerDataSource::searchWorkerDoSearch(const QString& hitURL,
                                                                         const QString& queryString,
                                                                         const QStringList& words, float score)
{
    const qint64 page = pageIndexFromAddress(hitURL);
    if (page < 0)
        return nullptr;
    return CDocSelection::initWithPageIdx(page, queryString, words, score);
}

} // namespace wf
