// Notes as FDF files: every kind written and read back gives the same note
// dictionary (text in any script, parentheses and backslashes included);
// the file names its PDF and that PDF's identifiers; dates carry their
// zone; files from elsewhere are read by their PDF entries; hostile and
// damaged files give nothing, and say why. (Offscreen: free text reads
// its font from the platform's font database.)
#include "annotations/CFDFParser.h"
#include "annotations/CPDFAnnotation.h"
#include "annotations/CPDFAnnotationLink.h"
#include "annotations/FDFWriting.h"
#include "foundation/GeometryStrings.h"
#include "platform/FdfReader.h"
#include "platform/StoredNames.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

using namespace wf;

namespace {

// A whole second in UTC, because PDF dates carry no fractions. The hour is chosen well inside the
// day: in the zones tried below it is 09:30 or 20:00, still 9 March.
const QDateTime kWhen = QDateTime(QDate(2024, 3, 9), QTime(14, 30, 5), Qt::UTC);

// The properties shared by the kinds under test. The user name mixes two scripts with parentheses
// and a backslash, the characters a PDF literal string has to escape, so each row tests text
// encoding even when it has no contents.
QVariantMap base(const char* type, QRectF bounds, qint64 page)
{
    return {{NoteProperty::Type, QString::fromLatin1(type)},
            {NoteProperty::Bounds, NSStringFromRect(bounds)},
            {NoteProperty::PageIndex, quint32(page)},
            {NoteProperty::Color, QColor(200, 40, 10)},
            {NoteProperty::ModificationDate, kWhen},
            {NoteProperty::UserName, QString::fromUtf8("Анна (reader) \\ 读者")},
            {NoteProperty::LineWidth, 2.5},
            {NoteProperty::BorderStyle, 1},
            {NoteProperty::DashPattern, QVariantList{7.5, 5.0}}};
}

// Works on its own copy, and a later value replaces the one from base: the free text row turns the
// line width 2.5 into 0 this way.
QVariantMap with(QVariantMap map, std::initializer_list<std::pair<NotePropertyKey, QVariant>> more)
{
    for (const auto& [k, v] : more)
        map.insert(k, v);
    return map;
}

// Values that mean the same: numbers within what six decimals keep,
// colours to the 8 bits a user sees, dates to the second, point strings
// by their points.
bool same(const QVariant& a, const QVariant& b)
{
    // The type of the first value picks the comparison. Callers pass the expected value first, so
    // it is the original note that decides how its counterpart is read.
    const int ta = a.metaType().id();
    if (ta == QMetaType::QColor && b.metaType().id() == QMetaType::QColor)
        return a.value<QColor>().name(QColor::HexArgb) == b.value<QColor>().name(QColor::HexArgb);
    if (ta == QMetaType::QDateTime)
        return a.toDateTime().toSecsSinceEpoch() == b.toDateTime().toSecsSinceEpoch();
    // Only family and size count, since those are what the written font entries carry; comparing
    // whole QFont objects would also compare attributes that the file does not hold.
    if (ta == QMetaType::QFont)
        return a.value<QFont>().family() == b.value<QFont>().family() &&
               std::abs(a.value<QFont>().pointSizeF() - b.value<QFont>().pointSizeF()) < 1e-3;
    // Recurses per element, which also covers ink strokes, where each element is itself a list of
    // point strings.
    if (ta == QMetaType::QVariantList) {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!same(la[i], lb[i]))
                return false;
        return true;
    }
    // Text that starts with a brace is taken as geometry and compared by its numbers, so a
    // coordinate may be spelled 72 or 72.000000.
    if (ta == QMetaType::QString && a.toString().startsWith('{')) {
        const QRectF ra = NSRectFromString(a.toString()), rb = NSRectFromString(b.toString());
        return std::abs(ra.x() - rb.x()) < 1e-4 && std::abs(ra.y() - rb.y()) < 1e-4 &&
               std::abs(ra.width() - rb.width()) < 1e-4 && std::abs(ra.height() - rb.height()) < 1e-4;
    }
    bool okA = false, okB = false;
    const double da = a.toDouble(&okA), db = b.toDouble(&okB);
    // Numbers may come back as another numeric type, so they are compared as doubles; 1e-4 leaves
    // ample room for rounding at the sixth decimal. Strings are kept out, otherwise contents "1"
    // and "1.0" would pass as equal.
    if (okA && okB && ta != QMetaType::QString)
        return std::abs(da - db) < 1e-4;
    return a == b;
}

