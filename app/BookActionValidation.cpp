/*
 * Answers, for one menu action of an open book, whether it is enabled, ticked, retitled or not
 * offered at all. validateBookAction walks a chain of tests on the action name and returns at the
 * first match, reading the book's state from BookActionState and asking its callbacks where the
 * view must decide. The small helpers build the answer: result 1 or 0 for enabled or disabled,
 * wf::kNotOffered for an item that does not apply, and -1 when no rule matched. Several actions
 * share one name for many items, and there the tag tells which item is meant.
 */
#include "app/BookActionValidation.h"
#include "app/CTextEncodingMenu.h"

#include "app/CPrefDefaults.h"
#include "platform/ActionRouter.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// The argument's type picks the overload: an int is stored as it stands, a bool becomes 1 or 0.
// Special results such as -1 must therefore stay ints, since as a bool -1 would turn into 1.
BookActionAnswer answer(int result)
{
    BookActionAnswer a;
    a.result = result;
    return a;
}

BookActionAnswer answer(bool enabled)
{
    return answer(enabled ? 1 : 0);
}

// The tick is set apart from the enabled state, so a disabled item can still show as ticked.
BookActionAnswer ticked(bool enabled, bool on)
{
    BookActionAnswer a = answer(enabled);
    a.checked = on;
    return a;
}

bool isOneOf(QByteArrayView action, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (action == QByteArrayView(n))
            return true;
    return false;
}

QString trDoc(const char* text)
{
    return QCoreApplication::translate("WrenfieldDoc", text);
}

} // namespace

