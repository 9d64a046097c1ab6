#include "annotations/BookmarkLists.h"

void loadBookmarkLists()
{
    // Bookmarks arrive with the bookmark store; the lists start empty.
}
