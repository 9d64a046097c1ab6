#pragma once
// What a drop on the library's side bar or content area does: nothing, a
// copy (books or folders join the target) or a move (a row of the side bar
// goes elsewhere). The rules only: the views describe the drag and the
// target, and carry out what is answered. Pure functions.
#include <QList>
#include <QStringList>

namespace wf::ShelfDropRules {

enum class Operation { None, Copy, Move };

// A row of the side bar that a drop aims at. childIndex -1 is a drop on the
// row itself; 0 and up a drop between its children, before that child.
struct Target {
    bool hasRow = false;      // false: the outline's empty space
    bool isTopGroup = false;
    bool isGroup = false;     // a group of lists
    bool isList = false;
    bool isFinderFolder = false;
    qint64 folderId = 0;
    int topIndex = -1;        // the index of the row's top group
};

// What is dropped: file paths, from the desktop or as items of the library.
struct Files {
    int count = 0;
    bool allDirectories = false;
    bool fromDesktop = false;
};

// Whether every path names a directory: a path that exists and is no
// directory ends the scan (false); paths that do not exist count as
// directories. The desktop's files are judged this way.
bool allPathsAreDirectories(const QStringList& paths);

Operation validateFileDrop(const Target& target, int childIndex, const Files& files);

// A side-bar row being dragged.
struct Row {
    QList<int> indexPath;
    qint64 folderId = 0;
    qint64 parentFolderId = 0;
    bool isList = false;
    bool isGroup = false;
};

// Rows that cannot be dragged: top groups, rows of the third top group and
// the first row of each top group.
bool canDragRow(const QList<int>& indexPath);

// A drop of dragged rows (the first decides) on a target.
Operation validateRowDrop(const Target& target, int childIndex, const QList<Row>& rows);

// The content area of a location: the books folder 4 takes folders only
// (an existing path that is no folder refuses at once); a list other than
// the recent books takes anything; other locations take nothing.
bool contentAreaCanDrop(qint64 shownFolderId, bool shownIsList, const QStringList& paths);

} // namespace wf::ShelfDropRules
