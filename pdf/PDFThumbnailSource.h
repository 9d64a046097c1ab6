#pragma once
// The thumbnail source of a PDF book: its pages rendered by poppler on the
// page thumbnail store's workers, each through a poppler document of the
// source's own (opened on a worker when it finds none free, with the book's
// password; poppler documents are not shared between threads). Two workers
// where two cores are free: a first screen of pages then takes about half
// as long, and a third would open the file once more for little. The reader's annotations are
// not in the file: the view that made the source says what is on a page
// and draws it onto the page's picture, on the interface thread.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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
    int workersAtOnce() const override;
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
    static QImage renderWith(Poppler::Document& document, qint64 page, int size);

    std::function<QString(qint64)> m_stamp;
    std::function<void(qint64, QImage&)> m_draw;
    QString m_path;
    QByteArray m_password;
    QString m_key;
    qint64 m_pageCount = 0;
    // The documents no worker is rendering with now, and whether the file
    // could not be opened (it is not tried again).
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Poppler::Document>> m_free;
    bool m_failed = false;
};

} // namespace wf
