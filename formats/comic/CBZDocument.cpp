/*
 * Opens a comic archive as a book and serves its pages as decoded images for the native views, and
 * as generated HTML and picture bytes for the web view. openBook has to succeed first, since it
 * loads the archive that the page methods then read by index. Decoded pages pass through a small
 * cache ordered by last use and guarded by m_cacheMutex; thumbnails and web pictures go round it.
 * The cover is read from the file without making a document.
 */
#include "formats/comic/CBZDocument.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

#include "formats/BookCovers.h"
#include "formats/BookFormats.h"
#include "formats/MergedBookPage.h"

namespace wf {

namespace {

QImage decodePage(const QByteArray& data, int longerSide)
{
    return decodeImage(data, longerSide, true);
}

} // namespace

const BookFormat& comicBookFormat()
{
    // Built on the first call and shared from then on; C++ has other threads wait while the
    // building runs.
    static const BookFormat format = [] {
        BookFormat f;
        f.typeName = QStringLiteral("COMIC");
        f.typeAliases = {QStringLiteral("CBZ")};
        f.docType = QStringLiteral("comic");
        f.extensions = {QStringLiteral("cbz"), QStringLiteral("cbr"), QStringLiteral("cb7"), QStringLiteral("cbt")};
        f.mimeTypes = {QStringLiteral("application/vnd.comicbook+zip"), QStringLiteral("application/vnd.comicbook-rar"),
                       QStringLiteral("application/x-cb7"), QStringLiteral("application/x-cbt")};
        f.kind = BookKind::Comic;
        f.label = QStringLiteral("COMIC");
        f.colour = QColor(0x2a, 0x9d, 0x9c);
        f.supportsAnnotations = false;
        // A file that is no comic archive we read, or has no picture, gives
        // no reader: the opening fails saying why (code 22).
        f.factory = [](IBookDocumentServices* doc, const QUrl& url, Error* error) -> std::shared_ptr<IRealDocument> {
            return CBZDocument::openBook(doc, url, error);
        };
        f.coverThumbnail = comicCoverImage;
        return f;
    }();
    return format;
}

QString ComicBook::docType() const
{
    return comicBookFormat().docType;
}

bool ComicBook::initWithURL(const QUrl& url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    if (!readFromFile(path))
        return false;
    // Set only after the file was read, so a failed opening leaves both as they were. The
    // fingerprint is copied because close() drops m_doc.
    _docURL = url;
    m_fingerPrint = m_doc ? m_doc->fingerPrint() : QString();
    return true;
}

std::shared_ptr<CBZDocument> CBZDocument::openBook(IBookDocumentServices* doc, const QUrl& url, Error* error)
{
    // The object must be complete before initWithURL runs, as that calls the virtual readFromFile,
    // which a base constructor couldn't reach.
    auto book = std::make_shared<CBZDocument>(doc);
    if (!book->initWithURL(url)) {
        // The opening road adds what the file shows is wrong with it.
        setError(error, NSCocoaErrorDomain, 22, BookFormats::cannotReadContentReason());
        return nullptr;
    }
    return book;
}

bool CBZDocument::readFromFile(const QString& path)
{
    std::unique_ptr<CBZFileInfo> info = CBZFileInfo::initWithFile(path);
    if (!info)
        return false;
    // The page cache is asked for here and not in comicCoverImage, which reads a single page.
    info->imageArchive()->usePageCache();
    m_info = std::move(info);
    _pageCount = m_info->pageCount();
    std::lock_guard lock(m_cacheMutex);
    // Cached images are keyed by page index alone, so those of an earlier file would answer for
    // the new one.
    m_imgCache.clear();
    return true;
}

QImage CBZDocument::_pageImage(quint64 index, const std::atomic<bool>* stop) const
{
    if (!m_info)
        return QImage();
    const std::optional<QByteArray> data = m_info->pageDataAtIndex(index, stop);
    if (!data || data->isEmpty())
        return QImage();
    return decodePage(*data, 0);
}

bool CBZDocument::pageImageIsAtHand(quint64 index) const
{
    {
        // Looking doesn't move the page to the front, and the lock is let go before the archive is
        // asked.
        std::lock_guard lock(m_cacheMutex);
        for (const CachedImage& c : m_imgCache)
            if (c.index == index)
                return true;
    }
    return m_info && m_info->pageIsAtHand(index);
}

QImage CBZDocument::getPageImage(quint64 index, const std::atomic<bool>* stop)
{
    {
        std::lock_guard lock(m_cacheMutex);
        for (qsizetype i = 0; i < m_imgCache.size(); ++i) {
            if (m_imgCache.at(i).index == index) {
                // The hit moves to the front, which keeps the list in order of last use; copying
                // the QImage shares its pixels.
                CachedImage hit = m_imgCache.takeAt(i);
                m_imgCache.prepend(hit);
                return hit.image;
            }
        }
    }
    // Unpacking and decoding run outside the lock, so a slow page doesn't hold up a lookup of
    // cached ones.
    QImage image = _pageImage(index, stop);
    // A null image isn't cached, so a page whose unpacking was stopped is tried afresh next time.
    if (image.isNull())
        return image;
    std::lock_guard lock(m_cacheMutex);
    m_imgCache.prepend(CachedImage{index, image});
    while (m_imgCache.size() > kImageCacheSize)
        m_imgCache.removeLast();
    return image;
}

QImage CBZDocument::thumbImageAtPage(quint64 index, int size) const
{
    // A size of 0 must not get through, as decodePage is given 0 when no particular size is
    // wanted.
    if (!m_info || size < 1)
        return QImage();
    const std::optional<QByteArray> data = m_info->pageDataAtIndex(index);
    if (!data || data->isEmpty())
        return QImage();
    return decodePage(*data, size);
}

QString CBZDocument::bookContent() const
{
    QString html;
    const quint64 count = pageCount();
    for (quint64 i = 0; i < count; ++i)
        html += BookPage::comicPageBlock(qint64(i));
    return html;
}

QString CBZDocument::bookContent2() const
{
    QString body;
    const quint64 count = pageCount();
    // Five pages give sections for 0 and 1, for 2 and 3, and for 4 alone; an empty book gives no
    // section.
    for (quint64 s = 0; 2 * s < count; ++s) {
        body += BookPage::comicSpreadSectionStart(qint64(s));
        body += BookPage::comicSpreadPageBlock(qint64(2 * s), false);
        if (2 * s + 1 < count)
            body += BookPage::comicSpreadPageBlock(qint64(2 * s + 1), true);
        body += QStringLiteral("</div>");
    }
    return BookPage::kEmptyHead + QStringLiteral("<body id=\"") + BookPage::kComicSpreadBodyId + QStringLiteral("\">")
           + body + QStringLiteral("</body></html>");
}

std::optional<QByteArray> CBZDocument::getDataFromInternalFile(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QString name = path.startsWith(u'/') ? path.mid(1) : path;
    if (name == BookPage::kComicIndexName)
        return bookContent().toUtf8();
    if (name == BookPage::kComicSpreadIndexName)
        return bookContent2().toUtf8();
    if (!name.startsWith(BookPage::kComicImagePrefix) || !m_info)
        return std::nullopt;
    const QStringView digits = QStringView(name).mid(BookPage::kComicImagePrefix.size());
    // Eighteen digits reach at most 999999999999999999, which fits a quint64, so the conversion
    // can't overflow. A sign, a blank or a digit of another script is turned down.
    if (digits.isEmpty() || digits.size() > 18
        || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const quint64 index = digits.toULongLong();
    const std::optional<QByteArray> data = m_info->pageDataAtIndex(index);
    if (!data || data->isEmpty())
        return std::nullopt;
    return comicPageForWebView(*data);
}

std::optional<QByteArray> comicPageForWebView(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // The kind is read from the bytes, not from a file name. Data Qt doesn't recognise gives an
    // empty kind, which isn't in the list and so takes the decoding road.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    static const QList<QByteArray> shown = {"jpeg", "png", "gif", "webp", "bmp", "ico"};
    // The web engine decodes what it is given whole: a canvas beyond the
    // limit goes the way of the kinds it can't show.
    if (shown.contains(format) && pictureFitsWhole(data))
        return data;
    // TIFF, PNM, TGA and the like, and pictures too large: decoded here.
    const QImage image = decodePage(data, 0);
    if (image.isNull())
        return std::nullopt;
    QByteArray encoded;
    QBuffer out(&encoded);
    out.open(QIODevice::WriteOnly);
    // A JPEG gets this far only when pictureFitsWhole turned it down; PNG stores the other kinds
    // without loss.
    if (!image.save(&out, format == "jpeg" ? "JPEG" : "PNG"))
        return std::nullopt;
    return encoded;
}

QImage comicCoverImage(const QString& path, const QSize& maxSize)
{
    std::unique_ptr<CBZFileInfo> info = CBZFileInfo::initWithFile(path);
    if (!info)
        return QImage();
    // When the first page can't be read there is no cover; later pages aren't tried.
    const std::optional<QByteArray> data = info->pageDataAtIndex(0);
    return data ? coverThumbnailKeptInCache(path, *data, maxSize) : QImage();
}

} // namespace wf
