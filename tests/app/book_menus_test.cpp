// The book's validation table as a pure function, and the small rules of
// printing and export.
#include "app/BookActionValidation.h"
#include "app/WrenfieldDoc.h"
#include "platform/ActionRouter.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// The starting point of the cases: a default-constructed state with only the view's answers filled
// in, which the rows treat as a web book (neither PDF, CHM nor comic). The remaining values come
// from the defaults of BookActionState, so changing a default there can change what the rows that
// use "none" expect.
BookActionState webBook()
{
    BookActionState s;
    // Says 1 for "zoomIn" and 0 for everything else, so the zoomIn and zoomOut rows show the
    // view's own answer passed through. The page turn row sets this function to null and expects
    // 0, not a crash.
    s.viewCommand = [](QByteArrayView action) { return action == "zoomIn" ? 1 : 0; };
    return s;
}

// One row of the table: "state" edits a fresh webBook(), then action, tag and toolTip go into the
// validation and result, checked and title are compared with what comes out. Rows are filled by
// position, so the order of the fields matters: a row that needs a title must write out "checked"
// first, and one that needs a tool tip must write out both, as the encoding rows do with nullptr.
struct Case {
    const char* what;
    std::function<void(BookActionState&)> state;
    const char* action;
    // For fonts, layouts, page styles and sidebar groups the tag is 100 plus the index kept in the
    // state: textFontIndex 3 ticks tag 103, displayMode 2 ticks tag 102. Encodings do not follow
    // this; their rows are matched by the name in the tool tip.
    int tag;
    // Four answers are told apart: 1 is enabled, 0 is disabled, -1 means the action is not one the
    // book decides, and wf::kNotOffered means the item has no place in the menu at all.
    int result;
    // Left out, this still expects something: the answer must carry no tick state. An empty
    // optional is not equal to false, so a row for an item that can be ticked has to say false
    // when it is unticked.
    std::optional<bool> checked = std::nullopt;
    // Null skips the title check, so a row without a title does not notice one that the validation
    // returns.
    const char* title = nullptr;
    const char* toolTip = "";
};

} // namespace

