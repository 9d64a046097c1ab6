#pragma once
// The library's shared images, made once at launch (loadShelfIcons) and
// kept for the run: the side bar's icons of locations, the placeholders a
// book shows until its cover is made, and the small icons of the book
// formats (also used by the menus of recently visited books).
//
// The folder, list, library and search icons are the library's own folder
// icons; the others are drawn here at twice their size in points. Images
// only: any thread may read them once they are made.
#include <QImage>
#include <QString>

namespace wf::ShelfIcons {

// Makes the shared images (once); later calls do nothing. The images of
// the formats are made when first asked for, from the label and colour each
// format registers (formats/BookFormats.h).
void load();

// The placeholder of a book type (192 points), by file extension: the
// format's label on its colour; "" and "dir" the folder. Null for an
// extension of no format.
QImage placeholderForType(const QString& type);
// A small document icon for files of no known type (the grid's fallback).
QImage genericDocumentIcon();

// The 16-point icon of a book format by file extension (any case); null for
// an extension of no format.
QImage formatIcon(const QString& extension);

// The white arrow a group's count badge shows: pointing down while the
// group is open, right while it is shut (8 points square).
QImage disclosureImage(bool expanded);

enum class SideBarIcon { None, List, Bookmark, Note, Search, Folder, Library };
QImage sideBarIcon(SideBarIcon which);

} // namespace wf::ShelfIcons

// The side-bar icon of a location URL, by its beginning: "list://" and
// "http://" a list; "bmlist://" the bookmark icon; "nlist://" the note icon;
// "search://" the search icon; "file://" and "/" a folder; exactly
// "channel://localhost/folder/1" or ".../4" the library; else none.
wf::ShelfIcons::SideBarIcon sideBarIconKindForURLString(const QString& urlString);
QImage sideBarIconForURLString(const QString& urlString);
// The small icon of a book format by path extension (the recently visited
// menu's items).
QImage get_file_icon(const QString& extension);
