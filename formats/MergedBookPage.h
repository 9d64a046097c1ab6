#pragma once
// The one HTML page that a reflowable reader (CHM, EPUB, MOBI, FB2, comics in
// their web layouts) builds from a book's content files, the names in it
// that readers, page scripts and views all rely on, and the HTML and CSS
// rewriting that merges a book's files into it.
//
// Every rewriting function treats its text as hostile: searches are
// case-insensitive, every position is checked before use, and a malformed
// page (a tag without its ">", a quote that never closes, a body end before
// the body) leaves text behind rather than reading past the end.
//
// Paths: a "base directory" B is the directory of the file being merged,
// relative to the book root, as the reader names its inner files
// ("OEBPS/Text/"; a missing final "/" is supplied). An "anchor name" A is
// what anchorNameForPath makes of a file's path; a "directory anchor prefix"
// D is the anchor name of the file's directory.
#include <QString>
#include <QStringList>

#include "foundation/RegexKitLite.h"  // NSRange

namespace wf {

namespace BookPage {

// ---- served names: inner paths a reader answers, relative to the book root ----
inline const QString kChmBookName = QStringLiteral("chmbook.html");
inline const QString kMobiBookName = QStringLiteral("mobibook.html");
inline const QString kFictionBookName = QStringLiteral("fictionbook.html");
inline const QString kComicIndexName = QStringLiteral("index.html");
inline const QString kComicSpreadIndexName = QStringLiteral("index2.html");
inline const QString kComicImagePrefix = QStringLiteral("_wf_cbz_img_");
inline const QString kLoadingImageName = QStringLiteral("_wf_res_loading.png");
inline const QString kBookmarkImageName = QStringLiteral("_wf_res_bookmark.png");
inline const QString kEmptyBookmarkImageName = QStringLiteral("_wf_res_bm_empty.png");
inline const QString kAllStylesPrefix = QStringLiteral("_wf_allstyles");

// "epubbook.<extension>"
QString epubBookName(const QString& extension);
// "_wf_cbz_img_<n>": comic page n (from 0).
QString comicImageName(qint64 page);
// "img/<n, five digits>": MOBI image record n.
QString mobiImageName(int record);
// The merged style sheet: "_wf_allstyles_<suffix>.css" (the suffix is the
// book's fingerprint), or "_wf_allstyles.css" without a suffix.
QString allStylesName(const QString& suffix);

// ---- ids and classes the readers write ----------------------------------------------
inline const QString kChmBodyId = QStringLiteral("chmbody");
inline const QString kEpubBodyId = QStringLiteral("epubbody");
inline const QString kMobiBodyId = QStringLiteral("mobibody");
inline const QString kFb2BodyId = QStringLiteral("fb2body");
inline const QString kComicSpreadBodyId = QStringLiteral("comicbody2");
inline const QString kBookCoverId = QStringLiteral("wf_bookcover");  // every book's home anchor
inline const QString kHomeAnchor = QStringLiteral("#wf_bookcover");
inline const QString kCoverAnchorName = QStringLiteral("cover");
inline const QString kBookCoverImageId = QStringLiteral("bookcoverimg");
inline const QString kBookBodyOrgId = QStringLiteral("bookbody_org");
inline const QString kSectionIdPrefix = QStringLiteral("wf_fs_");
inline const QString kFileSectionClass = QStringLiteral("wf_filesection");
inline const QString kViewportClass = QStringLiteral("wf_viewport");
inline const QString kPageBreakClass = QStringLiteral("page-break-after-always");
inline const QString kNoteSectionClass = QStringLiteral("wf_notesection");
inline const QString kFb2SubsectionClass = QStringLiteral("wf_fb2_subsect");
inline const QString kStanzaClass = QStringLiteral("wf_stanza");
inline const QString kLineBreakClass = QStringLiteral("brspan");
inline const QString kComicImageClass = QStringLiteral("comic_img");
inline const QString kComicSpreadImageClass = QStringLiteral("comic_img2");
inline const QString kComicSectionClass = QStringLiteral("comic_section");

// "wf_fs_<n>" (CHM puts a directory where n stands).
QString sectionId(int index);
QString sectionId(const QString& key);
// "wf_<key>": the class a section gets per linked style sheet.
QString styleSheetClass(const QString& key);
// "wf_flow_<n>-css": the class of a MOBI section per style flow.
QString mobiFlowClass(int flow);

// ---- ids and classes the page scripts create while laying the page out ---------
inline const QString kBookPageClass = QStringLiteral("wf_bookpage");
inline const QString kFlipPageClass = QStringLiteral("wf_bpflip");
inline const QString kBookPageIdPrefix = QStringLiteral("wf_bp_");
inline const QString kBookBodyId = QStringLiteral("wf_bookbody");
inline const QString kFlipBoxPageId = QStringLiteral("wf_flipboxpage");
inline const QString kPageMarkClass = QStringLiteral("wf_pagemark");
inline const QString kPageAnchorPrefix = QStringLiteral("#_wf_page-");

// "wf_bp_<n>": laid-out page n (from 1; the cover block is page 0).
QString bookPageId(qint64 page);
// "#_wf_page-<n>"
QString pageAnchor(qint64 page);

// ---- markup templates -------------------------------------------------------------
// The cover block up to the cover image.
inline const QString kCoverBlockStart =
    QStringLiteral("<div id=\"wf_bookcover\" align=\"center\"><a name=\"cover\">&#160;</a>");
inline const QString kBodyOrgStart = QStringLiteral("<div id=\"bookbody_org\">");
inline const QString kSectionSeparator = QStringLiteral("<div class=\"page-break-after-always\"></div>");
inline const QString kPageEnd = QStringLiteral("</div></body></html>");
inline const QString kEmptyHead = QStringLiteral("<html><head></head>");

// <a name="A">&#160;</a>, standing before a file's section.
QString sectionAnchor(const QString& anchorName);
// The source attributes of an image: src="path", or for a deferred image the
// placeholder as source and the real path in "data-src". The path is
// escaped for the attribute.
QString imageSourceAttributes(const QString& path, bool lazy);
// Where the text of a book whose file is damaged or cut short breaks off:
// a paragraph that tells the reader so ("wf_damage_notice"), and its
// sentence alone, for a book of plain text.
QString stopsHereNotice();
QString stopsHereSentence();
// Comic layouts: one block per page, and the pages of a two-page spread.
QString comicPageBlock(qint64 page);
QString comicSpreadSectionStart(qint64 section);
QString comicSpreadPageBlock(qint64 page, bool right);

// The anchor name of a merged file: its path with every "/" removed,
// percent-escaped as UTF-8 unless it already is. It holds letters, digits,
// "-._~" and "%" only, so it is safe in attributes and templates.
QString anchorNameForPath(const QString& path);

} // namespace BookPage

namespace MergedBookPage {

// Text to put literally into a replacement template: backslashes and "$" escaped.
QString templateLiteral(const QString& s);
// Whether the text begins with a URL scheme and its ":" (an ASCII letter,
// then ASCII letters, digits, "+", "-" or "."): such a reference leaves the
// book, and a drive letter ("C:") counts as one too.
bool startsWithScheme(QStringView v);

// From "<html" to its ">" inclusive; {0, 0} when there is no such tag.
NSRange htmlOpenTagRange(const QString& string);
// That tag, or a null string.
QString htmlOpenTag(const QString& string);
// "<head>" through "</head>" inclusive, or null when either is missing.
QString htmlHeadContent(const QString& string);

// The style text with every rule scoped under the prefix (as
// "div#wf_fs_3 " or "div.wf_key "): each selector of a rule, after every
// top-level comma too, gets the prefix; rules inside conditional group
// blocks (@media, @supports, @container, @layer) are scoped as well; other
// block at-rules (@font-face, @page, @keyframes...) are copied unchanged;
// statement at-rules (@charset, @import, @namespace) end at their ";".
// Comments go. Blocks left open are closed, so that the sheet of the next
// file is never swallowed into them, and a stray "}" is dropped.
QString scopedStyleSheet(const QString& styleText, const QString& prefix);
// The hrefs of the page's style-sheet links (rel="stylesheet" or
// type="text/css"), in document order, empty ones left out.
QStringList styleSheetLinks(const QString& page);
// The attribute text of the "<body" tag up to its ">", its id attribute
// removed; "" without a body tag or without a ">" after it.
QString bodyTagAttributes(const QString& page);
// Takes the class attribute out of the attribute text and answers its value
// ("" when there is none).
QString takeClassAttribute(QString& attributes);
// The page without what lies outside its body: from after the body tag (or,
// without one, after "</head>", or after the last meta, title or style of a
// head-less file) to the last "</body>" (or "</html>") that follows.
void stripToBodyContent(QString& page);

// Rewrites the reference of every tag ("a", "link" or "img") so that it
// works in the merged page: links and images against the base directory,
// links between files into anchors of the merged page, names prefixed with
// the file's anchor name. Nothing is done for "link" and "img" when the base
// directory is shorter than 2 characters.
void rewriteTagReferences(QString& page, const QString& tag, const QString& baseDirectory,
                          const QString& anchorName, const QString& directoryAnchorPrefix);
// The charset of every meta tag becomes UTF-8.
void forceUTF8Charset(QString& page);
// "<title .../>" and "<script .../>" get their closing tags.
void expandSelfClosingTags(QString& page);
// Removes the page's own style elements and style-sheet links and, when it
// has a "</head>", links the merged style sheet (allStylesName(suffix)) and
// then the style text, if any, before it.
void replaceStyleSheets(QString& page, const QString& styleText, const QString& suffix);
// The text of the first "text/css" style element; null when there is none
// (or it never closes, or the page is empty).
QString inlineStyleText(const QString& page);
// 0 without a self-closed viewport meta; else its height, 980 when it
// gives none.
int viewportHeight(const QString& page);

// Prepares one content file for its section: body content only, links made
// anchors of the merged page, ids prefixed with A, images against B, empty
// divs closed.
void mergeContentFile(QString& page, const QString& anchorName, const QString& baseDirectory,
                      const QString& directoryAnchorPrefix);
// Prepares an image-only cover page: body content only, no stretched aspect,
// an SVG-wrapped image made a plain image, images against B.
void mergeCoverFile(QString& page, const QString& baseDirectory);

// The head of a content file: its text before the first "<body", with its
// style-sheet links rewritten against the base directory; null when the file
// has no "<body".
QString fileHead(const QString& page, const QString& baseDirectory);
// Finishes the head of an EPUB or MOBI page: the first file's opening html
// tag replaces the head's own when it is more than 10 characters longer (so
// its name-space declarations survive), self-closing title and script tags
// are expanded, and the page's own styles give way to the merged style sheet
// named after the fingerprint. A null head stands for kEmptyHead.
QString finishBookHead(const QString& head, const QString& firstFileHead, const QString& styleText,
                       const QString& fingerprint);

} // namespace MergedBookPage

} // namespace wf
