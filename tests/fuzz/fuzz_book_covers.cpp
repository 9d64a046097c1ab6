// Any bytes as a book's cover picture (after two bytes: the size asked for
// and whether it is exact): decoded as the library decodes covers, and kept
// in and read back from the cover cache, whose files anybody may change. A
// picture decoded is never larger than asked, is exactly the size asked for
// when that is asked, and the cache gives back what it kept.
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QSize>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "formats/BookCovers.h"
#include "platform/AppFolders.h"
#include "support/FuzzEnvironment.h"

using namespace wf;
using wftest::FuzzEnvironment;

namespace {

int longer(const QImage& image) { return std::max(image.width(), image.height()); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzEnvironment& env = FuzzEnvironment::instance();
    if (size < 2)
        return 0;
    const int side = 1 + data[0] * 2;
    const bool exact = data[1] & 1;
    const QByteArray picture(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    const QImage decoded = decodeImage(picture, side, exact);
    if (!decoded.isNull() && (exact ? longer(decoded) != side : longer(decoded) > side))
        __builtin_trap();
    const QImage whole = decodeImage(picture, 0, false);
    if (decoded.isNull() != whole.isNull() && !decoded.isNull())
        __builtin_trap();
    const QImage thumbnail = createImageThumbnail(picture, side);
    if (!thumbnail.isNull() && longer(thumbnail) > side)
        __builtin_trap();
    double width = 0;
    double height = 0;
    if (imagePixelSize(picture, &width, &height) && (width < 1 || height < 1))
        __builtin_trap();

    // The cache of a book file: what it keeps comes back as it was, and a
    // cover read through it is no larger than asked.
    const QString cache = AppFolders::applicationDiscardableFolder();
    FuzzEnvironment::clearFolder(cache);
    const QString book = env.root() + QStringLiteral("/book.epub");
    static const bool written = FuzzEnvironment::writeFile(book, "not really a book");
    if (!written)
        __builtin_trap();
    const QSize asked(std::max(1, side * 3 / 4), side);
    const QImage kept = coverThumbnailKeptInCache(book, picture, asked);
    const std::optional<QByteArray> back = readCoverFromCache(book, asked);
    if (!kept.isNull() && (!back || *back != picture))
        __builtin_trap();
    if (kept.isNull() && back)
        __builtin_trap();
    // A cache entry written by anybody, read as the library reads covers.
    const QString name = coverCacheFileName(book, asked);
    if (name.isEmpty() || name.contains(u'/'))
        __builtin_trap();
    FuzzEnvironment::writeFile(QDir(cache).filePath(name), picture);
    const QImage cover = coverImageForBookFile(book, asked);
    if (!cover.isNull() && longer(cover) > side)
        __builtin_trap();
    return 0;
}