TEST(BookActionValidation, TheTableDecidesByActionThenTag)
{
    const auto none = [](BookActionState&) {};
    // Kinds are numbered like the tags of the items: 106 and 107 lie inside 104 to 108 and are
    // offered, 109 lies just outside and is not.
    const auto drawsNotes = [](BookActionState& s) { s.viewAnnotates = [](qint64 k) { return k >= 104 && k <= 108; }; };
    // With every kind drawn by the view, a refusal can only come from the format: tag 101 gives 0
    // for the web book and 1 once isPdf is set.
    const auto drawsAll = [](BookActionState& s) { s.viewAnnotates = [](qint64) { return true; }; };
    const Case cases[] = {
        {"not the book's", none, "newDocumentInTab", 0, -1},
        {"the view answers its commands", none, "zoomIn", 0, 1},
        {"the view says no", none, "zoomOut", 0, 0},
        {"no view, no page turns", [](BookActionState& s) { s.viewCommand = nullptr; }, "goToNextPage", 0, 0},
        {"history", [](BookActionState& s) { s.canGoBack = true; }, "goBack", 0, 1},
        {"rotation is for PDF books", none, "rotateLeft", 0, 0},
        {"rotation of a PDF book", [](BookActionState& s) { s.isPdf = true; }, "rotateRight", 0, 1},
        {"actual size ticked at 1.0", none, "setActualSize", 0, 1, true},
        {"actual size not at 1.5", [](BookActionState& s) { s.scaleFactor = 1.5; }, "setActualSize", 0, 1, false},
        {"actual size is the book's own",
         [](BookActionState& s) {
             // A float widened to double is not the double 1.2, so both sides are made from the
             // same float here. The row after this one leaves scaleFactor at its default and
             // changes only actualSizeScale, which shows that the tick follows the book's own
             // scale and not a fixed 1.0.
             s.scaleFactor = double(1.2f);
             s.actualSizeScale = double(1.2f);
         },
         "setActualSize", 0, 1, true},
        {"actual size not at 1.0 when the book's own is 1.2",
         [](BookActionState& s) { s.actualSizeScale = 1.2; }, "setActualSize", 0, 1, false},
        {"automatic scale of a web book", none, "setAutoScaleWin", 0, 0, false},
        {"automatic scale of a comic", [](BookActionState& s) { s.isComic = s.autoScales = true; }, "setAutoScaleWin",
         0, 1, true},
        {"go to page of a CHM without notes", [](BookActionState& s) { s.isChm = true; s.supportsAnnotations = false; },
         "goToDocPage", 0, 0},
        {"export of a web book", none, "saveDocumentToPDF", 100, 1, std::nullopt, "Export PDF..."},
        {"export of a comic", [](BookActionState& s) { s.isComic = true; }, "saveDocumentToPDF", 100, 0},
        {"export of topic pages", [](BookActionState& s) { s.isChm = s.orgMode = true; }, "saveDocumentToPDF", 100, 1},
        {"printing in org mode", [](BookActionState& s) { s.isChm = s.orgMode = true; }, "printDocument", 0, 1},
        {"printing a comic", [](BookActionState& s) { s.isComic = true; }, "printBook", 0, 0},
        {"bookmarked pages without bookmarks", none, "printBookmarkedPages", 0, 0},
        {"bookmarked pages", [](BookActionState& s) { s.bookmarkCount = 2; }, "exportBookmarksToPDF", 600, 1},
        {"notes without notes", none, "exportDocumentNotes", 200, 0},
        {"reload of a PDF book", [](BookActionState& s) { s.isPdf = true; }, "reloadTheBook", 0, 0},
        {"saving", none, "saveDocument", 0, 0},
        {"bookmark item when one can be inserted", none, "toggleBookmarkAction", 0, 1, std::nullopt,
         "Insert Bookmark"},
        {"bookmark item on a bookmarked page", [](BookActionState& s) { s.canInsertBookmark = false; },
         "toggleBookmarkAction", 0, 1, std::nullopt, "Remove Bookmark"},
        {"encodings are for CHM books", none, "changeTextEncoding", 3, 0},
        {"the book's encoding is ticked, in any case",
         [](BookActionState& s) { s.isChm = true; s.customEncodingName = "GBK"; }, "changeTextEncoding", 3, 1, true,
         nullptr, "gbk"},
        {"another encoding is not", [](BookActionState& s) { s.isChm = true; s.customEncodingName = "GBK"; },
         "changeTextEncoding", 4, 1, false, nullptr, "Big5"},
        {"automatic detection when no name is kept", [](BookActionState& s) { s.isChm = true; }, "changeTextEncoding",
         0, 1, true},
        {"the book's font ticked", [](BookActionState& s) { s.textFontIndex = 3; }, "setBookPageFontMode", 103, 1,
         true},
        // The font chosen in the font panel has its own item, ticked when
        // the book reads in it; Verdana's item stays Verdana.
        {"the chosen font's item shows the chosen font",
         [](BookActionState& s) { s.customFontDesc = "Inter - Bold"; s.textFontIndex = 9; }, "setBookPageFontMode",
         109, 1, true, "Inter - Bold"},
        {"Verdana is not ticked for the chosen font",
         [](BookActionState& s) { s.customFontDesc = "Inter - Bold"; s.textFontIndex = 9; }, "setBookPageFontMode",
         108, 1, false},
        {"no chosen font, no item", none, "setBookPageFontMode", 109, wf::kNotOffered},
        // A built-in font says what shows in its place.
        {"a missing font names the one shown",
         [](BookActionState& s) {
             s.textFontIndex = 1;
             // Answers for index 1 only, so the title can match only if tag 101 was turned into
             // index 1 before the lookup. Asked with the raw tag, it would return an empty string.
             s.fontMenuTitle = [](int i) { return i == 1 ? QString("Georgia (shown as DejaVu Serif)") : QString(); };
         },
         "setBookPageFontMode", 101, 1, true, "Georgia (shown as DejaVu Serif)"},
        {"fonts of a PDF book", [](BookActionState& s) { s.isPdf = true; }, "setBookPageFontMode", 101, 0, false},
        {"the layout of the view ticked", [](BookActionState& s) { s.displayMode = 2; }, "changeBookLayoutFromMenu",
         102, 1, true},
        {"a CHM book limited to its own layout", [](BookActionState& s) { s.isChm = s.chmTraditionalOnly = true; },
         "changeBookLayoutFromMenu", 101, 0, false},
        // Ticked topic by topic, and then it takes the book back to one page.
        {"the topic layout item of a merged CHM book", [](BookActionState& s) { s.isChm = true; },
         "toggleCHMTraditionalLayout", 0, 1, false},
        {"the topic layout item of a CHM book shown topic by topic",
         [](BookActionState& s) { s.isChm = s.orgMode = true; }, "toggleCHMTraditionalLayout", 0, 1, true},
        {"no way out for a book limited to its topics",
         [](BookActionState& s) { s.isChm = s.orgMode = s.chmTraditionalOnly = true; }, "toggleCHMTraditionalLayout", 0,
         0, true},
        {"page style 2 is tag 102", [](BookActionState& s) { s.pageStyle = 2; }, "setBookPageColorMode", 102, 1,
         true},
        {"another style", [](BookActionState& s) { s.pageStyle = 2; }, "setBookPageColorMode", 100, 1, false},
        // What the view draws is offered; the format then decides.
        {"no tool where the view draws no annotations", none, "changeNotationToolFromMenu", 106, wf::kNotOffered},
        {"no selection item either", none, "createAnnotationFromContext", 106, wf::kNotOffered},
        {"no colour panel either", [](BookActionState& s) { s.canOpenColorPanel = true; }, "showFrontColorPanel", 0,
         wf::kNotOffered},
        {"note tool of a web book whose view draws notes", drawsNotes, "changeNotationToolFromMenu", 106, 1, false},
        {"a kind the view does not draw", drawsNotes, "changeNotationToolFromMenu", 109, wf::kNotOffered},
        {"a selection item of a kind the view draws", drawsNotes, "createAnnotationFromContext", 107, 1},
        {"shapes are for PDF books", drawsAll, "changeNotationToolFromMenu", 101, 0, false},
        {"shapes of a PDF book", [&](BookActionState& s) { drawsAll(s); s.isPdf = true; }, "changeNotationToolFromMenu",
         101, 1, false},
        {"a sidebar group that is not shown", [](BookActionState& s) { s.sideGroupShown = [](int g) { return g != 3; }; },
         "changeSidebarTabGroup", 103, wf::kNotOffered},
        {"find needs words", none, "findNextAction", 0, 0},
        {"the sidebar group ticked", [](BookActionState& s) { s.sidebarGroup = 1; }, "changeSidebarTabGroup", 101,
         1, true},
        {"a comic's page thumbnails", [](BookActionState& s) { s.isComic = true; s.sidebarGroup = 4; },
         "changeSidebarTabGroup", 104, 1, true},
        {"a comic has no contents", [](BookActionState& s) { s.isComic = true; s.sidebarGroup = 4; },
         "changeSidebarTabGroup", 100, 0, false},
        {"copying needs a selection", none, "copy", 0, 0},
        {"the links filter bit", [](BookActionState& s) { s.annotationFilter = 0x100; }, "toggleFilterWithLink", 0,
         1, true},
        {"always offered", none, "editMetaInfo", 0, 1},
    };
    for (const Case& c : cases) {
        // All rows fail at the same lines below, so the trace is what names the row in a failure
        // message.
        SCOPED_TRACE(c.what);
        // Made anew for each row: the edits of one row must not reach the next, and the rows can
        // stand in any order.
        BookActionState s = webBook();
        c.state(s);
        const BookActionAnswer a =
            validateBookAction(s, QByteArrayView(c.action), c.tag, QString::fromLatin1(c.toolTip));
        EXPECT_EQ(a.result, c.result);
        EXPECT_EQ(a.checked, c.checked);
        if (c.title) {
            EXPECT_EQ(a.title, QString::fromLatin1(c.title));
        }
    }
}

