#pragma once
// The thumbnail source of a PDF book: its pages rendered by poppler on the
// page thumbnail store's worker, through a poppler document of the source's
// own (opened there on first use with the book's password; poppler
// documents are not shared between threads). The reader's annotations are
// not in the file: the view that made the source says what is on a page
// and draws it onto the page's picture, on the interface thread.
#include <QByteArray>
#include <QString>
#include <functional>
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

    // The reader's marks of a page (interface thread): what they are, and
    // how they are drawn onto its picture.
    void setPageMarks(std::function<QString(qint64)> stamp, std::function<void(qint64, QImage&)> draw)
    {
        m_stamp = std::move(stamp);
        m_draw = std::move(draw);
    }
    QString pageStamp(qint64 page) const override { return m_stamp ? m_stamp(page) : QString(); }
    void drawPageMarks(qint64 page, QImage& picture) const override
    {
        if (m_draw)
            m_draw(page, picture);
    }

private:
    std::function<QString(qint64)> m_stamp;
    std::function<void(qint64, QImage&)> m_draw;
    QString m_path;
    QByteArray m_password;
    QString m_key;
    qint64 m_pageCount = 0;
    std::mutex m_mutex;
    std::unique_ptr<Poppler::Document> m_document;
    bool m_opened = false;
};

} // namespace wf
