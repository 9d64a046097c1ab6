#pragma once
// The entries of one folder as a walk over a large tree needs them: names
// and kinds straight from the folder's listing, a file looked at on its own
// only when the listing can't say (a symbolic link, a file system that
// gives no kinds), and their file URL strings spelled from the folder's.
// A QFileInfo and a QUrl per entry cost more than the index the walk feeds.
//
// Any thread. Names come decoded as QFile::decodeName decodes them.
#include <QString>

#include <optional>
#include <vector>

namespace wf::FolderListing {

struct Entry {
    QString name;
    bool isDir = false;  // a folder, or a link to one
};

// The file URL string of an absolute, clean path (a folder's ending in
// "/"), fully encoded: what the library stores for a file or folder.
QString fileURLStringOfPath(const QString& path, bool isDir);
// The same for an entry of a listed folder, from the folder's URL string
// (fileURLStringOfPath of it) and path: the name percent-encoded after the
// folder's URL as QUrl encodes it, without a QUrl for each name.
QString fileURLStringOfEntry(const QString& folderUrlString, const QString& folderPath, const QString& name,
                             bool isDir);

// The visible entries of the folder (hidden ones, "." and ".." left out;
// a link that leads nowhere left out too), sorted by name as QDir::Name
// sorts them; nullopt when the folder can't be read.
std::optional<std::vector<Entry>> visibleEntries(const QString& folder);

} // namespace wf::FolderListing
