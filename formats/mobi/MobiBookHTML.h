#pragma once
// Turns an open MOBI book into the merged book page "mobibook.html", its
// contents HTML and, for KF8 books, its style sheets scoped to their
// sections.
//
// Older books (format 6 and before) are converted from their text: anchors
// are placed where "filepos" links point, the contents come from the
// guide's "toc" reference, "recindex" images become inner image paths.
// Our own reader supplies the text in every compression. KF8 books are
// converted from the markup parts the MOBI library rebuilds, one section per
// part, with their "kindle:pos" links resolved to ids, their embedded images
// and resources (in img tags, style attributes and style flows) made inner
// paths, and their style flows scoped.
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <utility>

#include <mobi.h>

namespace wf {

class MOBIFileInfo;

// ---- numbers in Kindle names ------------------------------------------------------

// "0"-"9" and "A"-"V" (either case) as digits of base 32; 0 for an empty
// text, one longer than 10 characters or one with any other character.
qint64 mobiBase32Value(QStringView text);
// Decimal when every character is a digit, else base 32.
qint64 mobiRecordNumber(QStringView text);

// ---- images ------------------------------------------------------------------------

// The image (from 1) that an inner path "img/<id>[.<extension>]" names, 0
// for none. An id with an extension comes from a KF8 "kindle:embed" link
// and is base 32 ("0010" is image 32); one without is the decimal record
// name of an older book ("00010" is image 10).
qint64 mobiImageNumberForPath(QStringView path);
// The image record such a path names, or a null array; for an embedded
// font record, the font it holds.
QByteArray mobiImageDataForPath(const QString& path, const MOBIFileInfo& info);
// Gives every "recindex" image its inner path ("img/" and the record
// number as written); answers how many.
qsizetype mobiLinkImagesInPlace(QString& html);
QString mobiLinkImageRecords(const QString& html);
// Text size multiplier of an older book by its images and text length.
float mobiTextMultiplier(qsizetype images, qsizetype textLength);

// ---- older books -----------------------------------------------------------------

// The position of the guide's "toc" reference, -1 without one.
qint64 mobiGuideTOCPosition(QStringView text);
// The contents block that starts at start: it ends where a paragraph or
// division closes that it did not open, at the limit (0: the end of the
// text) or after the last tag before it; empty when more than 20 blocks
// come without a link. Answers [start, end).
std::pair<qsizetype, qsizetype> mobiTOCExtent(QStringView text, qsizetype start, qsizetype limit);
// The name of the anchor placed at a byte position: ten digits.
QString mobiAnchorName(qint64 position);
// Whether a link names the book's own cover page of the book it was made
// from (a file named "cover", as a relative path): converters leave that
// page out, as the cover shows from its record, and keep links to it.
bool mobiIsLeftOutCoverLink(const QString& href);

struct MobiPage {
    QString page;        // null when there is none
    QString tocData;     // the contents HTML, null without contents
    QByteArray css;      // collected style sheets (KF8)
    float multiplier = 0.0f;  // 0: none set
};

// Whether images a and b (from 1) are one picture, besides one image being
// itself: converters store a cover twice, as the book's cover and for the
// page that shows it.
using MobiSameImage = std::function<bool(qint64 a, qint64 b)>;

// The page of an older book from its text and the bytes it was decoded from
// (encodingIndex 0 UTF-8, 1 Windows-1252). coverIndex is the cover's image
// number from 0, -1 without a cover. A text without a body still becomes a
// page: markup without a body tag is wrapped in one, plain text is escaped.
// A first page (up to the first page break) that shows nothing but the
// cover image is left out, its anchors and ids kept in the cover block.
MobiPage mobiBookHTMLFromText(QString text, const QByteArray& rawText, uint8_t encodingIndex,
                              qint64 coverIndex, bool lazyImages, const MobiSameImage& sameImage = {});
// Only the contents HTML of an older book (null without contents).
QString mobiTextToHTML(const QString& text, const QByteArray& rawText, uint8_t encodingIndex);

// ---- KF8 books -------------------------------------------------------------------

// The id nearest to a position of a page: the last " id=" before it, unless
// that lies fewer than 20 characters before it or further away than the
// first one after it; null when there is none.
QString mobiNearestIdBefore(QStringView text, qsizetype position);
// The page of a KF8 book from the raw markup the MOBI library rebuilt. Its
// markup is UTF-8; a part whose bytes are damaged is decoded lossily. A
// first part that shows nothing but the cover image (its record, or one of
// the same bytes) is left out, its anchor and ids kept in the cover block.
MobiPage mobiBookHTMLFromRawML(const MOBIRawml& rawml, qint64 coverIndex, const QString& fingerprint,
                               bool lazyImages);

// ---- the whole book --------------------------------------------------------------

// Builds the page of the book of info and leaves its contents HTML, style
// sheets and multiplier in info. Null when no page can be made (the book
// cannot be read, a HUFF/CDIC book lacks its tables, the library cannot
// rebuild a KF8 book or its HUFF/CDIC text does not decode safely).
QString mobiCreateBookHTML(MOBIFileInfo& info, bool lazyImages);

} // namespace wf
