#pragma once
// Names that are stored data: the keys of per-book preferences, of the tab
// history and of the per-book information, and the URL schemes of books
// and library locations. A typo in one of two copies would lose data
// silently, so each is written here once; each kind has its own type, so a
// key of one store is not taken for a key of another by accident.
#include <QLatin1StringView>
#include <QString>

namespace wf {

// A stored name of one kind. It reads as a QString wherever the stores
// take one.
template <class Kind>
struct StoredName {
    const char* text;
    QString name() const { return QString::fromLatin1(text); }
    operator QString() const { return name(); }
    QLatin1StringView view() const { return QLatin1StringView(text); }
};

// ---- per-book preferences, kept by the book's library item under "book_%ld"
struct BookPreferenceKind;
using BookPreferenceKey = StoredName<BookPreferenceKind>;
namespace BookPreference {
inline constexpr BookPreferenceKey LastPath{"last path"};
inline constexpr BookPreferenceKey DisplayMode{"display mode"};
// 1080 means automatic scaling.
inline constexpr BookPreferenceKey ZoomFactor{"ZoomFactor"};
inline constexpr double kAutoScaleZoomFactor = 1080.0;
// "begin", "over" or "no": how far the book's search index is built.
inline constexpr BookPreferenceKey Indexing{"indexing"};
// "org" or "auto": the layout of a CHM book.
inline constexpr BookPreferenceKey CHMMode{"CHMMode"};
inline constexpr BookPreferenceKey CustomEncodingName{"CustomEncodingName"};
inline constexpr BookPreferenceKey PageMargin{"PageMargin"};
inline constexpr BookPreferenceKey TextLineHeight{"TextLineHeight"};
inline constexpr BookPreferenceKey TextFontName{"TextFontName"};
inline constexpr BookPreferenceKey CustomTextFontName{"CustomTextFontName"};
inline constexpr BookPreferenceKey CustomTextFontDesc{"CustomTextFontDesc"};
// "over": the content scheme serves ".xhtml" files as XHTML.
inline constexpr BookPreferenceKey XHTMLCheck{"XHTMLCheck"};
// "noscale": a fixed-layout book.
inline constexpr BookPreferenceKey ScaleMode{"ScaleMode"};
inline constexpr BookPreferenceKey SidebarWidth{"Sidebar Width"};
inline constexpr BookPreferenceKey SidebarHidden{"Sidebar Hidden"};
// The annotation tools: colours ("#rrggbb"), line widths, dashing, the line
// ending, and the free-text font (PDF books only).
inline constexpr BookPreferenceKey LineNoteColor{"CLineNoteColor"};
inline constexpr BookPreferenceKey LineNoteLineWidth{"CLineNoteLineWidth"};
inline constexpr BookPreferenceKey LineNoteDashPattern{"CLineNoteDashPattern"};
inline constexpr BookPreferenceKey LineNoteLineStyle{"CLineNoteLineStyle"};
inline constexpr BookPreferenceKey SquareNoteColor{"CSquareNoteColor"};
inline constexpr BookPreferenceKey SquareNoteLineWidth{"CSquareNoteLineWidth"};
inline constexpr BookPreferenceKey SquareNoteDashPattern{"CSquareNoteDashPattern"};
inline constexpr BookPreferenceKey CircleNoteColor{"CCircleNoteColor"};
inline constexpr BookPreferenceKey CircleNoteLineWidth{"CCircleNoteLineWidth"};
inline constexpr BookPreferenceKey CircleNoteDashPattern{"CCircleNoteDashPattern"};
inline constexpr BookPreferenceKey HighlightNoteColor{"CHighlightNoteColor"};
inline constexpr BookPreferenceKey StrikeOutNoteColor{"CStrikeOutNoteColor"};
inline constexpr BookPreferenceKey UnderlineNoteColor{"CUnderlineNoteColor"};
inline constexpr BookPreferenceKey FreeTextNoteColor{"CFreeTextNoteColor"};
inline constexpr BookPreferenceKey AnchoredNoteColor{"CAnchoredNoteColor"};
inline constexpr BookPreferenceKey FreeTextNoteFontName{"CFreeTextNoteFontName"};
inline constexpr BookPreferenceKey FreeTextNoteFontSize{"CFreeTextNoteFontSize"};
} // namespace BookPreference

// ---- per-book information, kept in the user defaults under "%@__%@" (name, fingerprint)
struct BookInfoKind;
using BookInfoKey = StoredName<BookInfoKind>;
namespace BookInfo {
// The file name of the book's cached page in the application cache folder.
inline constexpr BookInfoKey BookCacheName{"BookCacheName"};
// The inner path of the picture chosen as a CHM book's cover; kept under
// the book file's path rather than its fingerprint.
inline constexpr BookInfoKey BookCoverPath{"BookCoverPath"};
// The page count of a PDF content: a file changed since is offered the
// notes of the earlier content when it has as many pages.
inline constexpr BookInfoKey PageCount{"PageCount"};
} // namespace BookInfo

// ---- the notes files: the archive's root and the note property dictionary
struct NotePropertyKind;
using NotePropertyKey = StoredName<NotePropertyKind>;
namespace NoteProperty {
// The root of a notes file: {"version": 170, "notes": [dictionaries]}.
inline constexpr NotePropertyKey Version{"version"};
inline constexpr NotePropertyKey Notes{"notes"};
// A file of notes kept aside (a CHM book's other layout) also holds the
// layout's bookmarks: [{"pageIndex", "label"}].
inline constexpr NotePropertyKey Bookmarks{"bookmarks"};
inline constexpr NotePropertyKey Label{"label"};
// One annotation.
inline constexpr NotePropertyKey Type{"type"};
inline constexpr NotePropertyKey Contents{"contents"};
inline constexpr NotePropertyKey Color{"color"};
inline constexpr NotePropertyKey ModificationDate{"modificationDate"};
inline constexpr NotePropertyKey UserName{"userName"};
inline constexpr NotePropertyKey Bounds{"bounds"};
inline constexpr NotePropertyKey PageIndex{"pageIndex"};
inline constexpr NotePropertyKey LineWidth{"lineWidth"};
inline constexpr NotePropertyKey BorderStyle{"borderStyle"};
inline constexpr NotePropertyKey DashPattern{"dashPattern"};
inline constexpr NotePropertyKey InteriorColor{"interiorColor"};
inline constexpr NotePropertyKey StartLineStyle{"startLineStyle"};
inline constexpr NotePropertyKey EndLineStyle{"endLineStyle"};
inline constexpr NotePropertyKey StartPoint{"startPoint"};
inline constexpr NotePropertyKey EndPoint{"endPoint"};
inline constexpr NotePropertyKey PointLists{"pointLists"};
inline constexpr NotePropertyKey Font{"font"};
inline constexpr NotePropertyKey FontColor{"fontColor"};
inline constexpr NotePropertyKey Alignment{"alignment"};
inline constexpr NotePropertyKey IconType{"iconType"};
inline constexpr NotePropertyKey ActionURL{"actionURL"};
inline constexpr NotePropertyKey BorderType{"borderType"};
inline constexpr NotePropertyKey QuadrilateralPoints{"quadrilateralPoints"};
inline constexpr NotePropertyKey Tip{"tip"};
// Read, never written: the attributed text of old notes, and the tip that
// old markups kept in their contents.
inline constexpr NotePropertyKey Text{"text"};
inline constexpr NotePropertyKey OldTip{"oldtip"};
// Read, never written: a link of an FDF file that goes to a page of the PDF
// it was made for, by that page's index (the link keeps its "actionURL").
inline constexpr NotePropertyKey DestinationPageIndex{"destinationPageIndex"};
// Web-book annotations: their kind code.
inline constexpr NotePropertyKey AnnotationType{"annotationType"};
// ... the position string of the marked text, and the link target of a link mark.
inline constexpr NotePropertyKey SelPosition{"selPosition"};
inline constexpr NotePropertyKey Link{"link"};
} // namespace NoteProperty

// ---- the tab history "History.plist"
struct HistoryKind;
using HistoryKey = StoredName<HistoryKind>;
namespace History {
inline constexpr HistoryKey ClosedTabs{"ClosedTabs"};
inline constexpr HistoryKey TempTabs{"TempTabs"};
inline constexpr HistoryKey VisitedTabs{"VisitedTabs"};
inline constexpr HistoryKey Time{"time"};
inline constexpr HistoryKey Tabs{"tabs"};
inline constexpr HistoryKey VisitedItem{"visitedItem"};
inline constexpr HistoryKey BookID{"BookID"};
inline constexpr HistoryKey Url{"url"};
inline constexpr HistoryKey Title{"title"};
// Where a tab closed alone stood in its window's row, from 0: it comes back
// there.
inline constexpr HistoryKey TabIndex{"tabIndex"};
} // namespace History

// ---- URL schemes of books, their content and library locations
struct UrlSchemeKind;
using UrlScheme = StoredName<UrlSchemeKind>;
namespace Scheme {
// Links between books: "wfbook://localhost/%ld?page=%@".
inline constexpr UrlScheme Wfbook{"wfbook"};
// A book's inner files: "opeb://<fingerprint>/<inner path>".
inline constexpr UrlScheme Opeb{"opeb"};
// A CHM book's own links.
inline constexpr UrlScheme Itss{"itss"};
inline constexpr UrlScheme File{"file"};
// Library locations.
inline constexpr UrlScheme List{"list"};
inline constexpr UrlScheme BookmarkList{"bmlist"};
inline constexpr UrlScheme Search{"search"};
inline constexpr UrlScheme Channel{"channel"};
inline constexpr UrlScheme NoteList{"nlist"};
inline constexpr UrlScheme GroupList{"glist"};
inline constexpr UrlScheme Bookmark{"bookmark"};
} // namespace Scheme

} // namespace wf
