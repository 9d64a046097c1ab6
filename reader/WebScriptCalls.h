#pragma once
// The text of every call that native code makes into the page scripts of a
// book, in one place. The scripts run in their own script world; each call
// is a line of script text, so every string argument that comes from a book,
// a search or the user is escaped here and never pasted in raw.
//
// Numbers are written in decimal, flags as true/false, strings inside the
// quotes each call shows.
#include <QList>
#include <QString>

namespace wf::WebScript {

// A JavaScript string literal body: backslash, both quotes, line breaks,
// "<" and the two line separators escaped, so the text can stand inside
// '...' or "..." and can never close the literal or the surrounding script.
QString escaped(const QString& text);

// ---- wrappers ------------------------------------------------------------------------------
// A view's call: a failing call is logged through "console" and answers nothing.
QString wrapViewCall(const QString& call);
// The document's form of the same wrapper (scripts and set-up calls).
QString wrapDocumentCall(const QString& script);

// ---- navigation and layout -----------------------------------------------------------------
QString gotoLocation(const QString& fragment, int section);
QString flipToNextPageSection();
QString flipToPreviousPageSection();
QString canFlipNext();
QString changeBookLayout(qint64 mode, qint64 currentPage);
QString makeTextFontChanged();
QString showPageNumberMark(bool hide);
QString enterFullscreen();
QString exitFullscreen();
// The text size (a factor, 1.0 = the book's own) that the page scripts
// apply as a font scale; set before the scripts start and on every zoom.
QString setTextMultiplier(double factor);

// ---- display settings ---------------------------------------------------------------------------
QString changePageColorMode(int mode);
QString changeTextLineHeight(qint64 tenths);
QString changeTextFontName(const QString& name);
QString changeSubpixelRendering(bool on);
QString setPageMargin(qint64 pixels);

// ---- search hits ------------------------------------------------------------------------------
QString clearHighlighted();
QString selectNextHighlightInPage(const QString& text, const QString& words, qint64 page, bool flag);
QString selectPreviousHighlightInPage(const QString& text, const QString& words, qint64 page, bool flag);
QString gotoBookPageAndHighlight(qint64 page, const QString& text, const QString& words);
QString highlightInLoadedPage(const QString& text, const QString& words, qint64 page, int direction = 1);
// Topic by topic: the next (previous) mark of the topic, never round it;
// answers 1 when there was one, 0 at the topic's end.
QString stepHighlightInTopic(const QString& text, const QString& words, int direction);
// The next (direction 1) or previous (-1) mark across the pages of the book
// (a hit page, or -1 to look for the next page with a word); answers the page shown.
QString stepSearchHighlight(const QString& text, const QString& words, int direction, qint64 hitPage,
                            qint64 fromPage);

// ---- annotations ---------------------------------------------------------------------------------
// kind 210 (highlight with a note) goes out as 106 with the note flag set.
QString addAnnotationWithSelection(qint64 kind, const QString& color);
QString addAnnotationWithSerializedPositions(qint64 type, const QString& position, const QString& color,
                                             const QString& link, bool hasNote);
QString removeAnnotationWithPosition(qint64 type, const QString& position);
QString setActiveAnnotationWithPosition(qint64 type, const QString& position, bool inactive);
QString setAnnotationPopWithPosition(qint64 kind, const QString& position, const QString& color);
QString removeAnnotationPopWithPosition(qint64 kind, const QString& position);
QString setAnnotationColorWithPosition(qint64 type, const QString& position, const QString& color);
QString setAnnotationLinkWithPosition(qint64 type, const QString& position, const QString& link);
QString scrollAnnotationIntoViewWithPosition(qint64 type, const QString& position);
QString flipAnnotationIntoViewWithPosition(qint64 type, const QString& position);
QString currentSelectionPosition();
// Many stored marks in one call: the answer is the list of their texts
// ("" for a position that names no text now), in order.
struct SerializedMark {
    qint64 type = 0;
    QString position;
    QString color;
    QString link;
    bool hasNote = false;
};
QString addAnnotationsWithSerializedPositions(const QList<SerializedMark>& marks);
// The text a drawn mark covers ("" when none is drawn there).
QString markedTextWithPosition(const QString& position);
// {x, y, w, h, vw, vh}: the mark's note mark (else its last run of text)
// in the page's viewport; null when it is not drawn.
QString annotationAnchorRect(const QString& position);
// The mark under the last context-menu click; "" for none.
QString lastContextMarkPosition();
// {in-page position: page} of the marks drawn: the page each begins on in
// the pages as they are cut now.
QString annotationPages();

// ---- the document's set-up calls -----------------------------------------------------------------
struct BookContentSettings {
    bool paginate = false;  // the page is to be laid out now (not taken from the cache)
    qint64 displayMode = 0;
    int colorMode = 0;
    QString fontName;
    qint64 lineHeight = 10;
    bool subpixel = true;
    qint64 pageMargin = 80;
    int systemVersion = 0;
    // The page to show first (the page read last); -1 for the book's start.
    qint64 startPage = -1;
};
QString bookContentInit(const BookContentSettings& s);
QString chmBookInit(bool annotations, qint64 lineHeight, qint64 pageMargin);

// ---- what native code reads from the laid-out page -----------------------------------------------------
// Both answer a piece a call, [first, last, piece] (see
// fetchAnswerInPieces); run numbers the answer the piece belongs to.
// The JSON snapshot that the book base reads page texts and anchors from.
QString bookDOMSnapshotStep(int run);
// The markup of the laid-out page as the page cache keeps it.
QString bookCacheMarkupStep(int run);

} // namespace wf::WebScript
