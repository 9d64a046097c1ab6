// Any bytes (after one byte: the cover size asked for) as a MOBI, AZW or
// PRC file whose cover the library shows: the record the book names as its
// cover (EXTH 201, counted from the first image record, which is searched
// for when record 0 does not give it) is read, made into a thumbnail of
// the size asked for and kept in the cover cache, then read back as the
// library reads covers of book files. A cover shown is never larger than
// asked, comes from the record the book names, and the cache keeps that
// record's bytes as they are; a book without a readable cover shows none.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "formats/BookCovers.h"
#include "formats/mobi/MOBICover.h"
#include "formats/mobi/MobiReader.h"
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
    if (size < 1)
        return 0;
    // The library asks for covers between a list row's and a cover flow's.
    const int side = 8 + (data[0] & 0x7f) * 4;
    const QSize asked(side * 3 / 4, side);
    const QString book = env.root() + ((data[0] & 0x80) ? QStringLiteral("/book.azw3") : QStringLiteral("/book.mobi"));
    QFile::remove(env.root() + QStringLiteral("/book.azw3"));
    QFile::remove(env.root() + QStringLiteral("/book.mobi"));
    if (!FuzzEnvironment::writeFile(book, QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1))))
        return 0;
    FuzzEnvironment::clearFolder(AppFolders::applicationDiscardableFolder());

    QByteArray record;
    {
        MobiHandlePtr handle = mobiOpenHandle(book);
        const qint64 index = mobiCoverIndex(handle.get());
        record = mobiCoverImage(handle.get());
        if (index < 0 && !record.isNull())
            __builtin_trap();  // a cover from a book that names none
        if (index >= 0 && !record.isEmpty() && record != mobiImageRecord(handle.get(), index))
            __builtin_trap();
    }

    const QImage thumbnail = mobiCoverThumbnail(book, asked);
    const std::optional<QByteArray> kept = readCoverFromCache(book, asked);
    if (!thumbnail.isNull()) {
        if (longer(thumbnail) > side || record.isEmpty())
            __builtin_trap();
        if (!kept || *kept != record)
            __builtin_trap();
    } else if (kept) {
        __builtin_trap();  // a picture that shows nothing is not kept
    }

    // As the library shows it: from the cache now, in the same size.
    const QImage shown = coverImageForBookFile(book, asked);
    if (shown.isNull() != thumbnail.isNull() || (!shown.isNull() && longer(shown) > side))
        __builtin_trap();
    // The cache's entry is anybody's to change: the record of another book
    // in its place shows no larger than asked either.
    if (kept) {
        FuzzEnvironment::writeFile(QDir(AppFolders::applicationDiscardableFolder())
                                       .filePath(coverCacheFileName(book, asked)),
                                   record.left(record.size() / 2));
        const QImage cut = coverImageForBookFile(book, asked);
        if (!cut.isNull() && longer(cut) > side)
            __builtin_trap();
    }
    return 0;
}
