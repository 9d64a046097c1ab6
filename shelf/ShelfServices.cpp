#include "shelf/ShelfServices.h"

void loadShelfIcons()
{
    // The library window's images arrive with the library window.
}

void rebuildLibrarySearchIndex()
{
    // The library name index arrives with library search.
}
