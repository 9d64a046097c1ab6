#include "pdf/PDFThumbnailSource.h"

#include "pdf/PopplerSupport.h"

#include <poppler-qt6.h>

#include <algorithm>

namespace wf {

PDFThumbnailSource::PDFThumbnailSource(const QString& path, const QByteArray& password, const QString& fingerprint,
                                       qint64 pageCount)
    : m_path(path), m_password(password), m_key(QStringLiteral("pdf-") + fingerprint), m_pageCount(pageCount)
{
}

PDFThumbnailSource::~PDFThumbnailSource() = default;

QImage PDFThumbnailSource::renderPage(qint64 page, int size)
{
    std::lock_guard lock(m_mutex);
    if (!m_opened) {
        m_opened = true;
        m_document = loadPopplerDocument(m_path, m_password);
        if (m_document && m_document->isLocked())
            m_document.reset();
        if (m_document)
            setPopplerRenderHints(*m_document, true);
    }
    if (!m_document || page < 0 || page >= m_document->numPages() || size < 1)
        return QImage();
    std::unique_ptr<Poppler::Page> p = m_document->page(int(page));
    if (!p)
        return QImage();
    const QSizeF points = p->pageSizeF();
    const double longer = std::max(points.width(), points.height());
    if (!(longer > 0))
        return QImage();
    const double dpi = 72.0 * size / longer;
    QImage image = p->renderToImage(dpi, dpi);
    if (image.isNull())
        return image;
    // A rounding pixel too many would make the picture miss its size.
    if (std::max(image.width(), image.height()) > size)
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace wf
