#pragma once
// Which reader reads a book of a document type. Each reader is registered
// once by its name ("EPUB", "MOBI", "CHM", "FB2", "CBZ", "PDF") and found by
// any of the type names the document controller gives its books
// ("org.idpf.epub-container" and "EPUB" both name the EPUB reader).
//
// The readers of this layer and below (EPUB, MOBI) are registered on first
// use; a reader that lives above it (PDF) registers itself at start-up. A
// type whose reader is not registered has no reader, and the book document
// fails with the error the design gives for that.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

#include "formats/IRealDocument.h"
#include "platform/Error.h"

namespace wf {

class BookReaders {
public:
    // How the book document treats what the reader makes.
    enum class Kind {
        Page,   // builds the merged book page (or takes it from the page cache)
        Pdf,    // shows pages of its own
        Comic,  // shows images of its own
    };

    // Opens the book at url for the book document doc. Null when the file
    // can't be read; the error (if the reader sets one) is the one shown.
    using Factory =
        std::function<std::shared_ptr<IRealDocument>(IBookDocumentServices* doc, const QUrl& url, Error* error)>;

    struct Reader {
        QString name;
        Kind kind = Kind::Page;
        // The reason given when the reader was made but cannot read the
        // book's content.
        QString unreadableReason;
        Factory factory;

        explicit operator bool() const { return bool(factory); }
    };

    // The reasons of the design.
    static QString drmReason();                // EPUB
    static QString cannotReadContentReason();  // every other reader

    // The reader name a document type stands for; empty for a type no
    // reader is meant for.
    static QString readerNameForType(const QString& typeName);
    // Registers (or replaces) the reader of that name.
    static void registerReader(Reader reader);
    // Forgets the reader of that name.
    static void unregisterReader(const QString& name);
    // Only the readers registered on first use again (tests).
    static void resetToBuiltInReaders();
    // The reader of a document type; an empty Reader when none is registered.
    static Reader readerForType(const QString& typeName);
};

} // namespace wf
