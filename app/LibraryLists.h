#pragma once
// What the menus and the book's list commands ask of the library's reading
// lists and book folders: whether a book is in a list, adding and removing
// books, a fresh list's title, and the book folders the user added to the
// library. The library window keeps the lists and registers these at
// start-up; until it does, the menus that need them (add to a list, the
// book folders) are left out of the menu bar and the toolbar, and the
// commands do nothing.
//
// Interface thread. The folders and items are the library's; nothing here
// owns them.
#include <QList>
#include <QString>

#include <functional>

class Article;
class Folder;

struct LibraryListServices {
    // The book's id is a member of the list folder's id (findBook:inListFolder:).
    std::function<bool(qint64 bookId, qint64 listId)> isBookInList;
    std::function<void(Article* book, Folder* list)> addBookToList;
    std::function<void(Article* book, Folder* list)> removeBookFromList;
    std::function<void(const QList<Article*>& books, Folder* list)> addBooksToList;
    // A title for a new list that no list has yet.
    std::function<QString()> newListTitle;
    // Makes a reading list of that title holding the books.
    std::function<void(const QString& title, const QList<Article*>& books)> addBooksToNewList;
    // The items of the library's folder of book folders (fixed folder 4).
    std::function<QList<Article*>()> bookFolderItems;

    bool hasLists() const { return isBookInList && addBookToList && removeBookFromList; }
};

namespace LibraryLists {
inline LibraryListServices& services()
{
    static LibraryListServices s;
    return s;
}
} // namespace LibraryLists
