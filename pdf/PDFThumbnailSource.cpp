/*
 * Renders pages to pictures of a bounded size, each call borrowing a poppler document from a pool.
 * renderPage takes a free document or opens one, renders through renderWith without holding the
 * lock, and puts the document back. The mutex guards just the pool and the failure flag, so
 * workers can render side by side.
 */
#include "pdf/PDFThumbnailSource.h"

#include "pdf/PopplerSupport.h"

#include <poppler-qt6.h>

#include <QThread>

#include <algorithm>

namespace wf {

PDFThumbnailSource::PDFThumbnailSource(const QString& path, const QByteArray& password, const QString& fingerprint,
                                       qint64 pageCount)
    : m_path(path), m_password(password), m_key(QStringLiteral("pdf-") + fingerprint), m_pageCount(pageCount)
{
}

PDFThumbnailSource::~PDFThumbnailSource() = default;

int PDFThumbnailSource::workersAtOnce() const
{
    return std::clamp(QThread::idealThreadCount(), 1, 2);
}

QImage PDFThumbnailSource::renderPage(qint64 page, int size)
{
    std::unique_ptr<Poppler::Document> document;
    {
        std::lock_guard lock(m_mutex);
        if (m_failed)
            return QImage();
        if (!m_free.empty()) {
            // Moved out under the lock, so no other worker can get the same document while this
            // one renders.
            document = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if (!document) {
        document = loadPopplerDocument(m_path, m_password);
        // A document still locked after loading counts as a failed open.
        if (document && document->isLocked())
            document.reset();
        if (!document) {
            std::lock_guard lock(m_mutex);
            m_failed = true;
            return QImage();
        }
        setPopplerRenderHints(*document, true);
    }
    QImage image = renderWith(*document, page, size);
    // The document goes back even when the page gave a null image, since a bad page does not spoil
    // it for others.
    std::lock_guard lock(m_mutex);
    m_free.push_back(std::move(document));
    return image;
}

QImage PDFThumbnailSource::renderWith(Poppler::Document& document, qint64 page, int size)
{
    if (page < 0 || page >= document.numPages() || size < 1)
        return QImage();
    std::unique_ptr<Poppler::Page> p = document.page(int(page));
    if (!p)
        return QImage();
    const QSizeF points = p->pageSizeF();
    const double longer = std::max(points.width(), points.height());
    if (!(longer > 0))
        return QImage();
    // PDF points are 1/72 inch: a page 842 points tall at size 421 gets 36 dpi, hence 421 pixels.
    const double dpi = 72.0 * size / longer;
    QImage image = p->renderToImage(dpi, dpi);
    if (image.isNull())
        return image;
    // A rounding pixel too many would make the picture miss its size.
    if (std::max(image.width(), image.height()) > size)
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace wf
