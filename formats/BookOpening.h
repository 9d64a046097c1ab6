#pragma once
// The reader's part of opening a book: one function, in one order, so that
// every format is opened the same way.
//
//   1. The format of the document type makes the reader (its factory opens
//      and checks the file, and applies the format's own rules of creation,
//      such as a CHM's layout limits). No format, or no reader: the opening
//      fails (NSCocoaErrorDomain 256, or the factory's own error).
//   2. readerMade is told (the book document takes the reader and posts
//      "CDocumentOpen").
//   3. A book of kind Page that is not shown topic by topic: the cached page
//      of its fingerprint, when one is named and whole, goes to readFromData
//      (the book document installs it as the reader's book cache).
//   4. readFileContent with the cached page's path (null without one): the
//      reader builds its page, or with a cache installed only takes the
//      page's served name. A failure is NSCocoaErrorDomain 22 with the
//      reader's own reason when it has one (a book too large to be shown),
//      else the format's ("Perhaps this book is protected by DRM, not
//      supported by Wrenfield." for EPUB, "Can't read from book content."
//      for the others), and the reader is closed; the caller lets go of
//      what readerMade gave it. A page of more than
//      BookFormats::maxBookTextBytes() is refused the same way, as too
//      large to be shown.
//
// PDF and comic books end after step 2: their views read the reader.
//
// Threads: the interface thread, start to end (a reader that reads long
// keeps the window live itself). The caller owns the reader returned.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "formats/BookFormats.h"

namespace wf {

struct OpenedBook {
    std::shared_ptr<IRealDocument> reader;
    BookFormat format;
};

struct BookOpeningSteps {
    // After step 1, before the content is read; optional.
    std::function<void(const std::shared_ptr<IRealDocument>& reader, const BookFormat& format)> readerMade;
    // Step 3: installs a cached page in the reader; without it no cached
    // page is used.
    std::function<bool(QByteArray page)> readFromData;
};

std::optional<OpenedBook> openBookWithType(const QString& typeName, IBookDocumentServices* doc, const QUrl& url,
                                           const BookOpeningSteps& steps, Error* error);

// The cached page as the display mode shows it: the paginated modes (0 and
// 2) lay the page out again, so until then its body is hidden.
QByteArray cachedPageForDisplayMode(QByteArray page, const QVariant& displayMode);

} // namespace wf
