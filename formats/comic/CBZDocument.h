#pragma once
// The reader of comic books (CBZ, CBR, CB7, CBT) that a book document
// holds. The pages are the archive's images in name order (CBZFileInfo).
// The native display modes of the comic view take decoded page images
// (getPageImage, cached for the last few pages); the web modes load two
// generated pages through the content scheme, "index.html" (one page per
// block) and "index2.html" (two pages side by side), whose images are
// served as "_wf_cbz_img_<page index>".
//
// Threads: the views call on the interface thread; the content scheme
// reads inner files on its loader threads under readLock(). The archive
// and the image cache guard themselves, so both may run at once. Archive
// bytes are untrusted (see ComicArchive).
#include <QImage>
#include <QList>
#include <QUrl>

#include <memory>
#include <mutex>

#include "formats/IRealDocument.h"
#include "formats/OpenEBookDoc.h"
#include "formats/comic/CBZFileInfo.h"
#include "platform/Error.h"

namespace wf {

struct BookFormat;
// The format "COMIC" of the list of book formats: .cbz, .cbr, .cb7, .cbt.
const BookFormat& comicBookFormat();

// What every comic reader answers: no contents, no search, no annotations.
class ComicBook : public IRealDocument {
public:
    explicit ComicBook(IBookDocumentServices* doc) : m_doc(doc) {}

    // initWithDoc:URL: reads the file at the URL's path; false when it can't.
    bool initWithURL(const QUrl& url);

    std::shared_ptr<DocOutline> outlineRoot() const override { return nullptr; }
    void setOutlineRoot(std::shared_ptr<DocOutline>) override {}
    quint64 pageCount() const override { return _pageCount; }
    void setPageCount(quint64) override {}
    void setDelegate(QObject* delegate) override { _delegate = delegate; }
    QObject* delegate() const override { return _delegate; }
    // Forgets the book document.
    void close() override { m_doc = nullptr; }
    DocOutline* outlineItemForSelection(const ZOduSelection*) const override { return nullptr; }
    QUrl documentURL() const override { return _docURL; }
    QString docType() const override;
    // The book document's, as it was when the book was opened (it keeps
    // it for the whole reading).
    QString fingerPrint() const override { return m_fingerPrint; }
    qint64 article() const override { return m_doc ? m_doc->articleId() : 0; }
    QString getBookPath() const override { return QString(); }
    QString getHomePagePath() const override { return QString(); }
    float textMultiplier() const override { return 1.0f; }
    void setTextMultiplier(float) override {}
    bool supportAnnotations() const override { return false; }

    IBookDocumentServices* wrenfieldDoc() const { return m_doc; }

protected:
    IBookDocumentServices* m_doc = nullptr;
    QUrl _docURL;
    QObject* _delegate = nullptr;
    quint64 _pageCount = 0;
    QString m_fingerPrint;
};

class CBZDocument : public ComicBook, public OpenEBookDoc, public std::enable_shared_from_this<CBZDocument> {
public:
    // How many decoded pages are kept.
    static constexpr int kImageCacheSize = 8;

    explicit CBZDocument(IBookDocumentServices* doc) : ComicBook(doc) {}

    // What the opening road registers for "COMIC": the reader of the book at
    // url; nullptr when the file is no comic archive we read or holds no
    // image (the book document then fails with code 256).
    static std::shared_ptr<CBZDocument> openBook(IBookDocumentServices* doc, const QUrl& url, Error* error);

    bool readFromFile(const QString& path) override;
    // One answer for both contracts.
    QString fingerPrint() const override { return ComicBook::fingerPrint(); }
    OpenEBookDoc* innerFiles() override { return this; }

    // The decoded page, from the cache of the last pages shown, else
    // decoded now (and cached); null when the page has no readable image,
    // or when stop was set while its entry was being unpacked.
    QImage getPageImage(quint64 index, const std::atomic<bool>* stop = nullptr);
    // Whether getPageImage answers without a long wait: the page is in the
    // cache of decoded pages, or its bytes come without unpacking much of a
    // solid archive. Never blocks (false while another thread reads).
    bool pageImageIsAtHand(quint64 index) const;
    // The page decoded now, uncached; one image pixel is one point.
    QImage _pageImage(quint64 index, const std::atomic<bool>* stop = nullptr) const;
    // "1" for index 0.
    QString pageLabelAtIndex(quint64 index) const { return QString::number(index + 1); }
    // The page scaled so that its longer side is size (decoded at about
    // that size); null when the page has no readable image.
    QImage thumbImageAtPage(quint64 index, int size) const;

    // The two generated pages of the web modes.
    QString bookContent() const;
    QString bookContent2() const;
    // The generated pages and the page images (comicPageForWebView);
    // nullopt for anything else.
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override;

    CBZFileInfo* cbzFileInfo() const { return m_info.get(); }

private:
    std::unique_ptr<CBZFileInfo> m_info;
    mutable std::mutex m_cacheMutex;
    struct CachedImage {
        quint64 index;
        QImage image;
    };
    QList<CachedImage> m_imgCache;  // most recent first
};

// A page's picture as the web view gets it: the bytes stored in the archive
// when the web view shows their kind and decodes them within
// kMaxPicturePixels; else the picture decoded here (a JPEG beyond the limit
// at a size within it) and re-encoded, as JPEG when it was one, else PNG;
// nullopt when it can't be decoded.
std::optional<QByteArray> comicPageForWebView(const QByteArray& data);

// The cover of a comic file: its first page as a thumbnail whose longer
// side is at most maxSize's height; the page's bytes go to the cover
// cache. Null when the file is no comic we read.
QImage comicCoverImage(const QString& path, const QSize& maxSize);

} // namespace wf
