#include "formats/BookCovers.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <cmath>

#include "formats/BookFormats.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"

namespace wf {

namespace {

constexpr int kMaxFileNameBytes = 255;

// The orientation a reader reports, applied as the reader would apply it:
// mirror and flip first, then a quarter turn clockwise.
QImage transformed(QImage image, QImageIOHandler::Transformations t)
{
    if (t == QImageIOHandler::TransformationNone)
        return image;
    image = std::move(image).mirrored(t.testFlag(QImageIOHandler::TransformationMirror),
                                      t.testFlag(QImageIOHandler::TransformationFlip));
    if (t.testFlag(QImageIOHandler::TransformationRotate90))
        image = image.transformed(QTransform().rotate(90));
    return image;
}

qint64 pixelsOf(const QSize& size)
{
    return qint64(std::max(size.width(), 0)) * std::max(size.height(), 0);
}

// The canvas a picture is decoded onto, as far as its header tells: the
// reader's size, except for a GIF, whose reader gives the size of a frame
// but decodes onto the whole screen its header names.
QSize canvasOf(QImageReader& reader, const QByteArray& data)
{
    QSize size = reader.size();
    if (reader.format() == "gif" && data.size() >= 10) {
        const auto* h = reinterpret_cast<const uchar*>(data.constData());
        const QSize screen(h[6] | h[7] << 8, h[8] | h[9] << 8);
        size = size.isValid() ? size.expandedTo(screen) : screen;
    }
    return size;
}

// What the JPEG reader decodes when asked for a smaller size: its decoder
// scales by a whole number of eighths, the smallest that is not below the
// size asked for; the reader scales the rest of the way.
QSize jpegDecodedSize(const QSize& full, const QSize& asked)
{
    if (asked.isEmpty())
        return full;
    const double factor = std::min(double(full.width()) / asked.width(), double(full.height()) / asked.height());
    const int eighths = std::clamp(int(std::ceil(8 / factor)), 1, 8);
    return QSize(int((qint64(full.width()) * eighths + 7) / 8), int((qint64(full.height()) * eighths + 7) / 8));
}

// The reader's own limit, a backstop for decoders that learn the size only
// as they read: the pixels allowed at four bytes each, in whole megabytes.
constexpr int kAllocationLimitMB = int((kMaxPicturePixels * 4 + (1 << 20) - 1) >> 20);

} // namespace

QImage decodeImage(const QByteArray& data, int longerSide, bool exact)
{
    if (data.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Also for decoders that only learn the size as they read.
    reader.setAllocationLimit(kAllocationLimitMB);
    // The orientation is applied here, after the picture is decoded at its
    // reduced size, so that the size asked of the reader is the stored one.
    reader.setAutoTransform(false);
    const QImageIOHandler::Transformations orientation = reader.transformation();
    const QSize full = canvasOf(reader, data);
    const int longest = full.isValid() ? std::max(full.width(), full.height()) : 0;
    // Decoding at a reduced size is left to the JPEG reader, and only for
    // colour pictures: other readers (and grey JPEGs) have given noise at a
    // scaled size, so they decode whole and are scaled after.
    const QImage::Format decoded = reader.imageFormat();
    const bool scalesWell = reader.format() == "jpeg" &&
                            (decoded == QImage::Format_RGB32 || decoded == QImage::Format_ARGB32);
    QSize wanted;
    if (longerSide > 0 && longest > 0 && (exact || longest > longerSide)) {
        const bool wide = full.width() > full.height();
        // The other side in proportion, truncated, at least one pixel.
        const int other = std::max(1, int(double(longerSide) * (wide ? full.height() : full.width()) / longest));
        wanted = wide ? QSize(longerSide, other) : QSize(other, longerSide);
    }
    // What the reader is asked for: the size shown where it scales while
    // it decodes, else nothing (it decodes the whole canvas).
    QSize asked = scalesWell ? wanted : QSize();
    if (full.isValid() && pixelsOf(asked.isValid() ? jpegDecodedSize(full, asked) : full) > kMaxPicturePixels) {
        const int eighths = scalesWell ? int(std::floor(8 * std::sqrt(double(kMaxPicturePixels) / pixelsOf(full)))) : 0;
        if (eighths < 1) {
            qWarning("a picture of %d by %d pixels is not decoded: more than %lld pixels", full.width(), full.height(),
                     kMaxPicturePixels);
            return QImage();
        }
        // Just below whole eighths, so that the decoder stops at them
        // rather than at the next eighth up, whatever the rounding.
        asked = QSize(std::max(1, int((qint64(full.width()) * eighths - 1) / 8)),
                      std::max(1, int((qint64(full.height()) * eighths - 1) / 8)));
    }
    if (asked.isValid())
        reader.setScaledSize(asked);
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    if (wanted.isValid() && image.size() != wanted)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32)
                    .scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A reader that did not know the size before reading.
    if (longerSide > 0 && !exact && std::max(image.width(), image.height()) > longerSide)
        image = image.scaled(longerSide, longerSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return transformed(std::move(image), orientation);
}

bool pictureFitsWhole(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize canvas = canvasOf(reader, data);
    return !canvas.isValid() || pixelsOf(canvas) <= kMaxPicturePixels;
}

QImage createImageThumbnail(const QByteArray& data, int maxPixelSize)
{
    if (maxPixelSize < 1)
        return QImage();
    return decodeImage(data, maxPixelSize, false);
}

bool imagePixelSize(const QByteArray& data, double* width, double* height)
{
    if (data.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return false;
    if (width)
        *width = size.width();
    if (height)
        *height = size.height();
    return true;
}

QString coverCacheFileName(const QString& bookPath, const QSize& size)
{
    const QFileInfo info(bookPath);
    if (bookPath.isEmpty() || !info.isFile())
        return QString();
    QString flat = info.absoluteFilePath();
    flat.replace(u'/', u'-');
    const QString name = QStringLiteral("%1=[%2]-[%3]=[%4]-[%5]")
                             .arg(flat)
                             .arg(size.width())
                             .arg(size.height())
                             .arg(info.size())
                             .arg(info.lastModified().toMSecsSinceEpoch());
    if (name.toUtf8().size() <= kMaxFileNameBytes)
        return name;
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("cover-%1=[%2]-[%3]")
        .arg(QString::fromLatin1(digest))
        .arg(size.width())
        .arg(size.height());
}

std::optional<QByteArray> readCoverFromCache(const QString& bookPath, const QSize& size)
{
    const QString name = coverCacheFileName(bookPath, size);
    if (name.isEmpty())
        return std::nullopt;
    QFile file(QDir(AppFolders::applicationDiscardableFolder()).filePath(name));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxCoverBytes)
        return std::nullopt;
    QByteArray data = file.readAll();
    if (data.isEmpty())
        return std::nullopt;
    return data;
}

void storeCoverInCache(const QString& bookPath, const QByteArray& coverData, const QSize& size)
{
    if (coverData.isEmpty() || coverData.size() > kMaxCoverBytes)
        return;
    const QString name = coverCacheFileName(bookPath, size);
    if (name.isEmpty())
        return;
    const QString path = QDir(AppFolders::applicationDiscardableFolder()).filePath(name);
    if (QFileInfo::exists(path))
        return;
    if (!writeFileAtomically(path, coverData))
        qWarning("the cover of %s could not be cached", qPrintable(bookPath));
}

QImage coverThumbnailKeptInCache(const QString& bookPath, const QByteArray& coverData, const QSize& size)
{
    if (coverData.isEmpty())
        return QImage();
    QImage thumbnail = createImageThumbnail(coverData, size.height());
    if (!thumbnail.isNull())
        storeCoverInCache(bookPath, coverData, size);
    return thumbnail;
}

// What stands in for the desktop's thumbnails of files that are no books (or
// books without a cover): pictures, read by Qt's image readers at the size
// asked, so that a large one is never decoded whole where the reader can
// scale while it decodes.
// What stands in for the desktop's thumbnails of files that are no books (or
// books without a cover): pictures, decoded as covers are, so that a large
// one is never decoded whole where the reader can scale while it decodes.
static QImage pictureThumbnailOfFile(const QString& path, const QSize& size)
{
    if (!QImageReader(path).canRead())
        return QImage();
    QFile file(path);
    if (file.size() > kMaxCoverBytes || !file.open(QIODevice::ReadOnly))
        return QImage();
    return createImageThumbnail(file.readAll(), size.height());
}

QImage coverImageForBookFile(const QString& path, const QSize& size)
{
    const QString extension = QFileInfo(path).suffix();
    if (extension.isEmpty() || size.height() < 1)
        return QImage();
    const std::optional<BookFormat> format = BookFormats::formatForExtension(extension);
    if (format && format->coverThumbnail) {
        if (const std::optional<QByteArray> cached = readCoverFromCache(path, size)) {
            QImage image = createImageThumbnail(*cached, size.height());
            if (!image.isNull())
                return image;
        }
        QImage cover = format->coverThumbnail(path, size);
        if (!cover.isNull())
            return cover;
    }
    return pictureThumbnailOfFile(path, size);
}

QString resolveRelativePath(const QString& relativePath, const QString& basePath)
{
    const qsizetype lastSlash = basePath.lastIndexOf(u'/');
    const QString folder = lastSlash >= 0 ? basePath.left(lastSlash + 1) : QString();
    QString rest = relativePath;
    int up = 0;
    while (rest.startsWith(QLatin1String("../"))) {
        rest = rest.mid(3);
        ++up;
    }
    if (up == 0)
        return folder + relativePath;
    qsizetype at = folder.size() - 1;  // the folder's final "/"
    for (int i = 0; i < up; ++i) {
        at = at > 0 ? folder.lastIndexOf(u'/', at - 1) : -1;
        if (at <= 0)
            return rest;
    }
    return folder.left(at + 1) + rest;
}

} // namespace wf
