#pragma once
// Reads the objects of an FDF file (the PDF companion format that carries
// annotations between PDF programs) with libqpdf: the catalog's /FDF
// dictionary, its /Annots array, the PDF file name it names (/F) and the
// identifiers of that PDF (/ID). The annotation dictionaries come out as
// plain values, for the annotation layer to read as notes.
//
// Values: a dictionary is a QVariantMap keyed by name without its "/", an
// array a QVariantList, a name an FdfName, a string its text (text strings
// in PDFDocEncoding or UTF-16 with its byte-order mark, decoded), an integer
// a qint64, a real a double, a boolean a bool; anything else is null.
//
// Untrusted input: the file may come from anywhere. It is bounded in size,
// indirect objects that lead back into themselves are read once along a
// path, nesting is cut at a fixed depth, and the number of values read is
// bounded; a file past any bound is refused whole, with the reason. Any
// thread: each call has its own qpdf document.
#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace wf {

struct FdfName {
    QString text;
    bool operator==(const FdfName& other) const { return text == other.text; }
};

struct FdfContents {
    bool ok = false;
    // Why the file was refused (when not ok), in words for the user.
    QString reason;
    // The annotation dictionaries of /Annots, in order (elements that are
    // no dictionary are left out).
    QVariantList annotations;
    // The two identifiers of the PDF, as lower-case hexadecimal text; empty
    // when the file names none.
    QStringList fileIDs;
    // The file name of /F; empty when none.
    QString fileName;
};

namespace Fdf {
// Largest file read, and most values taken from one.
inline constexpr qint64 kMaxFileSize = qint64(64) << 20;
inline constexpr qint64 kMaxValues = 4'000'000;
inline constexpr int kMaxDepth = 8;

FdfContents read(const QByteArray& data);
} // namespace Fdf

} // namespace wf

Q_DECLARE_METATYPE(wf::FdfName)
