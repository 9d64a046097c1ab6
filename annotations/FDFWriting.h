#pragma once
// Notes written as an FDF 1.2 file, the PDF companion format in which PDF
// programs exchange annotations: each annotation writes the body of its
// annotation dictionary (CPDFAnnotation::appendFDFBody, the kinds in
// annotations/CPDFAnnotationFDF.cpp), and notesFDFData wraps the bodies
// into the file, naming the PDF they belong to by its file name and its two
// trailer identifiers, as PDF programs expect to find them.
//
// Text is never lost on the way: a string that PDFDocEncoding holds is
// written as a literal with "(", ")" and the backslash escaped; any other
// (Chinese, Russian, ...) as UTF-16 with its byte-order mark. Pure
// functions; any thread for annotations no view is changing.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace wf {

class CPDFAnnotation;

namespace FDF {

// Appends "/name" (a PDF name; characters outside the regular ones are
// written as #xx).
void appendFDFName(std::string& out, const char* name);
QByteArray nameToken(const QString& name);
void appendNameToken(std::string& out, const QString& name);
// A PDF text string: "(literal)" or "<FEFF...>".
QByteArray textString(const QString& text);
void appendTextString(std::string& out, const QString& text);
// "%f" of the number (six decimals); 0 for a number that is none.
QByteArray number(double value);
// "D:yyyyMMddHHmmss" and the zone as +hh'mm' (or Z00'00' for UTC) in the
// current time zone; empty for an invalid date.
QByteArray fdfDateString(const QDateTime& date);
// Alignment 0 left, 1 right, 2 centre <-> /Q 0 left, 2 right, 1 centre;
// its own inverse, anything else 0.
qint64 fdfQuaddingFromAlignment(qint64 value);
// Border style names of /S, line ending names of /LE and note icon names of
// /Name, both ways (the readers take unknown names as the defaults).
const char* borderStyleName(int style);
int borderStyleFromName(const QString& name);
const char* lineEndingName(int ending);
int lineEndingFromName(const QString& name);
const char* iconName(int icon);
int iconFromName(const QString& name);

// The FDF file of the annotations (in their order), for the PDF file of
// that name; the identifiers are written only when there are exactly two
// (hexadecimal text, anything else in them is left out).
QByteArray notesFDFData(const QList<std::shared_ptr<CPDFAnnotation>>& notes, const QString& fileName,
                        const QStringList& fileIDStrings);

} // namespace FDF
} // namespace wf
