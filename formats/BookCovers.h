#pragma once
// Covers of book files for the library and the quick views: thumbnails
// decoded at the size asked for, and the cover cache, which keeps the full
// cover of each book file (the image bytes as the book stores them) in the
// discardable folder, so that a cover is taken out of its book once per
// book file and size.
//
// A cache entry is named after the book's path, the size asked for, and
// the file's size and modification time: a file replaced at the same path
// gets a new entry, never the old book's cover. A name that would not fit a
// file name (255 bytes) is replaced by a digest of it.
//
// Book files are untrusted: the cover readers go through the formats' own
// bounded readers, and image bytes are decoded here, at the size they are
// shown where the decoder can, and never beyond kMaxPicturePixels. Any
// thread; nothing here touches the interface.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace wf {

// The most pixels a picture of a book is decoded at: 25 megapixels, about
// 100 MB at four bytes a pixel. A 600 dpi scan of a comic page (4,000 by
// 6,150 pixels) is below it; a 127-byte GIF whose canvas is 65,528 by 512
// pixels, which fits just under Qt's own allocation limit (128 MB) and
// would be decoded whole for every thumbnail of it, is above. A JPEG is
// decoded smaller by its decoder (in eighths of its size) until it fits;
// a picture of any other kind that does not fit is not decoded at all.
inline constexpr qint64 kMaxPicturePixels = 25'000'000;
// Whether the picture in data may be decoded whole, by us or by the web
// view (which decodes what it is given whole): its canvas is within the
// limit, or unknown (the decoder's allocation limit then holds it).
bool pictureFitsWhole(const QByteArray& data);

// The image of the first picture in data, orientation applied, scaled so
// that its longer side is at most maxPixelSize (decoded at that size where
// the format allows it). Null when data holds no image we read, or for a
// maxPixelSize below 1.
QImage createImageThumbnail(const QByteArray& data, int maxPixelSize);
// The first picture in data, orientation applied: at its own size for a
// longerSide of 0 (a JPEG beyond kMaxPicturePixels at the largest eighth
// of it that fits); else scaled so that its longer side is longerSide
// (exact) or at most longerSide (not exact, never enlarged), the other side
// in proportion. Null when data holds no image we read, or one that can't
// be decoded within kMaxPicturePixels.
QImage decodeImage(const QByteArray& data, int longerSide, bool exact);
// The pixel size of the first picture in data; false when unknown.
bool imagePixelSize(const QByteArray& data, double* width, double* height);

// The largest cover the cache keeps or reads back.
constexpr qint64 kMaxCoverBytes = qint64(64) << 20;

// The entry's file name for a book file and size; null when the book file
// can't be examined.
QString coverCacheFileName(const QString& bookPath, const QSize& size);
// The cached cover of the book file at that size; nullopt without an entry.
std::optional<QByteArray> readCoverFromCache(const QString& bookPath, const QSize& size);
// Keeps the cover unless an entry of that name exists. Written in one piece.
void storeCoverInCache(const QString& bookPath, const QByteArray& coverData, const QSize& size);
// What a format's cover reader answers for the cover picture it found: its
// thumbnail at most size (null for no picture we read), the picture kept
// in the cache when the thumbnail is made.
QImage coverThumbnailKeptInCache(const QString& bookPath, const QByteArray& coverData, const QSize& size);

// The cover of a book file at most size, its height the longer side: the
// format is chosen by the file's extension (any case) in the list of book
// formats; its full cover comes from the cover cache, else from the format's
// cover reader (which fills the cache). Null for a file of no format with
// covers, and for a book without one.
QImage coverImageForBookFile(const QString& path, const QSize& size);

// A path inside a book (relative, "../" allowed) resolved against the
// folder of the file that names it. Climbing above the book's root gives
// the path from the root.
QString resolveRelativePath(const QString& relativePath, const QString& basePath);

} // namespace wf
