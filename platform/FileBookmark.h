#pragma once
// Bookmark data for a file or folder the user gave us: enough to find it
// again after a restart, even when it was renamed inside its folder.
//
// The data is a small plist {path, device, inode}. Resolving tries the
// recorded path first (the same file when its device and inode still match,
// or a file that replaced it under the same name), then a file with the
// recorded inode in the same folder (a rename). A file moved to another
// folder while we were not running is not found.
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace wf {

class FileBookmark {
public:
    // The data for the file at url (a local file URL); empty when the item
    // does not exist or url is not a local file.
    static QByteArray bookmarkDataForURL(const QUrl& url);
    static QByteArray bookmarkDataForPath(const QString& path);

    // The file URL of the item the data names (a folder's URL ends in "/"),
    // or an empty URL when the data is not ours or the item is gone.
    static QUrl URLByResolvingBookmarkData(const QByteArray& data);
    static QString pathByResolvingBookmarkData(const QByteArray& data);

    // There is no sandbox to ask: access is always granted.
    static bool startAccessingSecurityScopedResource(const QUrl&) { return true; }
    static void stopAccessingSecurityScopedResource(const QUrl&) {}

    // Writes data to path atomically; false (the old file as it was) when
    // not written whole, *error saying why.
    static bool writeBookmarkFile(const QByteArray& data, const QString& path, QString* error = nullptr);
    // The data in the file at path, or empty; files larger than any bookmark
    // could be are not read.
    static QByteArray readBookmarkFile(const QString& path);

    // The canonical URL string of a local path: a folder that exists gets a
    // trailing "/". Every place that compares file URLs as text uses it.
    static QString fileURLStringForPath(const QString& path);
};

} // namespace wf