// A border of width 0 draws nothing, whether the dictionary says so or has no border.
QVariantMap normalised(QVariantMap p)
{
    // A missing width counts as 0, so a dictionary without a border and one with width 0 but a
    // style and dashes end up alike. Both sides of a comparison must go through this.
    if (p.value(NoteProperty::LineWidth, 0.0).toDouble() == 0.0) {
        p.remove(NoteProperty::LineWidth);
        p.remove(NoteProperty::BorderStyle);
        p.remove(NoteProperty::DashPattern);
    }
    p.remove(NoteProperty::Tip);  // the marked text is the page's, not the file's
    return p;
}

// Gives one line per differing key with both values, and an empty string when the notes agree, so
// a failed EXPECT_EQ against "" prints exactly what was lost.
std::string differences(const QVariantMap& a, const QVariantMap& b)
{
    std::string out;
    // The keys of both maps are joined, so a property that was dropped and one that was invented
    // are both reported.
    QStringList keys = a.keys() + b.keys();
    keys.removeDuplicates();
    for (const QString& k : keys)
        if (!a.contains(k) || !b.contains(k) || !same(a.value(k), b.value(k)))
            out += k.toStdString() + ": " + a.value(k).toString().toStdString() + " | " +
                   b.value(k).toString().toStdString() + "\n";
    return out;
}

// A space in the family name is wanted because it cannot stand as it is in a PDF name and is
// written as #20. If none of the three is installed, the first family of the system is used, with
// or without a space; with no fonts at all the result is an empty string.
QString fontFamilyWithSpace()
{
    for (const char* f : {"DejaVu Sans", "Liberation Serif", "Nimbus Sans"})
        if (QFontDatabase::hasFamily(QString::fromLatin1(f)))
            return QString::fromLatin1(f);
    return QFontDatabase::families().value(0);
}

// An FDF file of hand-written objects, as other programs write them.
QByteArray fdf(const QByteArray& annots, const QByteArray& more = {})
{
    // Object 1 is always the root, so callers number their own objects from 2. The annotation
    // entry is pasted in unchanged and may be an array or a reference such as "2 0 R". There is no
    // cross-reference table, so the reader has to find the objects by itself.
    return "%FDF-1.2\n1 0 obj<</FDF<</Annots " + annots + "/F(book.pdf)>>>>\nendobj\n" + more +
           "trailer\n<</Root 1 0 R>>\n%%EOF\n";
}

} // namespace

