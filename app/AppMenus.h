#pragma once
// The application's shared menus built at launch: the colour menu, the
// note-colour menu and the line menu that the annotation tools show (as
// submenus of an annotation's menu). Their items name no receiver: each
// carries an action ("changeNotationColor", "changeNotationLineThickness",
// "showFrontColorPanel") and a tag, and goes through the responder chain
// (platform/ActionRouter.h) to the front book, which validates them too.
//
// Tags: colours 1-8, light colours 9-14 (the note-colour menu), "More
// Colors..." 10; line widths 1, 2, 3, 4, 5, 10; line endings 11 none, 12
// arrow, 13 circle; 20 dashed. Interface thread.
class QAction;
class QMenu;

namespace AppMenus {
void buildColorMenu();
void buildNoteColorMenu();
void buildLineMenu();
QMenu* colorMenu();
QMenu* noteColorMenu();
QMenu* lineWidthMenu();
} // namespace AppMenus
