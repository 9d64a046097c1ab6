#pragma once
// Services of the library window that the application shell calls at launch.

// Loads once the shared library and side-bar images.
void loadShelfIcons();
// Rebuilds the library's file-name index from every book whose location resolves.
void rebuildLibrarySearchIndex();