// Both items pass tag 10, so only the action can separate them. The two inputs are set opposite to
// each other and then swapped, so a check that read the wrong one would fail.
TEST(BookActionValidation, MoreColorsAndOrangeLightShareTagTenAndAreToldApartByAction)
{
    BookActionState s = webBook();
    // Needed for the colour panel item: where the view draws no annotations it is kNotOffered,
    // whatever canOpenColorPanel says, as the table above shows.
    s.viewAnnotates = [](qint64) { return true; };
    s.canOpenColorPanel = false;
    s.noteColorItem = [] { return true; };
    // "Orange Light" chooses a colour; "More Colors..." opens the panel.
    EXPECT_EQ(validateBookAction(s, "changeNotationColor", 10).result, 1);
    EXPECT_EQ(validateBookAction(s, "showFrontColorPanel", 10).result, 0);
    s.canOpenColorPanel = true;
    s.noteColorItem = [] { return false; };
    EXPECT_EQ(validateBookAction(s, "showFrontColorPanel", 10).result, 1);
    EXPECT_EQ(validateBookAction(s, "changeNotationColor", 10).result, 0);
}

TEST(BookActionValidation, AnyItemOfTheOutlineMenuIsEnabled)
{
    const BookActionState s = webBook();
    // The fifth argument names the menu and is enough to enable an action the validation does not
    // know; the empty braces leave the tool tip empty.
    EXPECT_EQ(validateBookAction(s, "somethingOfTheList", 0, {}, "outline context menu").result, 1);
    // The same unknown action from a different menu falls back to -1, like the first row of the
    // table.
    EXPECT_EQ(validateBookAction(s, "somethingOfTheList", 0, {}, "another menu").result, -1);
}

