#pragma once
// The process-wide lists of bookmarks: all of them, and grouped by book.

// At launch, after the library is open: load every stored bookmark.
void loadBookmarkLists();
