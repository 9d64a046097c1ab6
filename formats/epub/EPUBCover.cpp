/*
 * Finds the entry that stands for a book's cover by a chain of fallbacks, each tried only when the
 * one before gave no path. If that entry is a page, its markup is searched for a picture, whose
 * bytes replace the page's. Whatever was read, under a size cap, goes to the cover cache for
 * scaling.
 */
#include "formats/epub/EPUBCover.h"

#include <QUrl>

#include "formats/BookCovers.h"
#include "formats/epub/EPUBFileInfo.h"
#include "formats/epub/EpubContainer.h"

namespace wf {

namespace {

bool isPagePath(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString ext = dot >= 0 ? path.mid(dot + 1) : QString();
    return ext == QLatin1String("html") || ext == QLatin1String("xhtml") || ext == QLatin1String("xml")
           || ext == QLatin1String("htm");
}

// An entry over kMaxCoverBytes comes back empty, as an empty path does, so callers need only test
// for emptiness.
QByteArray readCapped(const wfepub::Epub* epub, const QString& path)
{
    if (path.isEmpty())
        return QByteArray();
    bool tooLarge = false;
    QByteArray data = wfepub::epub_get_data(epub, path, kMaxCoverBytes, &tooLarge);
    return tooLarge ? QByteArray() : data;
}

} // namespace

QImage epubCoverThumbnail(const QString& path, const QSize& maxSize)
{
    wfepub::EpubHandle epub = wfepub::epub_open(path, 1);
    if (!epub)
        return QImage();
    // Here the first cover entry wins.
    QString coverId;
    const QStringList entries = wfepub::epub_get_metadata(epub.get(), wfepub::MetaEntries);
    for (const QString& entry : entries) {
        if (entry.size() >= 7 && entry.startsWith(QLatin1String("cover:"))) {
            // The size test leaves at least one character after the six of "cover:", so "cover:
            // img1" gives "img1".
            coverId = entry.mid(6).trimmed();
            break;
        }
    }
    if (coverId.isEmpty())
        coverId = QStringLiteral("cover");
    QString coverPath = wfepub::epub_get_manifest_href_by_id(epub.get(), coverId);
    if (coverPath.isEmpty())
        coverPath = wfepub::epub_get_guidecover_url(epub.get());
    if (coverPath.isEmpty())
        coverPath = wfepub::epub_get_firstpage_url(epub.get());
    if (coverPath.isEmpty())
        return QImage();

    QByteArray data = readCapped(epub.get(), coverPath);
    if (isPagePath(coverPath)) {
        // A cover page: the picture it shows first.
        QString src = coverImageSrcInPage(epubDecodeContent(data));
        // Without this, a page with no usable picture would pass its markup on as image data.
        data.clear();
        src = src.section(u'#', 0, 0);
        if (!src.isEmpty() && !src.contains(QLatin1String(":"))) {
            const QString image = resolveRelativePath(src, coverPath);
            data = readCapped(epub.get(), image);
            // The name as written goes first; "my%20cover.jpg" is then tried as "my cover.jpg".
            if (data.isEmpty())
                data = readCapped(epub.get(), QUrl::fromPercentEncoding(image.toUtf8()));
        }
    }
    return coverThumbnailKeptInCache(path, data, maxSize);
}

} // namespace wf
