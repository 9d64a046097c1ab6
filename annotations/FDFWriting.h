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
#include "foundation/ByteWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace wf {

class CPDFAnnotation;

namespace FDF {

// An FDF file, or one annotation's body, as it is written (the dates of a
// file have the same zone and often the same day: what is asked of the
// system for them is kept while it is written).
class Output : public ByteWriter {
public:
    explicit Output(qsizetype capacity = 1024);

    // "D:yyyyMMddHHmmss" and the zone of a time (seconds since 1970) at p,
    // which has room for 24 bytes; returns past its end, or null for a time
    // outside years 0 to 9999. The zone's offset is asked of the system once
    // for each quarter hour of the times written, the date once a day.
    char* writeDate(char* p, qint64 secs);

private:
    int localOffsetSeconds(qint64 secs);

    qint64 m_quarter;
    int m_offset = 0;
    qint64 m_day;
    char m_dayText[10] = {};
    bool m_dayInRange = false;
};

// "/name" of a name token (characters outside the regular ones are written
// as #xx).
QByteArray nameToken(const QString& name);
void appendNameToken(Output& out, QStringView name);
// A PDF text string: "(literal)" or "<FEFF...>".
QByteArray textString(const QString& text);
void appendTextString(Output& out, QStringView text);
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