// The name is the book's title, a suffix chosen by the mode (none for the whole book), a dot and
// the extension.
TEST(Export, TheProposedFileNameSaysWhatIsExported)
{
    const struct {
        qint64 mode;
        const char* extension;
        const char* name;
    } cases[] = {
        {WrenfieldDoc::kExportBook, "pdf", "Summer Tales.pdf"},
        {WrenfieldDoc::kExportSelectedPages, "pdf", "Summer Tales-pages.pdf"},
        {WrenfieldDoc::kExportBookmarkedPages, "pdf", "Summer Tales-bookmarks.pdf"},
        {WrenfieldDoc::kExportNotes, "rtf", "Summer Tales-notes.rtf"},
    };
    // No trace is needed here: a failure prints both names, and each expected name occurs once.
    for (const auto& c : cases)
        EXPECT_EQ(WrenfieldDoc::proposedExportName("Summer Tales", c.mode, c.extension), QString::fromLatin1(c.name));
    // A null title is replaced by "Untitled", so the proposal never starts with the dot.
    EXPECT_EQ(WrenfieldDoc::proposedExportName(QString(), WrenfieldDoc::kExportBook, "pdf"), "Untitled.pdf");
}

TEST(Printing, PreparingTheSelectedPagesOfAWebBookShowsProgressFromTwentyOnePages)
{
    // 20 and 21 pin the limit from both sides: with both flags false, progress appears only above
    // 20 pages.
    EXPECT_FALSE(WrenfieldDoc::showsPreparationProgress(false, false, 20));
    EXPECT_TRUE(WrenfieldDoc::showsPreparationProgress(false, false, 21));
    // With the second flag set the page limit no longer holds, and 3 pages are enough. The first
    // flag, for a PDF book, outweighs it even at 500 pages.
    EXPECT_TRUE(WrenfieldDoc::showsPreparationProgress(false, true, 3));
    // A PDF book prints its own pages: nothing to prepare.
    EXPECT_FALSE(WrenfieldDoc::showsPreparationProgress(true, true, 500));
}
