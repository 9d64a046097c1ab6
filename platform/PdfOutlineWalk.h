#pragma once
// A PDF's outline read within bounds, over libqpdf. poppler reads every
// entry of a level at once, and keeps them as long as the document: an
// outline of a million entries chained into a loop costs it the better part
// of a gigabyte. The walk here looks first, entry by entry, and stops at
// kMostEntries entries in all and kMostLevels levels: a book whose outline
// fits is read by poppler as before; one that does not is given as far as
// the walk went, and said to be cut.
//
// Each level's chain is read as poppler reads it: an entry met again in its
// own chain, or among its ancestors, ends the chain (a loop is no cut).
//
// The file is untrusted; one qpdf cannot read gives read = false, never an
// exception. Any thread; nothing is shared between calls.
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace wf::PdfOutlineWalk {

// The most entries of an outline that are read, and the most levels deep:
// more than the contents of a long reference book, and a few megabytes of
// memory at most. Beyond them the outline is cut.
inline constexpr int kMostEntries = 10000;
inline constexpr int kMostLevels = 64;

struct Entry {
    QString title;
    // The page it leads to (0-based), -1 for none of this document.
    qint64 page = -1;
    // Where on the page, in the page's own space (points, y up), when the
    // destination says: its left and top.
    std::optional<double> left;
    std::optional<double> top;
    // Shown with its entries unfolded.
    bool open = false;
    QList<Entry> children;
};

struct Outline {
    bool read = false;  // false: the file could not be read
    bool cut = false;   // more entries, or more levels, than the bounds
    QList<Entry> entries;
    // False when the file, read without a fault, names no page labels; true
    // when it does or might (not read, or read with repairs, in which poppler
    // may see the file otherwise). poppler reads the document's catalog anew
    // for each page's label it is asked for, even when there are none: a
    // caller that knows there are none numbers the pages itself.
    bool pageLabels = true;
};

// The outline of the PDF at path, opened with password (empty for none).
Outline read(const QString& path, const QByteArray& password);

} // namespace wf::PdfOutlineWalk