TEST(FDF, EveryKindComesBackAsTheSameNote)
{
    QFont font(fontFamilyWithSpace());
    font.setPointSizeF(15);
    const QRectF box(72, 144, 120, 48);
    // One text with everything that can break in a literal string: Cyrillic and Chinese, balanced
    // parentheses, a backslash, quotes and a line break. The rows for ellipse and highlight add
    // parentheses that do not balance.
    const QString text = QString::fromUtf8("Заметка (note) \\ with 中文 and \"quotes\"\nsecond line");
    struct Row {
        const char* name;
        QVariantMap properties;
    };
    // Each row adds what is special to its kind. The strike-out has eight points, two marked lines
    // of four corners each, and the ink drawing has strokes of three and two points, so grouping
    // is tested as well as values.
    const std::vector<Row> rows = {
        {"line", with(base("Line", box, 0), {{NoteProperty::StartLineStyle, 2}, {NoteProperty::EndLineStyle, 5},
                                            {NoteProperty::StartPoint, "{2.5, 3}"}, {NoteProperty::EndPoint, "{110, 40}"},
                                            {NoteProperty::InteriorColor, QColor(0, 128, 255)},
                                            {NoteProperty::Contents, text}})},
        {"rectangle", with(base("Square", box, 3), {{NoteProperty::InteriorColor, QColor(10, 200, 30)}})},
        {"ellipse", with(base("Circle", box, 1), {{NoteProperty::Contents, QStringLiteral("(unbalanced")}})},
        {"free text", with(base("FreeText", box, 2), {{NoteProperty::Contents, text}, {NoteProperty::Font, font},
                                                      {NoteProperty::FontColor, QColor(0, 0, 255)},
                                                      {NoteProperty::Alignment, 2}, {NoteProperty::LineWidth, 0.0}})},
        {"note", with(base("Text", QRectF(300, 500, 16, 16), 5), {{NoteProperty::Contents, text},
                                                                  {NoteProperty::IconType, 1}})},
        {"highlight", with(base("Highlight", box, 4), {{NoteProperty::Contents, QStringLiteral("a) b( c\\")},
                                                       {NoteProperty::QuadrilateralPoints,
                                                        QVariantList{"{0, 48}", "{120, 48}", "{0, 0}", "{120, 0}"}}})},
        {"strike-out", with(base("StrikeOut", box, 4), {{NoteProperty::QuadrilateralPoints,
                                                         QVariantList{"{0, 20}", "{60, 20}", "{0, 0}", "{60, 0}",
                                                                      "{0, 48}", "{90, 48}", "{0, 28}", "{90, 28}"}}})},
        {"underline", with(base("Underline", box, 0), {{NoteProperty::Contents, QString::fromUtf8("подчёркнуто")},
                                                       {NoteProperty::QuadrilateralPoints,
                                                        QVariantList{"{0, 10}", "{40, 10}", "{0, 0}", "{40, 0}"}}})},
        {"ink", with(base("Ink", box, 7), {{NoteProperty::PointLists,
                                           QVariantList{QVariantList{"{1, 2}", "{30.25, 40}", "{60, 8}"},
                                                        QVariantList{"{5, 5}", "{6, 7}"}}}})},
    };

    QList<std::shared_ptr<CPDFAnnotation>> notes;
    // The notes keep the order of the rows, and the link is appended only afterwards. The
    // comparison below depends on that, as it pairs written and read notes by index.
    for (const Row& row : rows) {
        notes.append(CPDFAnnotation::createAnnotationWithProperties(row.properties));
        ASSERT_TRUE(notes.last()) << row.name;
    }
    // A link is written (other programs may show it) but never read back.
    notes.append(CPDFAnnotation::createAnnotationWithProperties(
        {{NoteProperty::Type, "Link"}, {NoteProperty::Bounds, NSStringFromRect(box)}, {NoteProperty::PageIndex, 1u}}));

    const QByteArray file = FDF::notesFDFData(notes, QStringLiteral("My (odd) book.pdf"),
                                              {"0123456789abcdef0123456789abcdef", "FEDCBA9876543210FEDCBA9876543210"});
    const CFDFParser::FDFNotes read = CFDFParser::readFDFNotes(file);
    ASSERT_TRUE(read.ok) << read.reason.toStdString();
    // The skipped one is the link: it has neither an address nor a target page.
    EXPECT_EQ(read.skipped, 1);
    EXPECT_EQ(read.fileName, "My (odd) book.pdf");
    // The second identifier was handed over in capitals and comes back in lower case, so
    // identifiers can be compared without regard to how they were written.
    EXPECT_EQ(read.fileIDs, (QStringList{"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"}));
    ASSERT_EQ(read.notes.size(), qsizetype(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        // What was read is made into an annotation again before comparing. Both sides are then
        // property lists given out by annotation objects, and defaults filled in by the class do
        // not show up as differences.
        const auto back = CPDFAnnotation::createAnnotationWithProperties(read.notes[qsizetype(i)].toMap());
        ASSERT_TRUE(back) << rows[i].name;
        const QVariantMap want = normalised(notes[qsizetype(i)]->noteProperties());
        const QVariantMap got = normalised(back->noteProperties());
        EXPECT_EQ(differences(want, got), "") << rows[i].name;
    }

    // Another PDF program reads the same file as a PDF object file.
    if (!QStandardPaths::findExecutable("qpdf").isEmpty()) {
        QTemporaryDir dir;
        QFile f(dir.filePath("notes.pdf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Only the header of a copy changes, from %FDF to %PDF with the same length, so all bytes
        // behind it keep their positions.
        f.write(QByteArray(file).replace(0, 4, "%PDF"));
        f.close();
        QProcess qpdf;
        // The notes take the first object numbers and the root follows them: ten notes, the link
        // included, put the root at object 11.
        qpdf.start("qpdf", {QStringLiteral("--show-object=%1").arg(notes.size() + 1), f.fileName()});
        ASSERT_TRUE(qpdf.waitForFinished(30000));
        EXPECT_TRUE(qpdf.readAllStandardOutput().contains("/Annots"));
    }
}

TEST(FDF, TheFileNamesItsPDFAndHoldsItsParts)
{
    // With no notes the root becomes object 1, and with no identifiers the ID entry is left out
    // entirely. In the file name the bracket and the backslash are each escaped: a)b\c.pdf is
    // written a\)b\\c.pdf.
    const QByteArray empty = FDF::notesFDFData({}, QStringLiteral("a)b\\c.pdf"), {});
    EXPECT_TRUE(empty.startsWith("%FDF-1.2\n%\xE2\xE3\xCF\xD3\n1 0 obj<</FDF<</Annots[]/F(a\\)b\\\\c.pdf)>>>>\nendobj\n"));
    EXPECT_TRUE(empty.endsWith("trailer\n<</Root 1 0 R>>\n%%EOF\n"));
    EXPECT_FALSE(empty.contains("/ID"));
    const CFDFParser::FDFNotes read = CFDFParser::readFDFNotes(empty);
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(read.notes.isEmpty());

    // PDF numbers have no exponent form, so 1e13 must be written out in full. Rounding has to
    // carry into the whole digits: 9.9999996 becomes 10.000000, while 999.9999994 stays at
    // 999.999999. A negative value that rounds to nothing loses its sign, and NaN is written as
    // zero.
    const std::pair<double, const char*> numbers[] = {{2.0, "2.000000"},      {-1.5, "-1.500000"},
                                                      {123.25, "123.250000"}, {0.0000004, "0.000000"},
                                                      {1e13, "10000000000000.000000"}, {std::nan(""), "0.000000"},
                                                      // each count of whole digits, and rounding into the next
                                                      {9.9999996, "10.000000"},   {99.25, "99.250000"},
                                                      {999.9999994, "999.999999"}, {1000.0, "1000.000000"},
                                                      {-9999.9999996, "-10000.000000"}, {10000.5, "10000.500000"},
                                                      {-0.0000004, "0.000000"}};
    for (const auto& [value, text] : numbers)
        EXPECT_EQ(FDF::number(value), text) << value;

    auto box = CPDFAnnotation::createAnnotationWithProperties(
        {{NoteProperty::Type, "Square"}, {NoteProperty::Bounds, "{{0, 0}, {10, 10}}"}, {NoteProperty::LineWidth, 2.0},
         {NoteProperty::BorderStyle, 0}, {NoteProperty::Color, QColor(0, 0, 0, 0)}});
    const QByteArray body = box->fdfString();
    // Style 0 is a solid line: it is written as S with an empty dash array, next to the width.
    EXPECT_TRUE(body.contains("/BS<</W 2.000000/S/S/D[]>>")) << body.toStdString();
    EXPECT_FALSE(body.contains("/C[")) << "a clear colour is no colour";
    // A free text's font name goes into two text strings: a backslash in it
    // is escaped in both, brackets in the style only (the appearance writes
    // them as #xx of its name token).
    QFont odd(QStringLiteral("Back\\slash (x)"));
    odd.setPointSizeF(10);
    const QByteArray freeText = CPDFAnnotation::createAnnotationWithProperties(
        {{NoteProperty::Type, "FreeText"}, {NoteProperty::Bounds, "{{0, 0}, {10, 10}}"}, {NoteProperty::Font, odd},
         {NoteProperty::FontColor, QColor(0, 0, 255)}, {NoteProperty::Alignment, 1}})->fdfString();
    // Alignment numbers are translated, not copied: 1 in the dictionary means right and is written
    // as Q 2. The blue appears in two notations, as parts from 0 to 1 in the appearance string and
    // as #0000ff in the style string.
    EXPECT_TRUE(freeText.contains("/DA(/Back\\\\slash#20#28x#29 10.000000 Tf 0.000000 0.000000 1.000000 rg)"
                                  "/DS(font: Back\\\\slash \\(x\\) 10.000000pt; text-align:right; color:#0000ff)/Q 2"))
        << freeText.toStdString();
    const QByteArray one = FDF::notesFDFData({box}, "b.pdf", {"ab", "cd"});
    EXPECT_TRUE(one.contains("1 0 obj<<")) << one.toStdString();
    // One note occupies object 1, so the root moves on to object 2 and lists the note by
    // reference. Both identifiers are written as hex strings.
    EXPECT_TRUE(one.contains("2 0 obj<</FDF<</Annots[1 0 R ]/F(b.pdf)/ID[<ab><cd>]>>>>"));
}

TEST(FDF, DatesCarryTheirZoneAndReadBack)
{
    // The zone is a setting of the whole process, so the old value is kept here and put back after
    // the loop.
    const QByteArray oldTz = qgetenv("TZ");
    struct Zone {
        const char* tz;
        const char* ending;
    };
    // In POSIX zone strings the sign counts westward: EST5 is five hours behind UTC and gives -05,
    // while IST-5:30 is ahead and gives +05'30'. The half hour shows that the minutes are carried
    // too.
    for (const Zone& z : {Zone{"UTC", "Z00'00'"}, Zone{"EST5", "-05'00'"}, Zone{"IST-5:30", "+05'30'"}}) {
        qputenv("TZ", z.tz);
        // The C library takes over a changed TZ only here; without the call the rounds could go on
        // using the zone before.
        tzset();
        const QByteArray s = FDF::fdfDateString(kWhen);
        EXPECT_TRUE(s.startsWith("D:2024030")) << s.toStdString();
        EXPECT_TRUE(s.endsWith(z.ending)) << z.tz << " " << s.toStdString();
        // The digits differ from zone to zone, but read together with their offset they must name
        // the same instant.
        EXPECT_EQ(CFDFParser::dateFromPDFString(QString::fromLatin1(s)).toSecsSinceEpoch(), kWhen.toSecsSinceEpoch())
            << z.tz;
    }
    // The loop uses only EXPECT, which does not leave the test on failure, so this point is
    // reached in any case and later tests run in the original zone.
    if (oldTz.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
    // An invalid date gives no text at all, and text that is no PDF date gives an invalid date, so
    // neither direction makes up a time.
    EXPECT_TRUE(FDF::fdfDateString(QDateTime()).isEmpty());
    EXPECT_FALSE(CFDFParser::dateFromPDFString("yesterday").isValid());
}

TEST(FDF, FilesOfOtherProgramsAreReadByTheirEntries)
{
    struct Row {
        const char* name;
        QByteArray annotation;
        bool made;
        // Looks at the note that was read. Rows that expect no note leave it empty, and calling an
        // empty std::function throws, hence the test for it before the call.
        std::function<void(const QVariantMap&)> check;
    };
    // The rows show where a flaw costs only one entry and where it costs the note. Twelve quad
    // numbers are no multiple of eight, so the points go but the highlight stays, and an unknown
    // icon name falls back to icon 2. A missing page or rectangle loses the note. The UTF-16 text
    // is recognised by its leading byte order mark FEFF.
    const std::vector<Row> rows = {
        {"an old border array, dashed", "<</Type/Annot/Subtype/Square/Rect[10 20 30 60]/Page 1/Border[0 0 3[2 1]]>>", true,
         [](const QVariantMap& n) {
             // The older Border array holds two corner radii, then the width, then the dashes: [0
             // 0 3[2 1]] gives width 3, and the presence of the dash array makes the style 1.
             EXPECT_EQ(n.value("lineWidth").toDouble(), 3.0);
             EXPECT_EQ(n.value("borderStyle").toInt(), 1);
             EXPECT_EQ(n.value("dashPattern").toList().size(), 2);
             // A PDF rectangle names two corners, the dictionary an origin and a size: 10 20 30 60
             // becomes a width of 30 - 10 = 20 and a height of 60 - 20 = 40.
             EXPECT_EQ(NSRectFromString(n.value("bounds").toString()), QRectF(10, 20, 20, 40));
         }},
        {"no border at all: a thin solid one", "<</Type/Annot/Subtype/Circle/Rect[0 0 5 5]/Page 0>>", true,
         [](const QVariantMap& n) { EXPECT_EQ(n.value("lineWidth").toDouble(), 1.0); }},
        {"quad points of 12 numbers", "<</Type/Annot/Subtype/Highlight/Rect[0 0 9 9]/Page 0/QuadPoints[1 2 3 4 5 6 7 8 9 10 11 12]>>",
         true, [](const QVariantMap& n) { EXPECT_FALSE(n.contains("quadrilateralPoints")); }},
        {"unknown icon and ending names", "<</Type/Annot/Subtype/Text/Rect[0 0 9 9]/Page 0/Name/Star>>", true,
         [](const QVariantMap& n) { EXPECT_EQ(n.value("iconType").toInt(), 2); }},
        {"text in UTF-16", "<</Type/Annot/Subtype/Text/Rect[0 0 9 9]/Page 0/Contents<FEFF04180434>>>", true,
         [](const QVariantMap& n) { EXPECT_EQ(n.value("contents").toString(), QString::fromUtf8("Ид")); }},
        {"rectangle corners given backwards", "<</Type/Annot/Subtype/Ink/Rect[30 60 10 20]/Page 0/InkList[[10 20 30 60][1]]>>",
         true,
         [](const QVariantMap& n) {
             // The corners 30 60 and 10 20 are put in order first; subtracting them as given would
             // yield a negative size.
             EXPECT_EQ(NSRectFromString(n.value("bounds").toString()), QRectF(10, 20, 20, 40));
             EXPECT_EQ(n.value("pointLists").toList().size(), 1) << "the odd stroke is left out";
         }},
        {"a link that goes nowhere is not taken", "<</Type/Annot/Subtype/Link/Rect[0 0 9 9]/Page 0>>", false, {}},
        {"a link to a page by a GoTo action", "<</Type/Annot/Subtype/Link/Rect[0 0 9 9]/Page 0/A<</S/GoTo/D[3/Fit]>>>>",
         true,
         [](const QVariantMap& n) {
             // The page in a destination counts from 0 and is taken over unchanged. A GoTo action
             // leads to a page, so no address may appear beside it.
             EXPECT_EQ(n.value("destinationPageIndex").toLongLong(), 3);
             EXPECT_FALSE(n.contains("actionURL"));
         }},
        {"a link to a page by its destination", "<</Type/Annot/Subtype/Link/Rect[0 0 9 9]/Page 0/Dest[2/XYZ 0 792 null]>>",
         true, [](const QVariantMap& n) { EXPECT_EQ(n.value("destinationPageIndex").toLongLong(), 2); }},
        {"a link to a named place of the PDF is not taken",
         "<</Type/Annot/Subtype/Link/Rect[0 0 9 9]/Page 0/A<</S/GoTo/D(chapter1)>>>>", false, {}},
        {"a link to a page as Wrenfield wrote it before",
         "<</Type/Annot/Subtype/Link/Rect[0 0 9 9]/Page 0/A<</S/URI/URI(wfbook://localhost/0?page=iii)>>>>", true,
         [](const QVariantMap& n) { EXPECT_EQ(n.value("actionURL").toString(), "wfbook://localhost/0?page=iii"); }},
        {"no page", "<</Type/Annot/Subtype/Text/Rect[0 0 9 9]>>", false, {}},
        {"a page that is no integer", "<</Type/Annot/Subtype/Text/Rect[0 0 9 9]/Page 1.5>>", false, {}},
        {"no rectangle", "<</Type/Annot/Subtype/Text/Page 0>>", false, {}},
        {"not an annotation", "<</Type/Page/Subtype/Text/Rect[0 0 9 9]/Page 0>>", false, {}},
    };
    for (const Row& row : rows) {
        // Each annotation gets a file of its own as object 2. The file must be read successfully
        // even when its only annotation is turned down: that is no error of the file.
        const CFDFParser::FDFNotes read = CFDFParser::readFDFNotes(fdf("[2 0 R]", "2 0 obj" + row.annotation + "\nendobj\n"));
        ASSERT_TRUE(read.ok) << row.name << ": " << read.reason.toStdString();
        EXPECT_EQ(read.notes.size(), row.made ? 1 : 0) << row.name;
        if (row.made && !read.notes.isEmpty() && row.check) {
            SCOPED_TRACE(row.name);
            row.check(read.notes.first().toMap());
        }
    }
}

TEST(FDF, HostileAndDamagedFilesGiveNothingAndSayWhy)
{
    // An array with ten values more than the reader's limit. The limit is taken from the reader,
    // so the test follows if it is changed.
    QByteArray huge = "[";
    for (qint64 i = 0; i < Fdf::kMaxValues + 10; ++i)
        huge += "0 ";
    huge += ']';
    // A hundred thousand opening brackets: a reader that descends one call per bracket without a
    // limit would run out of stack.
    QByteArray deep(100000, '[');
    const QByteArray goodNote = "<</Type/Annot/Subtype/Text/Rect[0 0 9 9]/Page 0/Contents(x)>>";
    struct Row {
        const char* name;
        QByteArray data;
        bool refused;  // else read, with no note
    };
    // The list of annotations must exist, but it may be empty: a file without one is refused,
    // while the test above reads an empty one successfully. That is why the row with compressed
    // objects, whose list is empty, shows that the object stream itself causes the refusal. For
    // rows that are not refused, only the absence of notes is required.
    const std::vector<Row> rows = {
        {"empty", "", true},
        {"text", "This is no FDF file at all, only some words.", true},
        {"a PDF without FDF", "%PDF-1.4\n1 0 obj<</Type/Catalog>>\nendobj\ntrailer\n<</Root 1 0 R>>\n%%EOF\n", true},
        {"no annotation list", "%FDF-1.2\n1 0 obj<</FDF<</F(x.pdf)>>>>\nendobj\ntrailer\n<</Root 1 0 R>>\n%%EOF\n", true},
        {"a huge array", fdf(huge), true},
        {"compressed objects", fdf("[]", "2 0 obj<</Type/ObjStm/N 1/First 4/Length 10>>stream\n2 0 <<>>\nendstream\nendobj\n"), true},
        {"a string never closed", fdf("[2 0 R]", "2 0 obj<</Type/Annot/Subtype/Text/Rect[0 0 9 9]/Page 0/Contents(open\nendobj\n"), false},
        {"the list holds itself", fdf("2 0 R", "2 0 obj[2 0 R 2 0 R]\nendobj\n"), false},
        {"nested without end", fdf("[2 0 R]", "2 0 obj<</Type/Annot/Subtype/Ink/Rect[0 0 9 9]/InkList" + deep + ">>\nendobj\n"), false},
    };
    for (const Row& row : rows) {
        const CFDFParser::FDFNotes read = CFDFParser::readFDFNotes(row.data);
        if (row.refused) {
            EXPECT_FALSE(read.ok) << row.name;
            EXPECT_FALSE(read.reason.isEmpty()) << row.name;
        }
        EXPECT_TRUE(read.notes.isEmpty()) << row.name;
        // The shorter entry point has to agree. No value and an empty list both count as giving
        // nothing.
        EXPECT_FALSE(CFDFParser::noteDictionariesFromFDFData(row.data).value_or(QVariantList()).size() > 0) << row.name;
    }

    // A stroke that leads back into itself is read once along its way; the note stays.
    const CFDFParser::FDFNotes loop = CFDFParser::readFDFNotes(
        fdf("[2 0 R 4 0 R]", "2 0 obj<</Type/Annot/Subtype/Ink/Rect[0 0 9 9]/Page 0/InkList 3 0 R>>\nendobj\n"
                             "3 0 obj[3 0 R[1 2 3 4]]\nendobj\n4 0 obj" + goodNote + "\nendobj\n"));
    ASSERT_TRUE(loop.ok) << loop.reason.toStdString();
    // Checked with ASSERT because the next line takes the first element.
    ASSERT_EQ(loop.notes.size(), 2);
    EXPECT_EQ(loop.notes[0].toMap().value("pointLists").toList().size(), 1);
}
