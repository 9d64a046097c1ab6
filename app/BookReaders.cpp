/*
 * Keeps a process-wide table of readers by name and finds the reader for a document type in two
 * steps: type name to reader name, then reader name to entry. The table is filled with EPUB and
 * MOBI when registry() is first called, and a later registration replaces the entry of the same
 * name. The public functions that touch the table hold its mutex, and readerForType hands out a
 * copy, so a factory can run without the lock.
 */
#include "app/BookReaders.h"

#include <QCoreApplication>
#include <QHash>

#include <mutex>

#include "formats/epub/EPUBDocument.h"
#include "formats/mobi/MOBIDocument.h"

namespace wf {

namespace {

struct Registry {
    std::mutex mutex;
    QHash<QString, BookReaders::Reader> readers;
};

// Takes no lock itself: registry() calls it before another thread can see the table, and
// resetToBuiltInReaders() already holds the mutex, which is not recursive.
void registerBuiltInReaders(Registry& r)
{
    BookReaders::Reader epub;
    epub.name = QStringLiteral("EPUB");
    epub.kind = BookReaders::Kind::Page;
    epub.unreadableReason = BookReaders::drmReason();
    epub.factory = [](IBookDocumentServices* doc, const QUrl& url, Error* error) -> std::shared_ptr<IRealDocument> {
        return EPUBDocument::openBook(doc, url, error);
    };
    r.readers.insert(epub.name, epub);

    BookReaders::Reader mobi;
    mobi.name = QStringLiteral("MOBI");
    mobi.kind = BookReaders::Kind::Page;
    mobi.unreadableReason = BookReaders::cannotReadContentReason();
    mobi.factory = [](IBookDocumentServices* doc, const QUrl& url, Error* error) -> std::shared_ptr<IRealDocument> {
        // Null goes in as the error, so the fixed reason below is what the caller gets, whatever
        // made the reader refuse.
        std::shared_ptr<MOBIDocument> book = MOBIDocument::openBook(doc, url, nullptr);
        // A file our reader refuses (damaged, cut, an encoding or compression
        // it does not know) is a book whose content can't be read.
        if (!book)
            setError(error, NSCocoaErrorDomain, 22, BookReaders::cannotReadContentReason());
        return book;
    };
    r.readers.insert(mobi.name, mobi);
}

Registry& registry()
{
    // The initialiser of a local static runs once even when several threads get here together. The
    // Registry is not deleted, so it can still be used while other static objects are destroyed.
    static Registry* r = [] {
        auto* made = new Registry;
        registerBuiltInReaders(*made);
        return made;
    }();
    return *r;
}

} // namespace

QString BookReaders::drmReason()
{
    return QCoreApplication::translate("WrenfieldDoc",
                                       "Perhaps this book is protected by DRM, not supported by Wrenfield.");
}

QString BookReaders::cannotReadContentReason()
{
    return QCoreApplication::translate("WrenfieldDoc", "Can't read from book content.");
}

QString BookReaders::readerNameForType(const QString& typeName)
{
    // Matching is case-sensitive: "COMIC" gives "CBZ", while "comic" gives an empty name.
    static const QHash<QString, QString> names = {
        {QStringLiteral("com.adobe.pdf"), QStringLiteral("PDF")},
        {QStringLiteral("PDF"), QStringLiteral("PDF")},
        {QStringLiteral("CHM"), QStringLiteral("CHM")},
        {QStringLiteral("org.idpf.epub-container"), QStringLiteral("EPUB")},
        {QStringLiteral("EPUB"), QStringLiteral("EPUB")},
        {QStringLiteral("MOBI"), QStringLiteral("MOBI")},
        {QStringLiteral("public.fb2"), QStringLiteral("FB2")},
        {QStringLiteral("FB2"), QStringLiteral("FB2")},
        {QStringLiteral("COMIC"), QStringLiteral("CBZ")},
        {QStringLiteral("CBZ"), QStringLiteral("CBZ")},
    };
    return names.value(typeName);
}

void BookReaders::registerReader(Reader reader)
{
    if (reader.name.isEmpty())
        return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.readers.insert(reader.name, std::move(reader));
}

void BookReaders::unregisterReader(const QString& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.readers.remove(name);
}

void BookReaders::resetToBuiltInReaders()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.readers.clear();
    registerBuiltInReaders(r);
}

BookReaders::Reader BookReaders::readerForType(const QString& typeName)
{
    const QString name = readerNameForType(typeName);
    if (name.isEmpty())
        return {};
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // value() gives a default Reader for an unregistered name; its empty factory makes it test
    // false.
    return r.readers.value(name);
}

} // namespace wf
