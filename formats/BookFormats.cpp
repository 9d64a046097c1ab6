/*
 * Keeps the process-wide list of book formats and answers lookups by type name or extension. One
 * mutex guards the list; lookups walk it in order, so the first match wins, and they return copies
 * that callers use without the lock. Extension lookups compare lower-case text, which
 * registerFormat ensures for the formats it stores.
 */
#include "formats/BookFormats.h"

#include <QCoreApplication>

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
    // Built on first use, which the language makes thread-safe, and never deleted, so it stays
    // usable while other statics are destroyed at exit.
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


void BookFormats::registerFormat(BookFormat format)
{
    if (format.typeName.isEmpty())
        return;
    // Lookups lower-case what they are asked for and then compare exactly: "EPUB" is stored as
    // "epub" and so found for "ePub".
    for (QString& ext : format.extensions)
        ext = ext.toLower();
    if (format.docType.isEmpty())
        format.docType = format.typeName.toLower();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // A format of the same type name is replaced in its place and keeps its rank among formats
    // sharing an extension. A new one goes last and loses such ties to those before it.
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
    // The format builders run with the mutex held, and it is not recursive: one that called back
    // into BookFormats would deadlock.
    r.formats = builtInFormats();
}

void BookFormats::restoreFormats(QList<BookFormat> formats)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Stored as given, without registerFormat's lower-casing or docType default, so pass a list
    // that allFormats returned earlier.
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
    // The loop runs over a copy, so the lock is already released here. An extension listed by two
    // formats is kept once, at its first position.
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
    // A type name that no format answers to gets "xml".
    return f ? f->docType : QStringLiteral("xml");
}

} // namespace wf
