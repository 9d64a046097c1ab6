#pragma once
// The application's shared menus built at launch: the colour menu, the
// note-colour menu and the line menu that the annotation tools show (as
// submenus of an annotation's menu). Their items name no receiver: each
// carries an action ("changeNotationColor", "changeNotationLineThickness",
// "showFrontColorPanel") and a tag, and every item goes through one
// function that hands it to whoever acts for the front book (the
// responder chain of the menus takes this place once it exists).
//
// Tags: colours 1-8, light colours 9-14 (the note-colour menu), "More
// Colors..." 10; line widths 1, 2, 3, 4, 5, 10; line endings 11 none, 12
// arrow, 13 circle; 20 dashed. Interface thread.
#include <QByteArray>

#include <functional>

class QAction;
class QMenu;

namespace AppMenus {
void buildColorMenu();
void buildNoteColorMenu();
void buildLineMenu();
QMenu* colorMenu();
QMenu* noteColorMenu();
QMenu* lineWidthMenu();

// The action an item carries (empty for none).
QByteArray actionOf(const QAction* item);
// Who performs the items now; empty: nobody (the items do nothing).
using ItemHandler = std::function<void(const QByteArray& action, QAction* item)>;
void setItemHandler(ItemHandler handler);
} // namespace AppMenus