BookActionAnswer validateBookAction(const BookActionState& s, QByteArrayView action, int tag,
                                    const QString& encodingName, const QString& menuTitle)
{
    // Covers every book that is neither PDF nor comic, CHM books included.
    const bool web = !s.isPdf && !s.isComic;
    const bool chmWithoutNotes = s.isChm && !s.supportsAnnotations;
    // What the view draws decides what is offered; the format rules below
    // then decide what is enabled.
    const auto annotates = [&s](qint64 kind) { return s.viewAnnotates && s.viewAnnotates(kind); };
    bool annotatesAny = false;
    // Runs for every action, before its name is looked at, and may ask the view up to ten times;
    // it stops at the first kind the view accepts.
    for (qint64 kind = 100; kind <= 109 && !annotatesAny; ++kind)
        annotatesAny = annotates(kind);

    // ---- the view's own commands and the document's navigation
    if (action == "goBack")
        return answer(s.canGoBack);
    if (action == "goForward")
        return answer(s.canGoForward);
    if (action == "goHome")
        return answer(s.canGoHome);
    if (isOneOf(action, {"goToPreviousPage", "goToNextPage", "goToLastPage", "zoomIn", "zoomOut", "goToRealNextPage",
                         "goToRealPreviousPage"}))
        return answer(s.viewCommand && s.viewCommand(action) == 1);
    if (action == "goToPreviousBookmark")
        return answer(s.canGoToPreviousBookmark);
    if (action == "goToNextBookmark")
        return answer(s.canGoToNextBookmark);
    if (action == "deleteActiveAnnotation")
        return answer(s.canDeleteActiveAnnotation);
    if (action == "rotateLeft" || action == "rotateRight")
        return answer(s.isPdf);
    if (action == "setActualSize")
        return ticked(true, std::abs(s.scaleFactor - s.actualSizeScale) < 1e-4);
    if (action == "setAutoScaleWin")
        return ticked(s.isPdf || s.isComic, s.autoScales);
    if (action == "goToDocPage")
        return answer(!chmWithoutNotes);

    // ---- notes and bookmarks
    if (isOneOf(action, {"clearAllAnnotations", "exportDocumentNotes", "printNotes"}))
        return answer(s.annotationCount > 0);
    if (action == "exportNotesToFDF")
        return s.notesAsFDF ? answer(s.annotationCount > 0) : answer(wf::kNotOffered);
    if (action == "importNotesFromFDF")
        return s.notesAsFDF ? answer(true) : answer(wf::kNotOffered);
    if (isOneOf(action, {"clearAllBookmarks", "exportBookmarksToPDF"}))
        return answer(s.bookmarkCount > 0);
    if (action == "toggleBookmarkAction" || action == "toggleBookmark") {
        if (s.isComic || chmWithoutNotes || !s.bookmarksAllowed)
            return answer(false);
        BookActionAnswer a = answer(true);
        // One item serves both directions, so its title follows from whether a bookmark can be
        // inserted now. The disabled answer above sets no title.
        a.title = s.canInsertBookmark ? trDoc("Insert Bookmark") : trDoc("Remove Bookmark");
        return a;
    }

    // ---- saving, printing and export
    if (action == "saveDocument")
        return answer(false);
    if (action == "saveDocumentToPDF") {
        // (Topic pages of a CHM book export topic after topic.)
        BookActionAnswer a = answer(s.isPdf || (!s.isComic && (s.supportsAnnotations || s.orgMode)));
        a.title = trDoc("Export PDF...");
        return a;
    }
    if (action == "printBook" || action == "printDocument")
        return answer(!s.isComic);
    if (action == "printBookmarkedPages")
        return answer(!s.isComic && s.bookmarkCount > 0);
    if (action == "reloadTheBook")
        return answer(!s.isPdf && !s.isComic);

    // ---- text of web books
    if (action == "changeTextEncoding") {
        if (!s.isChm)
            return answer(false);
        // Auto Detect (no name) is ticked when the book keeps no encoding.
        const QString chosen = CTextEncodingMenu::chosenEncodingName(s.customEncodingName);
        // Case is ignored, so "utf-8" in the menu matches a stored "UTF-8".
        const bool on = encodingName.compare(chosen, Qt::CaseInsensitive) == 0;
        return ticked(true, on);
    }
    if (action == "toggleCHMTraditionalLayout")
        return ticked(s.isChm && !s.chmTraditionalOnly, s.orgMode);
    if (action == "showFontsPanelForActiveAnnotation")
        return annotatesAny ? answer(s.canOpenFontPanel) : answer(wf::kNotOffered);
    if (action == "showFrontColorPanel")
        return annotatesAny ? answer(s.canOpenColorPanel) : answer(wf::kNotOffered);
    if (action == "setBookPageFontMode") {
        // The font chosen in the font panel is offered once there is one,
        // under its own name; the built-in ones say what shows in their
        // place when they are not installed.
        const int index = tag - 100;
        if (index == kCustomTextFontIndex && s.customFontDesc.isEmpty())
            return answer(wf::kNotOffered);
        BookActionAnswer a = ticked(web && !s.orgMode, index == s.textFontIndex);
        if (index == kCustomTextFontIndex)
            a.title = s.customFontDesc;
        else if (index >= 1 && index < kCustomTextFontIndex && s.fontMenuTitle)
            a.title = s.fontMenuTitle(index);
        return a;
    }
    if (action == "changeTextFont")
        return answer(web && !s.orgMode);

    // ---- layout, tools and sidebar
    if (action == "changeBookLayoutFromMenu")
        return ticked(!s.chmTraditionalOnly, !s.orgMode && tag - 100 == s.displayMode);
    if (action == "changeNotationToolFromMenu") {
        // Here the tag is the annotation kind itself, with no offset of 100 to take off, and it is
        // compared directly with annotationMode below.
        if (!annotates(tag))
            return answer(wf::kNotOffered);
        if (s.isComic)
            return ticked(false, false);
        bool enabled = s.isPdf;
        if (!s.isPdf)
            enabled = tag >= 104 && tag <= 108 && (!s.orgMode || s.supportsAnnotations);
        return ticked(enabled, tag == s.annotationMode);
    }
    if (action == "findNextAction" || action == "findPreviousAction")
        return answer(!s.searchFieldEmpty);
    if (action == "changeSidebarTabGroup") {
        // A missing callback means every group is offered, the reverse of viewAnnotates, where a
        // missing callback means none.
        if (s.sideGroupShown && !s.sideGroupShown(tag - 100))
            return answer(wf::kNotOffered);
        // A comic has pages to picture, and nothing else for the sidebar.
        return ticked(!s.isComic || tag == 104, tag - 100 == s.sidebarGroup);
    }
    if (action == "createAnnotationFromContext")
        return annotates(tag) ? answer(true) : answer(wf::kNotOffered);
    if (isOneOf(action, {"showBookInFinder", "showInFinder", "editMetaInfo", "addBookToReadingList",
                         "addAllBooksToReadingList", "toggleSidebarShowing", "searchInBook", "searchInLibrary"}))
        return answer(true);
    if (action == "copy")
        return answer(s.hasTextSelection);
    if (action == "changeNotationLineThickness")
        return answer(s.noteLineItem && s.noteLineItem());
    if (action == "changeNotationColor")
        return answer(s.noteColorItem && s.noteColorItem());
    if (action == "setBookPageColorMode")
        return ticked(true, tag == s.pageStyle + 100);
    if (action == "toggleFilterWithLink")
        return ticked(true, (s.annotationFilter & 0x100) != 0);
    if (action == "toggleFilterWithShapes")
        return ticked(true, (s.annotationFilter & 0x1) != 0);
    if (action == "toggleFilterWithMarkups")
        return ticked(true, (s.annotationFilter & 0x10) != 0);
    if (action == "toggleFilterWithText")
        return ticked(true, (s.annotationFilter & 0x1000) != 0);
    if (action == "toggleFilterWithNote")
        return ticked(true, (s.annotationFilter & 0x10000) != 0);
    // The menu title is tested only after the named actions, so an action with its own rule above
    // keeps that rule inside the outline menu too.
    if (menuTitle == QLatin1String("outline context menu") || action == "removeNoteFromContext")
        return answer(true);
    // No rule knows this action. The -1 goes through the int overload and so stays distinct from
    // both enabled and disabled.
    return answer(-1);
}
