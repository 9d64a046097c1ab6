#pragma once
// Services of the library window that the application shell and the other
// windows call: the shared images at launch, the library's name index,
// and the hooks through which lower layers reach the library window (the
// library asks its name index to learn new books; a book shown in a tab
// joins the recent books).

// Registers the library window's hooks with the layers below it; once, at
// start-up, before any library or book document opens.
void registerShelfServices();
// Loads once the shared library and side-bar images.
void loadShelfIcons();
// Rebuilds the library's file-name index from every book whose location resolves.
void rebuildLibrarySearchIndex();
