// What the reader says when it refuses a book, and how large a book's text
// may be: kept apart from the list of formats, which names every reader,
// so that what reads one format needs no other.
#include "formats/BookFormats.h"

#include <QCoreApplication>
#include <QLocale>

namespace wf {

QString BookFormats::drmReason()
{
    // The text is translated at each call, so it follows a change of language. The context and the
    // source text together are the key of the translation: changing either here loses the
    // translated wording.
    return QCoreApplication::translate("WrenfieldDoc",
                                       "Perhaps this book is protected by DRM, not supported by Wrenfield.");
}

QString BookFormats::damagedEPUBReason()
{
    return QCoreApplication::translate("WrenfieldDoc",
                                       "This book cannot be read: its file is damaged or is not an EPUB book.");
}

QString BookFormats::cannotReadContentReason()
{
    return QCoreApplication::translate("WrenfieldDoc", "Can't read from book content.");
}

namespace {
// An empty optional means no override. Returning a reference to one static lets the setter and the
// reader of the limit share it.
std::optional<qint64>& testMaxBookTextBytes()
{
    static std::optional<qint64> bytes;
    return bytes;
}

QString sizeText(qint64 bytes)
{
    // Units step by 1024. Below 10 MB (10 << 20 = 10485760 bytes) one decimal is kept, where
    // rounding would hide the most: 1572864 gives 1.5 MB, while 12582912 gives 12 MB.
    return QLocale().formattedDataSize(bytes, bytes < (qint64(10) << 20) ? 1 : 0, QLocale::DataSizeTraditionalFormat);
}
} // namespace

qint64 BookFormats::maxBookTextBytes()
{
    return testMaxBookTextBytes().value_or(kMaxBookTextBytes);
}

void BookFormats::setMaxBookTextBytesForTesting(std::optional<qint64> bytes)
{
    // nullopt brings back kMaxBookTextBytes; 0 is a real limit, not a way to clear the override.
    testMaxBookTextBytes() = bytes;
}

QString BookFormats::bookTooLargeReason(qint64 size, qint64 limit)
{
    // Both sizes go into one arg call, so a translation may put %2 before %1 and each number still
    // lands in its own place.
    return QCoreApplication::translate("WrenfieldDoc",
                                       "This book is too large to be shown: its chapters hold %1 of text together, "
                                       "more than the %2 Wrenfield shows of one book.")
        .arg(sizeText(size), sizeText(limit));
}

QString BookFormats::chapterTooLargeReason(qint64 size, qint64 limit)
{
    return QCoreApplication::translate("WrenfieldDoc",
                                       "A chapter of this book is too large to be shown: it holds %1 of text, "
                                       "more than the %2 Wrenfield shows of one chapter.")
        .arg(sizeText(size), sizeText(limit));
}

QString BookFormats::archiveBombReason()
{
    return QCoreApplication::translate("WrenfieldDoc",
                                       "This book unpacks to far more than its file holds: it is damaged or made "
                                       "to exhaust memory, not supported by Wrenfield.");
}

} // namespace wf
