/*
 * Answers drag questions from plain values alone. Each function is a chain of early refusals, so
 * the order of the tests matters: a later line relies on what the earlier ones have ruled out. The
 * side bar has separate paths for files and for its own rows, and the content area has a shorter
 * rule of its own.
 */
#include "shelf/ShelfDropRules.h"

#include <QFileInfo>

namespace wf::ShelfDropRules {

namespace {

constexpr qint64 kCollections = 2;
constexpr qint64 kReading = 3;
constexpr qint64 kBooks = 4;
constexpr qint64 kRecent = 5;
constexpr qint64 kBookmarks = 6;
constexpr qint64 kNotes = 99;

} // namespace

// An empty list gives true, so a caller for whom nothing dropped is no drop has to test for that
// itself, as contentAreaCanDrop does.
bool allPathsAreDirectories(const QStringList& paths)
{
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.exists() && !info.isDir())
            return false;
    }
    return true;
}

Operation validateFileDrop(const Target& target, int childIndex, const Files& files)
{
    // A drop on nothing is never taken: there is no folder to add to.
    if (!target.hasRow)
        return Operation::None;
    if (target.isGroup)
        return Operation::None;
    if (!target.isTopGroup) {
        if (childIndex >= 0 || files.count == 0)
            return Operation::None;
        if (target.folderId == kRecent || target.folderId == kBookmarks || target.folderId == kNotes)
            return Operation::None;
        if (target.isFinderFolder)
            return Operation::None;
        // A single plain file among folders makes this a drop of books, which folder 4 refuses and
        // lists accept.
        if (!files.allDirectories)
            return target.folderId == kBooks ? Operation::None : Operation::Copy;
        if (target.isList)
            return Operation::None;
        // Only directories get here. Folder 4 takes them from the desktop but not as items of the
        // library.
        return files.fromDesktop || target.folderId != kBooks ? Operation::Copy : Operation::None;
    }
    // Between the rows of a top group: folders become watched folders of
    // the library group.
    if (childIndex < 1 || target.folderId == kReading || target.folderId == kCollections)
        return Operation::None;
    return files.allDirectories && files.count > 0 ? Operation::Copy : Operation::None;
}

bool canDragRow(const QList<int>& indexPath)
{
    if (indexPath.size() <= 1)
        return false;
    if (indexPath.first() == 2)
        return false;
    // The length test limits this to direct children: {0, 0} stays put, while {0, 1, 0}, the first
    // row inside a group, can be dragged.
    if (indexPath.size() == 2 && indexPath.last() == 0)
        return false;
    return true;
}

Operation validateRowDrop(const Target& target, int childIndex, const QList<Row>& rows)
{
    if (rows.isEmpty() || !target.hasRow)
        return Operation::None;
    const Row& row = rows.first();
    if (row.indexPath.isEmpty() || row.indexPath.first() != target.topIndex)
        return Operation::None;
    // Position 0 is refused because the first row of a top group is fixed; position 1 is the
    // earliest free place.
    if (target.isTopGroup && childIndex < 1)
        return Operation::None;
    // Same parent, so this only reorders, which groups may do as well as lists.
    if (childIndex >= 1 && target.folderId == row.parentFolderId)
        return Operation::Move;
    if (!target.isGroup)
        return target.folderId == kCollections ? Operation::Move : Operation::None;
    // Onto a group: a list joins it; groups do not nest.
    return row.isList ? Operation::Move : Operation::None;
}

bool contentAreaCanDrop(qint64 shownFolderId, bool shownIsList, const QStringList& paths)
{
    if (shownFolderId == kBooks) {
        if (paths.isEmpty())
            return false;
        return allPathsAreDirectories(paths);
    }
    return shownIsList && shownFolderId != kRecent;
}

} // namespace wf::ShelfDropRules
