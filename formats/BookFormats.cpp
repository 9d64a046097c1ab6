#include "formats/BookFormats.h"

#include <QCoreApplication>
#include <QLocale>

#include <mutex>

#include "formats/chm/CHMDocument.h"
#include "formats/comic/CBZDocument.h"
#include "formats/epub/EPUBDocument.h"
#include "formats/fb2/FB2Document.h"
#include "formats/mobi/MOBIDocument.h"

namespace wf {

namespace {

// The formats of this layer, one line each.
QList<BookFormat> builtInFormats()
{
    return {
        epubBookFormat(),
        mobiBookFormat(),
        chmBookFormat(),
        comicBookFormat(),
        fb2BookFormat(),
    };
}

struct Registry {
    std::mutex mutex;
    QList<BookFormat> formats;
};

Registry& registry()
{
    static Registry* r = [] {
        auto* made = new Registry;
        made->formats = builtInFormats();
        return made;
    }();
    return *r;
}

} // namespace

bool BookFormat::answersToType(const QString& name) const
{
    if (name.isEmpty())
        return false;
    return name == typeName || typeAliases.contains(name);
}

QString BookFormat::failureReason() const
{
    return unreadableReason.isEmpty() ? BookFormats::cannotReadContentReason() : unreadableReason;
}

QString BookFormats::drmReason()
{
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
std::optional<qint64>& testMaxBookTextBytes()
{
    static std::optional<qint64> bytes;
    return bytes;
}

QString sizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, bytes < (qint64(10) << 20) ? 1 : 0, QLocale::DataSizeTraditionalFormat);
}
} // namespace

qint64 BookFormats::maxBookTextBytes()
{
    return testMaxBookTextBytes().value_or(kMaxBookTextBytes);
}

void BookFormats::setMaxBookTextBytesForTesting(std::optional<qint64> bytes)
{
    testMaxBookTextBytes() = bytes;
}

QString BookFormats::bookTooLargeReason(qint64 size, qint64 limit)
{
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

void BookFormats::registerFormat(BookFormat format)
{
    if (format.typeName.isEmpty())
        return;
    for (QString& ext : format.extensions)
        ext = ext.toLower();
    if (format.docType.isEmpty())
        format.docType = format.typeName.toLower();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (BookFormat& existing : r.formats) {
        if (existing.typeName == format.typeName) {
            existing = std::move(format);
            return;
        }
    }
    r.formats.append(std::move(format));
}

void BookFormats::unregisterFormat(const QString& typeName)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.formats.removeIf([&](const BookFormat& f) { return f.typeName == typeName; });
}

void BookFormats::resetToBuiltInFormats()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.formats = builtInFormats();
}

void BookFormats::restoreFormats(QList<BookFormat> formats)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.formats = std::move(formats);
}

QList<BookFormat> BookFormats::allFormats()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.formats;
}

std::optional<BookFormat> BookFormats::formatForType(const QString& typeName)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const BookFormat& f : r.formats)
        if (f.answersToType(typeName))
            return f;
    return std::nullopt;
}

std::optional<BookFormat> BookFormats::formatForExtension(const QString& extension)
{
    const QString ext = extension.toLower();
    if (ext.isEmpty())
        return std::nullopt;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const BookFormat& f : r.formats)
        if (f.extensions.contains(ext))
            return f;
    return std::nullopt;
}

QString BookFormats::typeNameForExtension(const QString& extension)
{
    const std::optional<BookFormat> f = formatForExtension(extension);
    return f ? f->typeName : QString();
}

QStringList BookFormats::allExtensions()
{
    QStringList out;
    for (const BookFormat& f : allFormats())
        out += f.extensions;
    out.removeDuplicates();
    return out;
}

QStringList BookFormats::allMimeTypes()
{
    QStringList out;
    for (const BookFormat& f : allFormats())
        out += f.mimeTypes;
    out.removeDuplicates();
    return out;
}

QString BookFormats::docTypeForType(const QString& typeName)
{
    const std::optional<BookFormat> f = formatForType(typeName);
    return f ? f->docType : QStringLiteral("xml");
}

} // namespace wf
