// The bytes of a notes export: the FDF file and the RTF text of a few
// hundred notes of every kind (text in several scripts, characters that
// need escaping, numbers of every size, dashes, fonts, links, dates) are
// exactly what this program has always written. Other programs read these
// files; how they are put together may change, what they say may not.
// (Offscreen: free text takes its font from the platform's font database.)
#include "annotations/CPDFAnnotation.h"
#include "annotations/FDFWriting.h"
#include "annotations/NotesText.h"
#include "annotations/ZOduAnnotation.h"
#include "foundation/GeometryStrings.h"
#include "platform/StoredNames.h"

#include <QColor>
#include <QCryptographicHash>
#include <QFont>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace wf;

namespace {

// Every kind, in turn, with what each can carry.
QList<std::shared_ptr<CPDFAnnotation>> variedNotesForBytes()
{
    // The order matters: a note's kind follows from its index, so moving or adding an entry
    // changes the digests below.
    static const char* const kinds[] = {"Line", "Square", "Circle", "FreeText", "Text", "Highlight",
                                        "StrikeOut", "Underline", "Ink", "Link"};
    // The escaped bytes of the last text are the UTF-8 form of a character above U+FFFF, which
    // QString holds as a surrogate pair.
    static const char* const texts[] = {
        "plain words", "(balanced) and (un", "back\\slash and \"quotes\"", "Ещё раз прочитать",
        "中文的笔记", "tab\there\nand a second line\r\nthird", "{braces} in } text {", "Ünïcödé Latin-1 ©",
        "", "emoji \xF0\x9F\x93\x96 outside the plane"};
    QList<std::shared_ptr<CPDFAnnotation>> out;
    // The kind changes with each note and the text with every tenth, so 100 notes pair each kind
    // with each text, and 300 do so three times.
    for (int i = 0; i < 300; ++i) {
        const char* kind = kinds[i % 10];
        const QString text = QString::fromUtf8(texts[(i / 10) % 10]);
        // Most values carry more decimals than the six that are written: note 1 gets 50 + 37 +
        // 0.1234567 = 87.1234567.
        const double x = (i % 7 == 3) ? -12.345678 : 50 + (i * 37) % 400 + (i % 4) * 0.1234567;
        // The 1e13 has to come out as the 1000000.000000 looked for below, which shows that the
        // limit was applied.
        const double y = (i % 13 == 5) ? 1e13 : 60 + (i * 53) % 600;  // (a page is at most 1e6 high)
        QVariantMap p{{NoteProperty::Type, QString::fromLatin1(kind)},
                      {NoteProperty::Bounds, NSStringFromRect(QRectF(x, y, 180.5, 24.25))},
                      {NoteProperty::PageIndex, quint32(i / 3)},
                      {NoteProperty::Color, i % 11 == 0 ? QColor(0, 0, 0, 0) : QColor(250, 200 - i % 50, 10 + i % 200)},
                      {NoteProperty::LineWidth, (i % 5) * 0.75}};
        // 86413 seconds are a day and 13 seconds, so both date and time of day move from note to
        // note. Each ninth note has no date.
        if (i % 9 != 4)
            p.insert(NoteProperty::ModificationDate, QDateTime::fromSecsSinceEpoch(1700000000 + 86413LL * i, Qt::UTC));
        if (i % 6 != 2)
            p.insert(NoteProperty::UserName, i % 2 ? QStringLiteral("A. Reader") : QString::fromUtf8("Анна (reader)"));
        // These indexes are all odd, so dashes reach only Square, FreeText, Highlight, Underline
        // and Link notes.
        if (i % 8 == 1) {
            p.insert(NoteProperty::BorderStyle, 1);
            p.insert(NoteProperty::DashPattern, QVariantList{7.5, 5.0, 0.25});
        }
        const QString k = QLatin1String(kind);
        if (k == "Highlight" || k == "StrikeOut" || k == "Underline") {
            p.insert(NoteProperty::Tip, text + QStringLiteral(" marked %1").arg(i));
            // Eight points make two quadrilaterals, as for a mark over two lines of text, the
            // second one narrower.
            p.insert(NoteProperty::QuadrilateralPoints, QVariantList{"{0, 24}", "{180, 24}", "{0, 12}", "{180.5, 12}",
                                                                      "{0, 12}", "{120, 12}", "{0, 0}", "{120, 0}"});
            if (i % 3 == 0)
                p.insert(NoteProperty::Contents, text);
        } else if (k == "FreeText") {
            // Space, parentheses and # can't stand bare in a PDF name: the odd family becomes
            // Sans#20#28Odd#29#20#231, where the last 1 is the digit of the name itself.
            QFont font(i % 20 == 3 ? QStringLiteral("Sans (Odd) #1") : QStringLiteral("Some Family"));
            font.setPointSizeF(9 + i % 7);
            p.insert(NoteProperty::Font, font);
            p.insert(NoteProperty::FontColor, QColor(i % 256, 20, 200));
            p.insert(NoteProperty::Alignment, i % 3);
            p.insert(NoteProperty::Contents, text);
        } else if (k == "Text") {
            p.insert(NoteProperty::Contents, text);
            p.insert(NoteProperty::IconType, i % 7);
        } else if (k == "Ink") {
            QVariantList stroke;
            for (int s = 0; s < 12; ++s)
                stroke.append(NSStringFromPoint(QPointF(3.5 * s, s % 2 ? 4.125 : 0)));
            // Two strokes of unequal length, 12 points and 2, each a list of its own inside the
            // outer one.
            p.insert(NoteProperty::PointLists, QVariantList{QVariant(stroke), QVariantList{"{1, 2}", "{5, 6}"}});
        } else if (k == "Line") {
            p.insert(NoteProperty::StartPoint, "{0, 0}");
            p.insert(NoteProperty::EndPoint, "{180, 24.5}");
            // Line notes have indexes that are multiples of 10, so the start and end styles come
            // only as the pairs 0 and 2, 4 and 0, 2 and 4.
            p.insert(NoteProperty::StartLineStyle, i % 6);
            p.insert(NoteProperty::EndLineStyle, (i + 2) % 6);
            p.insert(NoteProperty::InteriorColor, QColor(0, 128, 255));
            p.insert(NoteProperty::Contents, text);
        } else if (k == "Link") {
            // Note 9 shows both escapes at work: the space and the Cyrillic letters are
            // percent-encoded as UTF-8, while the parentheses get the backslash of a PDF string.
            p.insert(NoteProperty::ActionURL, QString::fromUtf8("https://example.org/page (%1)/страница").arg(i));
        } else {
            // Squares and circles both come here, but circles have even indexes, so only every
            // other square gets an interior colour.
            if (i % 4 == 1)
                p.insert(NoteProperty::InteriorColor, QColor(10, 200, 30));
            p.insert(NoteProperty::Contents, text);
        }
        // A note that could not be made is left out, which the count of 300 in the test then
        // reveals.
        if (auto a = CPDFAnnotation::createAnnotationWithProperties(p))
            out.append(std::move(a));
    }
    return out;
}

std::string sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

class NotesExportBytes : public ::testing::Test {
protected:
    // Dates are written in the local zone: a fixed one.
    void SetUp() override
    {
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing; TearDown relies on that difference.
        oldTz = qgetenv("TZ");
        // POSIX zones count westward, so -5:30 means east of UTC and dates end in +05'30'. The
        // half hour brings the minutes of the offset into the check.
        qputenv("TZ", "IST-5:30");
        // Makes the C library take up the changed variable.
        tzset();
    }
    void TearDown() override
    {
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        // Without this, later tests in the same process could go on with the fixed zone.
        tzset();
    }
    QByteArray oldTz;
};

TEST_F(NotesExportBytes, FDFAndRTFAreWhatTheyAlwaysWere)
{
    const QList<std::shared_ptr<CPDFAnnotation>> notes = variedNotesForBytes();
    ASSERT_EQ(notes.size(), 300);
    // The file name needs escaping as well, and the second identifier ends in zz, which are no hex
    // digits.
    const QByteArray fdf = FDF::notesFDFData(notes, QString::fromUtf8("Книга (2) \\ notes.pdf"),
                                             {"0123456789abcdef0123456789abcdef", "FEDCBA9876543210FEDCBA98765432zz"});
    // The cases are in there.
    for (const char* part : {"<FEFF", "(\\(balanced\\) and \\(un)", "back\\\\slash", "\\t", "-12.345678 ",
                             "1000000.000000", "+05'30'", "/D[7.500000 5.000000 0.250000]", "/InkList[[",
                             "/URI/URI(https://example.org/page%20\\(9\\)/%D1%81", "/DA(/Sans#20#28Odd#29#20#231 ", "/Q 2",
                             "/LE[/Circle/OpenArrow]", "/Name/Insert", "/ID[<0123456789abcdef0123456789abcdef>"})
        EXPECT_TRUE(fdf.contains(part)) << part;
    // The size is compared apart from the digest: an equal size with another digest points to
    // changed characters, not to added or lost ones.
    EXPECT_EQ(fdf.size(), 119354);
    EXPECT_EQ(sha256(fdf), "929f7b0c464d1fe6104b326769e0d229ee615241d3d920197b7540541c87e811");
    // Each note alone, as a copy to another program writes it.
    QByteArray bodies;
    // The digest covers the notes in list order, each closed by a newline.
    for (const auto& a : notes)
        bodies += a->fdfString() + '\n';
    EXPECT_EQ(sha256(bodies), "06279d1374849dd833e6cdcb66dce35ffb921cbafc65b452c0a2cb800a45873b");

    // A list of derived pointers does not convert to one of base pointers, so it is built anew
    // through the iterators; the notes themselves are shared, not copied.
    const QByteArray rtf = NotesText::rtfForNotes(QList<std::shared_ptr<ZOduAnnotation>>(notes.cbegin(), notes.cend()));
    // 1045 is the Cyrillic letter that opens the fourth text, and \'3f is the question mark shown
    // by readers that know no Unicode.
    for (const char* part : {"\\u1045\\'3f", "\\strike", "\\highlight", "\\ulc", "\\{braces\\}", "\\tab ",
                             "\\par\n"})
        EXPECT_TRUE(rtf.contains(part)) << part;
    EXPECT_EQ(rtf.size(), 15589);
    EXPECT_EQ(sha256(rtf), "baac986eb3b11a2d53238c2b76b6f461bc54f6e7b77101b02fdf04ddeefbd211");
}

} // namespace
