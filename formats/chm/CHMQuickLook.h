#pragma once
// What the library needs of a CHM file without opening it as a book: its
// title, home page and encoding, the labels of its contents, and its cover.
// A lighter twin of chmLoadFileInfo over the same bounded reader, plus the
// cover picking: the home page's pictures, the tallest plausible one wins,
// and the choice is remembered per file as "BookCoverPath".
//
// Any thread (the library loads covers on a worker); each call opens and
// closes its own CHMLib handle. The file is untrusted like every book.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include "formats/chm/CHMObjects.h"
#include "platform/StoredNames.h"

namespace wf {

struct CHMSystemInfo {
    QString homePage;
    QString tocPath;
    // The encoding the strings and pages are read in ("UTF-8" by default).
    QString encoding = QStringLiteral("UTF-8");
    // Its IANA name; "utf-8" when the language id gives none.
    QString encodingName = QStringLiteral("utf-8");
    QString title;
};

// False when the file has no "/#SYSTEM" object (what "/#WINDOWS" gave is
// kept in info then).
bool chmReadSystemInfo(const CHMObjectSource& source, CHMSystemInfo& info);

// An object's text: the encoding first, then UTF-8, Windows-1252, ISO
// Latin-1 and ASCII; null when the object is absent or empty.
QString chmDecodeObjectString(const CHMObjectSource& source, const QString& path, const QString& encoding);

// Up to six image paths of a page that may be its cover, in page order:
// no spacers ("/_.gif"), no "http:" pictures, none shown less than 50
// pixels high.
QStringList chmCoverImageCandidates(const QString& pageText);

// The labels of the book's chapters and every contents target; false when
// the book has no contents file. encoding receives the encoding the
// contents were read in.
bool chmQuickTOCLabels(const CHMObjectSource& source, QStringList& labels, QStringList* targets,
                       QString* encoding);

// The picture of the home page that serves as the book's cover: the home
// page itself when it is a picture, else of its candidates (in order) the
// first that is taller than 50 pixels and than 0.7 of its width, replaced
// by a later one with more data that is taller than wide. Its inner path
// (null without one), its data in data when given.
QString chmChooseCoverPath(const CHMObjectSource& source, const QString& homePage, const QString& encoding,
                           QByteArray* data = nullptr);

// The cover of the CHM file at path, its longer side at most the height of
// maxSize; null without one. A remembered "BookCoverPath" is read directly;
// a home page that is a picture is the cover; otherwise the home page's
// candidates are weighed, and the one chosen is remembered and its picture
// kept in the cover cache.
QImage chmCoverThumbnail(const QString& path, const QSize& maxSize);

} // namespace wf
