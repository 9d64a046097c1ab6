#include "platform/FolderListing.h"

#include <QFile>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace wf::FolderListing {

std::optional<std::vector<Entry>> visibleEntries(const QString& folder)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    std::vector<Entry> entries;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        bool isDir = false;
        switch (e->d_type) {
        case DT_DIR:
            isDir = true;
            break;
        case DT_LNK:
        case DT_UNKNOWN: {
            // Followed, as a link to a folder is walked like the folder.
            struct stat st {};
            if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0)
                continue;
            isDir = S_ISDIR(st.st_mode);
            break;
        }
        default:
            break;
        }
        entries.push_back(Entry{QFile::decodeName(e->d_name), isDir});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

} // namespace wf::FolderListing
