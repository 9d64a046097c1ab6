/*
 * Answers the library's questions about a CHM file straight from its objects: system strings,
 * chapter labels and a cover picture. chmQuickTOCLabels and chmCoverThumbnail build on
 * chmReadSystemInfo, whose contents path, home page and encoding steer what is read next; a
 * remembered cover skips that step. Otherwise the home page is decoded, its image tags are listed,
 * and the pictures they lead to are weighed by size and shape. Nothing is held here between calls;
 * a chosen cover lasts through AppFolders and the cover cache.
 */
#include "formats/chm/CHMQuickLook.h"

#include <optional>

#include "formats/BookCovers.h"
#include "formats/chm/CHMFileInfo.h"
#include "formats/chm/CHMObjects.h"
#include "formats/chm/CHMTOCGenerator.h"
#include "platform/AppFolders.h"
#include "platform/TextEncoding.h"

namespace wf {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The value of a height attribute that is a number in double quotes; -1
// when the tag has none.
int quotedHeight(QStringView tag)
{
    const qsizetype at = tag.indexOf(QLatin1String("height=\""), 0, Qt::CaseInsensitive);
    if (at < 0)
        return -1;
    // The 8 steps over the name, the equals sign and the quote, so height="120" yields 120 and
    // height="40px" yields 40.
    qsizetype end = at + 8;
    while (end < tag.size() && tag.at(end).isDigit())
        ++end;
    if (end == at + 8)
        return -1;
    return tag.mid(at + 8, end - at - 8).toInt();
}

// The relative path against the folder of the base path, inside the book.
QString resolveAgainst(const QString& relative, const QString& basePath)
{
    if (relative.startsWith(u'/'))
        return chmBookTopicPath(relative);
    const qsizetype slash = basePath.lastIndexOf(u'/');
    // With the base "/html/start.htm" the folder kept is "/html/", so "img/a.jpg" becomes
    // "/html/img/a.jpg" before chmBookTopicPath judges it.
    return chmBookTopicPath((slash >= 0 ? basePath.left(slash + 1) : QString()) + relative);
}

// Another's source, read through without owning it.
class BorrowedSource : public CHMObjectSource {
public:
    explicit BorrowedSource(const CHMObjectSource& source) : m_source(source) {}
    bool exists(const QString& path) const override { return m_source.exists(path); }
    std::optional<QByteArray> read(const QString& path) const override { return m_source.read(path); }

private:
    // CHMFileInfo takes ownership of its source, but the caller's must survive it, so this wrapper
    // is owned and destroyed instead. The referenced source has to outlive the wrapper.
    const CHMObjectSource& m_source;
};

} // namespace

bool chmReadSystemInfo(const CHMObjectSource& source, CHMSystemInfo& info)
{
    // The same reading as the book's, so that both agree on every string.
    CHMFileInfo file(std::make_unique<BorrowedSource>(source));
    const bool ok = chmLoadFileInfo(file, QString());
    info.encoding = file.currentEncoding();
    info.encodingName = file.encodingName.isNull() ? QStringLiteral("utf-8") : file.encodingName;
    info.title = file.chmTitle;
    info.tocPath = file.tocPath;
    info.homePage = file.chmDefaultFile;
    return ok;
}

QString chmDecodeObjectString(const CHMObjectSource& source, const QString& path, const QString& encoding)
{
    const std::optional<QByteArray> data = chmObjectData(source, path);
    if (!data || data->isEmpty())
        return QString();
    QStringList tried;
    for (const QString& name : {encoding, QStringLiteral("UTF-8"), QStringLiteral("windows-1252"),
                                QStringLiteral("ISO-8859-1"), QStringLiteral("US-ASCII")}) {
        // With the encoding "utf-8" the list's own "UTF-8" is skipped, since the same strict
        // decoding would only fail again.
        if (name.isEmpty() || tried.contains(name, Qt::CaseInsensitive))
            continue;
        tried.append(name);
        // Bytes that don't fit an encoding pass the turn to the next name. UTF-8 has to come
        // before Windows-1252, which accepts most byte sequences and would turn UTF-8 text into
        // wrong letters.
        if (std::optional<QString> text = TextEncoding::decodeStrict(*data, name))
            return *text;
    }
    return QString();
}

