#pragma once
// Which commands a book tab can take now, as one pure function of the
// book's state: the table the book document answers its menu and toolbar
// validation with. The document gathers the state; this decides. Nothing
// here touches a view or a window, so the whole table is checked headless.
//
// Items are told apart by action first and by tag only within an action:
// "More Colors..." and "Orange Light" both carry tag 10 in the note-colour
// menu, and only the action says which is which.
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

struct BookActionState {
    // The reader's kind. A CHM book is a web book that may be shown topic by
    // topic ("org" mode), may keep no annotations, and may be too large for
    // anything but its own layout.
    bool isPdf = false;
    bool isComic = false;
    bool isChm = false;
    bool supportsAnnotations = true;
    bool orgMode = false;
    bool chmTraditionalOnly = false;

    // The reading view's answers for its own commands (app/ViewCommands.h):
    // 1, 0 or -1 for none of the view's. Unset: no view.
    std::function<int(QByteArrayView action)> viewCommand;
    // Whether the view draws annotations of the kind (IRealView::canAnnotate);
    // unset: no kind.
    std::function<bool(qint64 kind)> viewAnnotates;
    bool canGoBack = false;
    bool canGoForward = false;
    bool canGoHome = false;

    double scaleFactor = 1.0;
    double actualSizeScale = 1.0;
    bool autoScales = false;
    qint64 displayMode = 0;
    qint64 annotationMode = 0;
    int sidebarGroup = 0;
    // Whether the sidebar shows the group; unset: every group.
    std::function<bool(int group)> sideGroupShown;

    // The page style ("BookStyle") and the book's reading font.
    int pageStyle = 0;
    // 0 the book's own, 1-8 the built-in fonts, 9 (kCustomTextFontIndex)
    // the font chosen in the font panel, titled with its description.
    int textFontIndex = 0;
    QString customFontDesc;
    // The title of built-in font 1-8 (the family shown in place of a
    // missing one); unset: the items keep their own titles.
    std::function<QString(int index)> fontMenuTitle;
    QString customEncodingName;

    bool searchFieldEmpty = true;
    bool hasTextSelection = false;

    // Annotations and bookmarks of the book (their lists in the sidebar).
    int annotationCount = 0;
    // Bookmarks can be kept for the book (the lists are loaded, the book is
    // in the library, its reader takes annotations).
    bool bookmarksAllowed = true;
    // The view's notes travel as FDF files (PDF books).
    bool notesAsFDF = false;
    int bookmarkCount = 0;
    bool canInsertBookmark = true;
    bool canGoToPreviousBookmark = false;
    bool canGoToNextBookmark = false;
    bool canDeleteActiveAnnotation = false;
    bool canOpenFontPanel = false;
    bool canOpenColorPanel = false;
    // The annotation list's filter bits (0x1 shapes, 0x10 markups, 0x100
    // links, 0x1000 text, 0x10000 notes).
    int annotationFilter = 0;
    // The content controller's answers for the line and colour menus.
    std::function<bool()> noteLineItem;
    std::function<bool()> noteColorItem;
};

struct BookActionAnswer {
    // 1 enabled, 0 disabled, -1 not the book's to decide, kNotOffered
    // (platform/ActionRouter.h): the book in front never takes it.
    int result = -1;
    // Set when the item's check mark follows the state.
    std::optional<bool> checked;
    // Set when the item's title follows the state.
    std::optional<QString> title;
};

// The answer for an item of the action with its tag; encodingName is the
// encoding an encoding item chooses ("" for Auto Detect), the menu title
// tells the outline context menu.
BookActionAnswer validateBookAction(const BookActionState& state, QByteArrayView action, int tag,
                                    const QString& encodingName = {}, const QString& menuTitle = {});
