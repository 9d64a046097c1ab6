#pragma once
// What the book document does before a reader sees the file: the checks of
// the file, its library record and its fingerprint. The reader's own part
// of opening (formats/BookOpening.h) follows these.
//
// Interface thread. A large file is fingerprinted on a worker thread while
// the window keeps painting.
#include <QString>
#include <QUrl>

#include "platform/Error.h"

class Article;

namespace wf {

// Whether the URL names a book file that can be read: a local file that
// exists (NSCocoaErrorDomain 260), is a regular readable file (257); a link
// whose book the library does not have, or any other location, is 256.
bool checkBookFile(const QUrl& url, Error* error);

struct BookRecord {
    Article* article = nullptr;
    // The record was in the library already (not made now).
    bool found = false;
};
// The library record of the book file, made when the library has none;
// no article when there is no library or it can't make one.
BookRecord libraryRecordForBookFile(const QUrl& url);

// Takes the record of a book file that could not be opened out of the
// library again: the record, its bookmark data and the empty details row
// made with it (details another record, a list or a bookmark uses stay).
void forgetLibraryRecord(qint64 bookId);

// Files of this many bytes or more are fingerprinted off the interface
// thread, the window kept live meanwhile.
inline constexpr qint64 kBackgroundFingerprintSize = qint64(8) << 20;
// The fingerprint of a file (null when it can't be read through), with a
// busy note when it takes a while.
QString fingerprintKeepingWindowLive(const QString& path);

} // namespace wf
