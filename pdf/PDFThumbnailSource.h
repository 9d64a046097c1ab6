#pragma once
// The thumbnail source of a PDF book: its pages rendered by poppler on the
// page thumbnail store's worker, through a poppler document of the source's
// own (opened there on first use with the book's password; poppler
// documents are not shared between threads).
#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>

#include "app/PageThumbnailSource.h"

namespace Poppler {
class Document;
}

namespace wf {

class PDFThumbnailSource : public IPageThumbnailSource {
public:
    PDFThumbnailSource(const QString& path, const QByteArray& password, const QString& fingerprint, qint64 pageCount);
    ~PDFThumbnailSource() override;

    QString cacheKey() const override { return m_key; }
    qint64 pageCount() const override { return m_pageCount; }
    bool rendersOnWorker() const override { return true; }
    // White paper, anti-aliased, the page's longer side `size` pixels.
    QImage renderPage(qint64 page, int size) override;

private:
    QString m_path;
    QByteArray m_password;
    QString m_key;
    qint64 m_pageCount = 0;
    std::mutex m_mutex;
    std::unique_ptr<Poppler::Document> m_document;
    bool m_opened = false;
};

} // namespace wf
