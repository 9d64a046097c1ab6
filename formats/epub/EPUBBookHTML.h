#pragma once
// The merged book page of an EPUB: the cover block, then every readable file
// of the linear spine as one section, with the files' style sheets merged
// and scoped to the sections that link them.
#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

#include "formats/BookFormats.h"
#include "formats/epub/EPUBFileInfo.h"

namespace wf {

// Past this many characters of merged text the remaining spine files are
// left out: a book that inflates beyond it is hostile, not long.
inline constexpr qsizetype kMaxEpubPageChars = qsizetype(256) << 20;
// A content file (the cover page included) larger than this is left out as
// if it could not be read; so is a style sheet larger than its own cap.
inline constexpr qint64 kMaxEpubContentFileSize = qint64(32) << 20;
inline constexpr qint64 kMaxEpubStyleSheetSize = qint64(8) << 20;
// All style text of the book together: the merged sheets with what they
// import, and the fixed pages' own styles. A sheet that would not fit in
// what is left is left out; the sheets before it stay.
inline constexpr qsizetype kMaxEpubStyleChars = qsizetype(16) << 20;

// What an EPUB may hold to be shown at all. The merged page of all its
// chapters goes to the web engine whole, and the engine's processes take many
// times its size (ten chapters of 31 MB took 5 GB and still grew). A book
// past these bounds is refused with a reason that says which, before a byte
// of it is inflated. A long book of several hundred chapters and tens of
// megabytes of text stays well within them.
struct EpubSizeBounds {
    // Every linear spine file together, as the archive declares them.
    qint64 bookBytes = BookFormats::kMaxBookTextBytes;
    // One spine file: the cap the merge keeps to.
    qint64 chapterBytes = kMaxEpubContentFileSize;
    // A spine file, or the spine together, past its bound and inflating to
    // more than this many times what it takes in the archive is no text but
    // a zip bomb (text deflates to a fifth or a tenth).
    qint64 bombRatio = 100;
};
// The bounds in force.
EpubSizeBounds epubSizeBounds();
// Tests: small bounds, so that small books show the refusals; nothing puts
// back the real ones.
void setEpubSizeBoundsForTesting(std::optional<EpubSizeBounds> bounds);
// Null when the book's linear spine keeps within the bounds, else the
// reason it is refused (BookFormats' size reasons). Reads the archive's
// directory only.
QString epubSizeRefusal(const wfepub::Epub* epub, const EpubSizeBounds& bounds);

// Builds the page, as UTF-8 (as it is served: a page of many megabytes is
// not kept as UTF-16 text beside it); null when not one spine file could be
// merged. chars (when given) gets its length as text, in UTF-16 units, which
// its bounds count. Fills info.bookhtml, info.cssCache and info.bViewport.
// With lazyImages the cover image is deferred behind the loading image.
QByteArray epubCreateBookHTML(EPUBFileInfo& info, bool lazyImages, qsizetype* chars = nullptr);

// The text of the style sheet at path (a container path), with the sheets it
// imports put in place of its @import rules and every url() made a path from
// the book root, so that the sheet works wherever it is served from. Null
// when the sheet cannot be read. The text never grows past maxChars: a sheet
// or an import that would take it past is left out.
QString epubLoadStyleSheet(const wfepub::Epub* epub, const QString& path,
                           qsizetype maxChars = kMaxEpubStyleChars);

// url() references of style text, made paths from the book root by the
// folder of the document at basePath. References with a scheme (data:,
// http:) and fragment-only ones stay as they are.
QString epubRebaseStyleURLs(const QString& styleText, const QString& basePath);

} // namespace wf
