#pragma once
// How books and folders enter the library and its collections, how
// collections and groups are made, and the notice "ShelfChangedNotification"
// with which a change made in one place reaches every open library window
// (and the views of book windows). Book windows call these too (adding a
// book to a collection from its window): they pass no controller.
//
// The notice's user info keys are fixed, since observers in every part of
// the program read them: "action" always; "list"
// and "eNode" carry folder ids (folders are the library's, found again by
// id); "inserted" is a list of {"book": the Article} and "removed" a list
// of Articles (QObject pointers); "pos" -1 for the end, 0 for the top.
// The side bar itself follows the library's folder tree, which learns of
// every folder added, moved or deleted; the notices tell the content areas
// and the windows what to show and select.
//
// Interface thread only, like the library.
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include "shelf/ShelfItem.h"

class Article;
class Folder;
class HomeShelfViewController;

namespace wf::ShelfNotices {
inline const QString kShelfChanged = QStringLiteral("ShelfChangedNotification");
inline const QString kBookMetaChanged = QStringLiteral("CBookMetaChangedNotification");
inline const QString kBookPathChanged = QStringLiteral("CBookPathChangedNotification");
inline const QString kPathsChanged = QStringLiteral("CPathsChangedNotification");
inline const QString kThumbSizeChanged = QStringLiteral("CShelfThumbSizeChangedNotification");
inline const QString kTitleChanged = QStringLiteral("CShelfTitleChangedNotification");
inline const QString kDisplayTitleChanged = QStringLiteral("CShelfDisplayTitleChangedNotification");

inline const QString kInsertReadingList = QStringLiteral("InsertReadingListAction");
inline const QString kRemoveReadingList = QStringLiteral("RemoveReadingListAction");
inline const QString kRenameReadingList = QStringLiteral("RenameReadingListAction");
inline const QString kInsertItemsToList = QStringLiteral("InsertItemsToListAction");
inline const QString kRemoveItemsFromList = QStringLiteral("RemoveItemsFromListAction");
inline const QString kInsertItemToLibrary = QStringLiteral("InsertItemToLibraryAction");
inline const QString kRemoveItemFromLibrary = QStringLiteral("RemoveItemFromLibraryAction");
inline const QString kMovingFolder = QStringLiteral("MovingFolderAction");

// The books of an "inserted" or "removed" entry of a notice.
QList<Article*> booksOf(const QVariant& list);
} // namespace wf::ShelfNotices

namespace wf::ShelfLibrary {

inline const QString kNewListLocation = QStringLiteral("list://localhost/readinglist");
inline const QString kNewGroupLocation = QStringLiteral("glist://localhost/readinglist");

// "Untitled Collection", "Untitled Group" (localised).
QString getNewListTitle();
QString getNewGroupTitle();

// Makes a list or group {name, location} under the parent (0 means the
// collections group 2), after the sibling (-1: last), holding the books of
// the list copyFrom when above 0. With a controller, the new row is
// selected and, when the side bar shows, opened for renaming. Posts
// "InsertReadingListAction". Null when the library can't make it.
Folder* createListFolder(HomeShelfViewController* controller, const QString& name, const QString& location,
                         qint64 copyFrom, qint64 parentId, qint64 afterSibling);
Folder* createNamedReadingList(const QString& name, HomeShelfViewController* controller, qint64 parentId,
                               qint64 afterSibling);

// Adds the book to the list unless it is there; in the recent books (5) a
// book already there moves to the top. Posts the notices of what changed.
void addBookToListFolder(Article* book, Folder* folder);

// What can be added: file URLs (the desktop, the open panel) or items of
// the content area (the first decides).
struct Additions {
    QList<QUrl> urls;
    ShelfItemList items;
    bool isEmpty() const { return urls.isEmpty() && items.isEmpty(); }
};

// Adds the books or folders to the folder. For the library group 1 the
// folders become watched folders after the row prevFolderId (-1: first
// place after the books folder) and join the books folder 4; for the books
// folder 4, folders go first. Posts "InsertItemsToListAction" for what was
// added and hands new books to the library's name index. Answers the
// books added.
QList<Article*> addItemsToListFolder(const Additions& additions, Folder* folder, qint64 prevFolderId,
                                     HomeShelfViewController* controller);

void removeBookFromListFolder(Article* book, Folder* folder, QObject* sender);
// Takes the items' books out of the list. A record whose file is gone is
// deleted from the library instead only when another record of the same
// book still has its file: a book on a disk that is not mounted keeps its
// one record. Posts "RemoveItemsFromListAction" with the sender.
void removeItemsFromListFolder(const ShelfItemList& items, Folder* folder, QObject* sender);

// The class operations of the library window, for callers without one.
void addFileitemToReadinglist(Article* book, const QString& name);
void addFileitemToList(Article* book, Folder* folder);
void addFileItemsToReadinglist(const ShelfItemList& items, const QString& name);
void addFileItemsToList(const ShelfItemList& items, Folder* folder);
void removeFileItemFromList(Article* book, Folder* folder);

} // namespace wf::ShelfLibrary
