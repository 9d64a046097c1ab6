/*
 * Turns the annotation dictionaries of an FDF file into the property maps that annotations are
 * made from. readFDFNotes has Fdf::read parse the bytes, then passes each dictionary to
 * noteDictionaryFromPDFDictionary, keeps the maps and counts the dictionaries that gave none. The
 * small helpers check the stored type of a value before it is used, so an optional entry of the
 * wrong type counts as absent. The rectangle is read before any points, because line ends, markup
 * quads and ink strokes are stored relative to its origin. Font family lookups are cached between
 * calls behind a mutex.
 */
#include "annotations/CFDFParser.h"

#include "annotations/FDFWriting.h"
#include "foundation/GeometryStrings.h"
#include "platform/Defaults.h"
#include "platform/FdfReader.h"
#include "platform/StoredNames.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace wf::CFDFParser {

namespace {

// Names have a type of their own, so a text string "Link" isn't accepted where the name /Link is
// needed.
std::optional<QString> nameOf(const QVariant& v)
{
    if (v.metaType() == QMetaType::fromType<FdfName>())
        return v.value<FdfName>().text;
    return std::nullopt;
}

// Infinity and NaN count as no number, so the clamps and the geometry further on work with finite
// values.
std::optional<double> numberOf(const QVariant& v)
{
    const int id = v.metaType().id();
    if (id == QMetaType::LongLong || id == QMetaType::Double) {
        const double d = v.toDouble();
        if (std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

std::optional<QString> stringOf(const QVariant& v)
{
    if (v.metaType().id() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

// An empty list stands for a missing array as well as an empty one; isArray tells the two apart.
QVariantList arrayOf(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

bool isArray(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QVariantList;
}

// Elements that aren't numbers are dropped and the later ones move up, so the result can be
// shorter than the list. Comparing the two sizes shows whether that happened.
QList<double> numbersOf(const QVariantList& list)
{
    QList<double> out;
    out.reserve(list.size());
    for (const QVariant& v : list)
        if (const auto d = numberOf(v))
            out.append(*d);
    return out;
}

// Exactly three numbers, red, green and blue from 0 to 1, make a colour. Arrays of one or four
// numbers (grey, CMYK) and empty ones give nothing. A component outside the range is clamped, so
// 1.2 becomes 1.
std::optional<QColor> colorOf(const QVariant& v)
{
    const QVariantList list = arrayOf(v);
    if (list.size() != 3)
        return std::nullopt;
    const QList<double> c = numbersOf(list);
    if (c.size() != 3)
        return std::nullopt;
    return QColor::fromRgbF(float(std::clamp(c[0], 0.0, 1.0)), float(std::clamp(c[1], 0.0, 1.0)),
                            float(std::clamp(c[2], 0.0, 1.0)), 1.0f);
}

// Point strings of every pair of numbers, less the origin.
QVariantList pointStrings(const QList<double>& numbers, QPointF origin)
{
    QVariantList out;
    out.reserve(numbers.size() / 2);
    // The bound leaves out a lone last number. With origin (100, 400) the pair 110, 420 becomes
    // the point (10, 20).
    for (qsizetype i = 0; i + 1 < numbers.size(); i += 2)
        out.append(NSStringFromPoint(QPointF(numbers[i] - origin.x(), numbers[i + 1] - origin.y())));
    return out;
}

// Resolves the #xx escapes of a PDF name: "Times#20New" becomes "Times New". The bytes are
// gathered first and read as UTF-8 at the end, because one letter may take several escapes.
QString decodedName(const QString& token)
{
    QByteArray out;
    const QByteArray bytes = token.toLatin1();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bool ok = false;
        // Two characters must follow the '#'. If they are missing or aren't hexadecimal, the '#'
        // is kept as an ordinary character.
        if (bytes[i] == '#' && i + 2 < bytes.size()) {
            const int c = bytes.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(c);
                i += 2;
                continue;
            }
        }
        out += bytes[i];
    }
    return QString::fromUtf8(out);
}

// Whether the platform has the font family. Asking fontconfig costs
// about a millisecond; a file of many free texts names the same few fonts.
bool hasFontFamily(const QString& family)
{
    static QMutex lock;
    static QHash<QString, bool> known;
    // The parser may run on any thread and the cache is shared, so the lock is held for the
    // lookup, the font query and the insertion.
    QMutexLocker locker(&lock);
    const auto it = known.constFind(family);
    if (it != known.constEnd())
        return *it;
    // The names come from the files read, so the cache needs a limit. Above 256 entries it is
    // emptied whole and fills again as names are asked for.
    if (known.size() > 256)
        known.clear();
    const bool has = !family.isEmpty() && QFontDatabase::hasFamily(family);
    known.insert(family, has);
    return has;
}

// The font and colour of a default appearance "/Name size Tf r g b rg": the
// name is the one just before the first "Tf".
void readDefaultAppearance(const QString& da, QVariantMap& note)
{
    const qsizetype tf = da.indexOf(QLatin1String("Tf"));
    if (tf < 0)
        return;
    const qsizetype slash = da.lastIndexOf(QLatin1Char('/'), tf);
    if (slash >= 0) {
        static const QRegularExpression fontPart(QStringLiteral("^/(\\S+)\\s+([-+]?[0-9]*\\.?[0-9]+)\\s*Tf"));
        // The piece runs from the slash to the end of "Tf", and the match must end exactly there.
        // For "/Helv 12 Tf 0 0 1 rg" the slash is at 0 and "Tf" at 9, so the 11 characters "/Helv
        // 12 Tf" give the name Helv and the size 12.
        const QRegularExpressionMatch m = fontPart.match(da.mid(slash, tf + 2 - slash));
        if (m.hasMatch() && m.capturedEnd() == tf + 2 - slash) {
            const QString family = decodedName(m.captured(1));
            // The pattern lets a sign through, so negative sizes get this far. Those, zero, and
            // sizes from 1000 up leave the note without a font, but its colour is still read
            // below.
            const double size = m.captured(2).toDouble();
            // Fonts are the platform's, known only to a program with a GUI.
            if (size > 0 && size < 1000 && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
                QString chosen;
                if (hasFontFamily(family))
                    chosen = family;
                else if (const QString fallback =
                             Defaults::standard().stringForKey(QStringLiteral("CFreeTextNoteFontName"));
                         !fallback.isEmpty() && hasFontFamily(fallback))
                    chosen = fallback;
                // Neither installed: the text keeps its size and the name it
                // was given (drawn in the nearest font), never the default 12 points.
                if (chosen.isEmpty())
                    chosen = family;
                if (!chosen.isEmpty()) {
                    QFont font(chosen);
                    font.setPointSizeF(size);
                    note.insert(NoteProperty::Font, font);
                }
            }
        }
    }
    // The text colour is kept too, so that free text comes back as it was.
    static const QRegularExpression rgPart(
        QStringLiteral("([0-9]*\\.?[0-9]+)\\s+([0-9]*\\.?[0-9]+)\\s+([0-9]*\\.?[0-9]+)\\s+rg"));
    // The search starts at "Tf", so a colour set before the font is not taken.
    const QRegularExpressionMatch rg = rgPart.match(da, tf);
    if (rg.hasMatch())
        note.insert(NoteProperty::FontColor,
                    QColor::fromRgbF(float(std::clamp(rg.captured(1).toDouble(), 0.0, 1.0)),
                                     float(std::clamp(rg.captured(2).toDouble(), 0.0, 1.0)),
                                     float(std::clamp(rg.captured(3).toDouble(), 0.0, 1.0)), 1.0f));
}

} // namespace

// Gives an invalid date when the text doesn't fit. The pattern isn't tied to the end of the text,
// so anything after the part it recognises is ignored.
QDateTime dateFromPDFString(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(?:D:)?(\\d{4})(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?(?:([Zz+-])(?:(\\d{2})'?(?:(\\d{2})'?)?)?)?"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    // Left-out parts become the first month, the first day and midnight: "D:2024" is 1 January
    // 2024, 00:00 local time.
    const auto part = [&m](int i, int fallback) { return m.captured(i).isEmpty() ? fallback : m.captured(i).toInt(); };
    const QDate date(part(1, 1), part(2, 1), part(3, 1));
    const QTime time(part(4, 0), part(5, 0), part(6, 0));
    // The pattern checks only for digits; a month 13 or an hour 24 is refused here.
    if (!date.isValid() || !time.isValid())
        return {};
    const QString sign = m.captured(7);
    if (sign.isEmpty())
        return QDateTime(date, time);  // no zone: local time
    // The offset is in seconds: +05'30' gives (5 * 60 + 30) * 60 = 19800. A plain Z has no digits
    // and gives 0.
    int offset = (part(8, 0) * 60 + part(9, 0)) * 60;
    if (sign == QLatin1String("-"))
        offset = -offset;
    // No time zone in use is farther than 14 hours from UTC, so a larger offset makes the whole
    // date invalid.
    if (std::abs(offset) > 14 * 3600)
        return {};
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

// Checks the required entries as it goes and returns nothing at the first that fails, throwing
// away what was gathered so far. Optional entries that are missing or of the wrong type just leave
// their key out of the map.
std::optional<QVariantMap> noteDictionaryFromPDFDictionary(const QVariantMap& d)
{
    if (nameOf(d.value(QStringLiteral("Type"))) != QStringLiteral("Annot"))
        return std::nullopt;
    const std::optional<QString> subtype = nameOf(d.value(QStringLiteral("Subtype")));
    if (!subtype)
        return std::nullopt;
    QVariantMap note;
    note.insert(NoteProperty::Type, *subtype);
    // Empty contents are no contents: a markup without a note stays without one.
    if (const auto contents = stringOf(d.value(QStringLiteral("Contents"))); contents && !contents->isEmpty())
        note.insert(NoteProperty::Contents, *contents);

    const QVariant rect = d.value(QStringLiteral("Rect"));
    if (!isArray(rect))
        return std::nullopt;
    QPointF origin;
    // Both sizes are compared because numbersOf drops what isn't a number. When the test fails,
    // the note goes on without bounds and the origin stays (0, 0), so its points keep their page
    // coordinates.
    if (const QList<double> r = numbersOf(rect.toList()); r.size() == 4 && rect.toList().size() == 4) {
        // Corners in any order make the same box.
        const QRectF bounds = QRectF(QPointF(r[0], r[1]), QPointF(r[2], r[3])).normalized();
        note.insert(NoteProperty::Bounds, NSStringFromRect(bounds));
        // After normalising, topLeft holds the smaller x and the smaller y, which on a PDF page,
        // where y grows up, is the lower left corner. A Rect of [300 500 100 400] gives the origin
        // (100, 400).
        origin = bounds.topLeft();
    }

    // CPDFAnnotation::createAnnotationWithProperties has a branch for each of these names; a kind
    // added here needs one there too.
    static const QStringList kinds = {QStringLiteral("FreeText"),  QStringLiteral("Text"),      QStringLiteral("Circle"),
                                      QStringLiteral("Square"),    QStringLiteral("Highlight"), QStringLiteral("Underline"),
                                      QStringLiteral("StrikeOut"), QStringLiteral("Line"),      QStringLiteral("Ink"),
                                      QStringLiteral("Link")};
    if (!kinds.contains(*subtype))
        return std::nullopt;
    const QVariant page = d.value(QStringLiteral("Page"));
    // The index has to be a whole number that fits the quint32 it is stored as; a real number such
    // as 2.0 is refused.
    if (page.metaType().id() != QMetaType::LongLong || page.toLongLong() < 0 || page.toLongLong() > 0xffffffffLL)
        return std::nullopt;
    note.insert(NoteProperty::PageIndex, quint32(page.toLongLong()));

    // The border: /BS, else the older /Border array, else a thin solid line.
    const QVariant bs = d.value(QStringLiteral("BS"));
    const QVariantList border = arrayOf(d.value(QStringLiteral("Border")));
    // A /BS dictionary decides alone, and /Border is then not looked at. With a width of 0 no
    // border key is written, and readProperties makes the annotation without a border.
    if (bs.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap style = bs.toMap();
        if (const auto w = numberOf(style.value(QStringLiteral("W"))); w && *w > 0) {
            note.insert(NoteProperty::LineWidth, std::min(*w, 1000.0));
            if (const auto s = nameOf(style.value(QStringLiteral("S"))))
                note.insert(NoteProperty::BorderStyle, FDF::borderStyleFromName(*s));
            const QVariant dash = style.value(QStringLiteral("D"));
            if (isArray(dash)) {
                QVariantList pattern;
                for (double v : numbersOf(dash.toList()))
                    pattern.append(v);
                note.insert(NoteProperty::DashPattern, pattern);
            }
        }
    } else if (border.size() >= 3 && numberOf(border[2]).value_or(0) > 0) {
        // The third number of /Border is the width and an optional fourth element the dash array:
        // [0 0 2 [3 1]] gives width 2, the pattern 3, 1 and style 1 (dashed).
        note.insert(NoteProperty::LineWidth, std::min(*numberOf(border[2]), 1000.0));
        if (border.size() >= 4 && isArray(border[3])) {
            QVariantList pattern;
            for (double v : numbersOf(border[3].toList()))
                pattern.append(v);
            note.insert(NoteProperty::DashPattern, pattern);
            note.insert(NoteProperty::BorderStyle, 1);
        } else {
            note.insert(NoteProperty::BorderStyle, 0);
        }
    } else if (bs.isNull() && border.isEmpty()) {
        // The default applies when neither entry is there. A /Border of [0 0 0] fails the width
        // test above but isn't empty, so it ends up with no border instead of this one.
        note.insert(NoteProperty::LineWidth, 1.0);
        note.insert(NoteProperty::BorderStyle, 0);
    }

    if (const auto c = colorOf(d.value(QStringLiteral("C"))))
        note.insert(NoteProperty::Color, *c);
    if (const auto c = colorOf(d.value(QStringLiteral("IC"))))
        note.insert(NoteProperty::InteriorColor, *c);
    if (const auto m = stringOf(d.value(QStringLiteral("M")))) {
        const QDateTime date = dateFromPDFString(*m);
        if (date.isValid())
            note.insert(NoteProperty::ModificationDate, date);
    }
    if (const auto t = stringOf(d.value(QStringLiteral("T"))))
        note.insert(NoteProperty::UserName, *t);
    if (const QVariant q = d.value(QStringLiteral("Q")); q.metaType().id() == QMetaType::LongLong)
        note.insert(NoteProperty::Alignment, FDF::fdfQuaddingFromAlignment(q.toLongLong()));
    if (const auto icon = nameOf(d.value(QStringLiteral("Name"))))
        note.insert(NoteProperty::IconType, FDF::iconFromName(*icon));

    const QVariant le = d.value(QStringLiteral("LE"));
    if (isArray(le)) {
        const QVariantList ends = le.toList();
        const auto ending = [](const QVariant& v) { return FDF::lineEndingFromName(nameOf(v).value_or(QString())); };
        // An array that doesn't hold exactly two endings sets both to 0, no ending. Without an
        // array neither key is written.
        note.insert(NoteProperty::StartLineStyle, ends.size() == 2 ? ending(ends[0]) : 0);
        note.insert(NoteProperty::EndLineStyle, ends.size() == 2 ? ending(ends[1]) : 0);
    }
    if (const QList<double> l = numbersOf(arrayOf(d.value(QStringLiteral("L")))); l.size() == 4) {
        // With the origin (100, 400), an L of [100 400 300 500] gives the start (0, 0) and the end
        // (200, 100).
        note.insert(NoteProperty::StartPoint, NSStringFromPoint(QPointF(l[0], l[1]) - origin));
        note.insert(NoteProperty::EndPoint, NSStringFromPoint(QPointF(l[2], l[3]) - origin));
    }
    if (const QVariantList quads = arrayOf(d.value(QStringLiteral("QuadPoints"))); !quads.isEmpty()) {
        const QList<double> numbers = numbersOf(quads);
        // A quad is four points, eight numbers. One element that isn't a number, or an incomplete
        // quad, drops the whole list, because the points after it would otherwise be paired
        // wrongly.
        if (numbers.size() == quads.size() && numbers.size() % 8 == 0)
            note.insert(NoteProperty::QuadrilateralPoints, pointStrings(numbers, origin));
    }
    if (const QVariant ink = d.value(QStringLiteral("InkList")); isArray(ink)) {
        QVariantList lists;
        // Strokes are judged one by one: one that isn't an array or has an odd count of numbers is
        // left out and the others stay. The list is stored even when it ends up empty.
        for (const QVariant& stroke : ink.toList()) {
            const QList<double> numbers = numbersOf(arrayOf(stroke));
            if (!isArray(stroke) || numbers.size() % 2 != 0)
                continue;
            lists.append(QVariant(pointStrings(numbers, origin)));
        }
        note.insert(NoteProperty::PointLists, lists);
    }
    // Where a link goes: an address, or a page of the PDF by its index (a
    // GoTo action's or the link's own destination; Wrenfield wrote such
    // links as "wfbook" addresses before, which are addresses here).
    if (*subtype == QLatin1String("Link")) {
        const QVariant action = d.value(QStringLiteral("A"));
        const QVariantMap a = action.metaType().id() == QMetaType::QVariantMap ? action.toMap() : QVariantMap();
        const std::optional<QString> kind = nameOf(a.value(QStringLiteral("S")));
        // The link's own destination stands unless a GoTo action replaces it. It is also the
        // fallback when a URI action has no usable address.
        QVariant destination = d.value(QStringLiteral("Dest"));
        if (kind == QStringLiteral("URI")) {
            if (const auto uri = stringOf(a.value(QStringLiteral("URI"))); uri && !uri->isEmpty())
                note.insert(NoteProperty::ActionURL, *uri);
        } else if (kind == QStringLiteral("GoTo")) {
            destination = a.value(QStringLiteral("D"));
        }
        // An address wins over a page. The first element of the destination must be a whole page
        // index; named destinations aren't arrays and so lead nowhere here.
        if (const QVariantList dest = arrayOf(destination); !note.contains(NoteProperty::ActionURL) && !dest.isEmpty())
            if (const QVariant page = dest.first(); page.metaType().id() == QMetaType::LongLong &&
                                                    page.toLongLong() >= 0 && page.toLongLong() <= 0xffffffffLL)
                note.insert(NoteProperty::DestinationPageIndex, page.toLongLong());
        if (!note.contains(NoteProperty::ActionURL) && !note.contains(NoteProperty::DestinationPageIndex))
            return std::nullopt;  // a link that goes nowhere
    }
    if (const auto da = stringOf(d.value(QStringLiteral("DA"))))
        readDefaultAppearance(*da, note);
    return note;
}

// A file that was read but holds no usable note is still ok, with an empty list. When ok, the
// notes and skipped together equal the annotations the reader found.
FDFNotes readFDFNotes(const QByteArray& data)
{
    FDFNotes out;
    const FdfContents contents = Fdf::read(data);
    if (!contents.ok) {
        out.reason = contents.reason;
        return out;
    }
    out.ok = true;
    out.fileIDs = contents.fileIDs;
    out.fileName = contents.fileName;
    for (const QVariant& item : contents.annotations) {
        // An item that isn't a dictionary becomes an empty map, fails the Type check and is
        // counted as skipped.
        if (auto note = noteDictionaryFromPDFDictionary(item.toMap()))
            out.notes.append(*note);
        else
            ++out.skipped;
    }
    return out;
}

// For callers that need just the notes: the reason, the skipped count and the file's identifiers
// are dropped. An empty list means the file was readable; no list means it wasn't.
std::optional<QVariantList> noteDictionariesFromFDFData(const QByteArray& data)
{
    FDFNotes read = readFDFNotes(data);
    if (!read.ok)
        return std::nullopt;
    return read.notes;
}

} // namespace wf::CFDFParser
