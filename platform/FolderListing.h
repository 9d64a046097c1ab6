#pragma once
// The entries of one folder as a walk over a large tree needs them: names
// and kinds straight from the folder's listing, a file looked at on its own
// only when the listing can't say (a symbolic link, a file system that
// gives no kinds). A QFileInfo per entry costs more than the index the walk
// feeds.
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

// The visible entries of the folder (hidden ones, "." and ".." left out;
// a link that leads nowhere left out too), sorted by name as QDir::Name
// sorts them; nullopt when the folder can't be read.
std::optional<std::vector<Entry>> visibleEntries(const QString& folder);

} // namespace wf::FolderListing