QStringList chmCoverImageCandidates(const QString& pageText)
{
    QStringList paths;
    qsizetype at = pageText.indexOf(QLatin1String("<img"), 0, Qt::CaseInsensitive);
    while (at >= 0 && paths.size() <= 5) {
        const qsizetype gt = pageText.indexOf(u'>', at);
        if (gt < 0)
            break;
        const QStringView tag = QStringView(pageText).mid(at, gt - at);
        const qsizetype src = tag.indexOf(QLatin1String("src"), 0, Qt::CaseInsensitive);
        if (src >= 0) {
            qsizetype pos = src + 3;
            while (pos < tag.size() && (isBlank(tag.at(pos)) || tag.at(pos) == u'='))
                ++pos;
            qsizetype start = pos;
            qsizetype end = -1;
            if (pos < tag.size() && (tag.at(pos) == u'"' || tag.at(pos) == u'\'')) {
                start = pos + 1;
                // A missing closing quote leaves end at -1, and the end > start test below then
                // drops the tag.
                end = tag.indexOf(tag.at(pos), start);
            } else if (pos < tag.size()) {
                // Unquoted: up to a blank or the end of the tag ("/>" not included).
                end = pos;
                while (end < tag.size() && !isBlank(tag.at(end)))
                    ++end;
                // For src=a.gif/ at the end of a tag the value first reads "a.gif/" and loses its
                // slash here; a lone "/" is kept.
                if (end == tag.size() && end > start + 1 && tag.at(end - 1) == u'/')
                    --end;
            }
            if (end > start) {
                const QString value = tag.mid(start, end - start).toString();
                const int height = quotedHeight(tag);
                // A height of -1 means unknown, and such a picture stays in; 49 is out, 50 is in.
                const bool small = height >= 0 && height < 50;
                if (!value.endsWith(QLatin1String("/_.gif")) && !value.startsWith(QLatin1String("http:"))
                    && !small)
                    paths.append(value);
            }
        }
        at = pageText.indexOf(QLatin1String("<img"), gt, Qt::CaseInsensitive);
    }
    return paths;
}

bool chmQuickTOCLabels(const CHMObjectSource& source, QStringList& labels, QStringList* targets, QString* encoding)
{
    CHMSystemInfo info;
    // The result isn't checked: a file without "/#SYSTEM" may still have named its contents file
    // through "/#WINDOWS".
    chmReadSystemInfo(source, info);
    if (info.tocPath.isEmpty())
        return false;
    // A contents object that can't be read adds no labels, yet the answer is still true; false is
    // kept for a book that names no contents file.
    if (const std::optional<QByteArray> data = chmObjectData(source, info.tocPath))
        chmCollectTOCLabels(*data, labels, info.encodingName, targets);
    if (encoding)
        *encoding = info.encoding;
    return true;
}

QImage chmCoverThumbnail(const QString& path, const QSize& maxSize)
{
    std::unique_ptr<CHMLibFile> file = CHMLibFile::open(path);
    if (!file)
        return QImage();
    const QString remembered = AppFolders::bookInfoObject(BookInfo::BookCoverPath, path).toString();
    if (!remembered.isEmpty()) {
        const std::optional<QByteArray> data = chmObjectData(*file, remembered);
        return data ? createImageThumbnail(*data, maxSize.height()) : QImage();
    }
    CHMSystemInfo info;
    chmReadSystemInfo(*file, info);
    QByteArray data;
    const QString coverPath = chmChooseCoverPath(*file, info.homePage, info.encoding, &data);
    if (coverPath.isNull())
        return QImage();
    const QImage thumbnail = createImageThumbnail(data, maxSize.height());
    // A picture that is the home page itself is found again at once; a
    // chosen one is remembered, and kept.
    if (!thumbnail.isNull() && !chmIsImagePath(chmBookTopicPath(info.homePage.section(u'#', 0, 0)))) {
        // Storing waits for a finished thumbnail, so a picture that can't be decoded isn't
        // remembered and read directly next time.
        storeCoverInCache(path, data, maxSize);
        AppFolders::setBookInfoObject(coverPath, BookInfo::BookCoverPath, path);
    }
    return thumbnail;
}

QString chmChooseCoverPath(const CHMObjectSource& source, const QString& homePage, const QString& encoding,
                           QByteArray* data)
{
    const QString home = chmBookTopicPath(homePage.section(u'#', 0, 0));
    if (home.isNull())
        return QString();
    if (chmIsImagePath(home)) {
        const std::optional<QByteArray> image = chmObjectData(source, home);
        if (!image || image->isEmpty())
            return QString();
        if (data)
            *data = *image;
        return home;
    }
    // Null covers an absent, empty or undecodable page, and data is left untouched then; a page
    // without a fitting picture sets it to empty bytes.
    const QString page = chmDecodeObjectString(source, home, encoding);
    if (page.isNull())
        return QString();
    QByteArray best;
    QString bestPath;
    for (const QString& candidate : chmCoverImageCandidates(page)) {
        const QString inner = resolveAgainst(candidate.trimmed(), home);
        if (inner.isNull())
            continue;
        const std::optional<QByteArray> image = chmObjectData(source, inner);
        // Comparing byte counts first spares measuring a picture that couldn't win. An empty one
        // never passes, as best starts at 0 bytes.
        if (!image || image->size() <= best.size())
            continue;
        double width = 0, height = 0;
        if (!imagePixelSize(*image, &width, &height) || height <= 50 || height <= 0.7 * width)
            continue;
        // Say a 600x500 picture of 40 KB comes first: 500 exceeds 420, so it is taken. A 300x400
        // one of 60 KB replaces it, but an 800x700 one of 90 KB then doesn't, being wider than
        // tall.
        if (best.isEmpty() || height > width) {
            best = *image;
            bestPath = inner;
        }
    }
    if (data)
        *data = best;
    return bestPath;
}

} // namespace wf
