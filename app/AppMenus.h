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
#include <QString>
#include <QtGlobal>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace AppMenus {
void buildColorMenu();
void buildNoteColorMenu();
void buildLineMenu();
QMenu* colorMenu();
QMenu* noteColorMenu();
QMenu* lineWidthMenu();

// What a click on an annotation in a page offers, the same in every
// reading view: the view says what the annotation is and what each item
// does; the colour and line submenus are the shared ones above, acting on
// the view's active annotation through the responder chain.
struct AnnotationMenuItems {
    qint64 kind = 0;           // the annotation's kind code (100 line ... 109 ink)
    bool link = false;         // leads somewhere: edited as a link, never recoloured
    bool freeText = false;
    bool canEditNote = false;
    bool hasNoteText = false;
    bool markup = false;       // highlight, underline, strike-out
    bool markupNote = false;   // a markup that carries a note
    std::function<void()> remove, edit, removeNote, font;
    QString selectedText;      // the view's text selection, if any
};
// A new menu of the parent's: "Remove Annotation"; the editing item ("Edit
// Link...", "Edit Note...", "Add Note..." or "Edit Annotation..."), with
// "Remove Note" for a markup's note; "Annotation Color" (the note-colour
// menu for markups, else the colour menu) but for links; "Line Types" for
// lines, shapes and ink; "Font" for free text; with a text selection,
// "Search in Book" and "Search in Library" for it.
QMenu* annotationMenu(const AnnotationMenuItems& items, QWidget* parent);
} // namespace AppMenus
