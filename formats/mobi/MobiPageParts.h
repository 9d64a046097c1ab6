#pragma once
// What the merged page of older MOBI books and that of KF8 books share.
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include "formats/mobi/MobiBookHTML.h"

namespace wf::mobipage {

// The forms a page break is written in: self-closed, and (as converters
// write a style's break) opened and closed at once; the closing tag goes.
inline constexpr QLatin1StringView kPageBreakForms[] = {QLatin1StringView("<mbp:pagebreak/>"),
                                                        QLatin1StringView("<mbp:pagebreak />"),
                                                        QLatin1StringView("<mbp:pagebreak>")};
inline constexpr QLatin1StringView kPageBreakEnd("</mbp:pagebreak>");
inline const QString kMobiBodyTag = QStringLiteral("<body id=\"mobibody\">");
// A page that only shows a picture is short, whatever wraps the picture.
inline constexpr qsizetype kMostCoverPageChars = 16384;

// Whether the book names a cover picture.
bool isCover(qint64 coverIndex);
// The cover's picture as a paragraph of its own; empty without a cover.
QString coverImage(qint64 coverIndex, bool lazy);
// The contents HTML made fit for the contents parser.
void cleanContents(QString& toc);
// Embedded resources ("kindle:embed:") made the paths the book serves them
// under; false when the text names none.
bool linkEmbeddedResources(QString& text);
// Whether a page shows nothing but the cover (or a picture sameImage takes
// for it).
bool showsOnlyCover(QStringView page, qint64 coverIndex, const MobiSameImage& sameImage);
// An empty element for each anchor name and id of a page left out, so that
// links to it still lead somewhere.
QString placesIn(QStringView page);

} // namespace wf::mobipage
