#pragma once
// A book given at launch is read ahead. While the application object and the
// web engine start (about half a second on the interface thread, which
// opening the book then waits for), a worker reads the book's fingerprint
// and its laid-out page from the page cache. Opening the book takes them
// instead of reading them again, but only while each file is still the one
// that was read (the same file, size and modification time): nothing older
// than what is on disk is ever used.
//
// One book at a time, each result taken once; what nobody takes is let go
// after a while. Interface thread, except that the reading runs on a worker.
#include <QByteArray>
#include <QFuture>
#include <QString>

#include <optional>

namespace wf::BookReadAhead {

// Reads ahead the book at bookPath (an absolute path) and its cached page
// in the application's cache folder. Anything read ahead before is let go.
void start(const QString& bookPath, int unusedAfterMs = 20000);

// The fingerprint being read for path, which gives a null one when the file
// changed meanwhile; an invalid future when nothing is read ahead for path.
// Given out once.
QFuture<QString> takeFingerprint(const QString& path);

struct CachedPage {
    QByteArray data;  // with room past its end, as BookPageCache reads it
    bool whole = false;  // BookPageCache::isUsableBookCache
};
// The cached page at path when it was read ahead and is unchanged since
// (waiting for the reading if it still runs); nullopt otherwise. Given out
// once.
std::optional<CachedPage> takeCachedPage(const QString& path);

// Lets go of whatever was read ahead.
void discard();

} // namespace wf::BookReadAhead
