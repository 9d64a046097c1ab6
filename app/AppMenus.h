#pragma once
// The application's shared menus that are built at launch.
class QMenu;

namespace AppMenus {
void buildColorMenu();
void buildNoteColorMenu();
void buildLineMenu();
QMenu* colorMenu();
QMenu* noteColorMenu();
QMenu* lineWidthMenu();
} // namespace AppMenus
