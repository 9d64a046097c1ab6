#pragma once
// The one list of book formats. Each format registers one descriptor; every
// table of formats is built from this list: the document controller's
// extensions and type names, the reader made for a type, each reader's
// docType(), the open panel's filter and the desktop entry's MIME types.
//
// Adding a format touches its own folder and one registration line: a
// format of this layer (formats/<name>/) joins the built-in list in
// BookFormats.cpp; a format that lives above it (the PDF reader in pdf/) is
// registered by the program's wiring at start-up, before any book opens.
//
// Threads: formats are registered on the interface thread before books
// open (and by tests); lookups may come from any thread and get a copy.
#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "formats/IRealDocument.h"
#include "platform/Error.h"

namespace wf {

// How the book document shows what the reader makes.
enum class BookKind {
    Page,   // one merged HTML page in the web view (or its topic pages)
    Pdf,    // pages of its own in the PDF view
    Comic,  // page images in the comic view
};

// Makes the reader of the book at url for the book document doc: the file
// is opened and checked, nothing more (the opening road installs a cached
// page and has the content read afterwards). Null when the file can't be
// read; the error, when set, is the one the user sees.
using ReaderFactory =
    std::function<std::shared_ptr<IRealDocument>(IBookDocumentServices* doc, const QUrl& url, Error* error)>;
// The book's cover for the library and the quick views, no larger than
// maxSize; a null image when the book has none. Any thread.
using CoverThumbnailFunction = std::function<QImage(const QString& path, const QSize& maxSize)>;

struct BookFormat {
    // The document type name ("EPUB", "MOBI", "CHM", "FB2", "COMIC", "PDF").
    QString typeName;
    // Other type names documents of this format are known by (the system
    // type identifiers of older records: "org.idpf.epub-container").
    QStringList typeAliases;
    // The reader's docType() ("epub"): what page scripts, quick views and
    // stored data call the format.
    QString docType;
    // File-name extensions, lower case, without the dot.
    QStringList extensions;
    // The MIME types the desktop hands to Wrenfield for this format.
    QStringList mimeTypes;
    BookKind kind = BookKind::Page;
    // What the library's placeholders and small icons of the format show:
    // a short name ("EPUB") on a colour of the format's own.
    QString label;
    QColor colour;
    // Whether readers of the format keep notes on their pages.
    bool supportsAnnotations = false;
    // The reason shown when the reader was made but can't read the book's
    // content; empty for cannotReadContentReason().
    QString unreadableReason;
    ReaderFactory factory;
    // Optional: formats without covers leave it empty.
    CoverThumbnailFunction coverThumbnail;

    bool answersToType(const QString& name) const;
    QString failureReason() const;
};

class BookFormats {
public:
    // The reasons shown for a book whose content can't be read.
    static QString drmReason();                // EPUB
    static QString cannotReadContentReason();  // every other format
    // An EPUB that is no archive, is cut short or lacks its package: a
    // damaged file is not to be taken for a protected one.
    static QString damagedEPUBReason();
    // The most text a book may hold, all its chapters together, to be
    // shown: the web engine takes a book's page whole, and its processes
    // many times its size (ten chapters of 31 MB took 5 GB and still grew).
    // A long book of several hundred chapters and tens of megabytes of text
    // keeps well within it. EPUB checks it before building its page
    // (EpubSizeBounds); the opening road checks every other page once built.
    static constexpr qint64 kMaxBookTextBytes = qint64(64) << 20;
    static qint64 maxBookTextBytes();
    // Tests: a small bound, so that small books show the refusal; nothing
    // puts back the real one.
    static void setMaxBookTextBytesForTesting(std::optional<qint64> bytes);
    // Books refused for their size, each for what it is (sizes in bytes).
    static QString bookTooLargeReason(qint64 size, qint64 limit);
    static QString chapterTooLargeReason(qint64 size, qint64 limit);
    static QString archiveBombReason();

    // Adds the format, or replaces the one of the same type name.
    static void registerFormat(BookFormat format);
    static void unregisterFormat(const QString& typeName);
    // Only the built-in formats of this layer again (tests).
    static void resetToBuiltInFormats();
    // Puts back a list taken earlier with allFormats() (tests).
    static void restoreFormats(QList<BookFormat> formats);

    // Every registered format, in registration order.
    static QList<BookFormat> allFormats();
    // The format a document type name (or alias) stands for.
    static std::optional<BookFormat> formatForType(const QString& typeName);
    // The format of a file-name extension, in any case, without the dot.
    static std::optional<BookFormat> formatForExtension(const QString& extension);
    // The type name of an extension; null for no book format.
    static QString typeNameForExtension(const QString& extension);
    // Every extension and every MIME type of the registered formats.
    static QStringList allExtensions();
    static QStringList allMimeTypes();
    // The docType() of the format of a type name; "xml" when unknown.
    static QString docTypeForType(const QString& typeName);
};

} // namespace wf
