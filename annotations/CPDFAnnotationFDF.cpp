// Annotations as FDF: the body of each kind's annotation dictionary, and the
// file around them (annotations/FDFWriting.h).
#include "annotations/FDFWriting.h"

#include "annotations/CPDFAnnotation.h"
#include "annotations/CPDFAnnotationFreeText.h"
#include "annotations/CPDFAnnotationInk.h"
#include "annotations/CPDFAnnotationLink.h"
#include "annotations/CPDFAnnotationLine.h"
#include "annotations/CPDFAnnotationMarkup.h"
#include "annotations/CPDFAnnotationNote.h"
#include "annotations/CPDFAnnotationShapes.h"
#include "platform/StoredNames.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace wf {

namespace FDF {


namespace {

bool isRegularNameChar(char16_t c)
{
    if (c <= 0x20 || c >= 0x7F)
        return false;
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%': case '#':
        return false;
    default:
        return true;
    }
}

// Characters PDFDocEncoding gives the same code as ISO Latin-1 (0xA0 is
// the euro sign there, 0xAD nothing).
bool isDocEncodable(char16_t c)
{
    if (c == '\t' || c == '\n' || c == '\r')
        return true;
    if (c >= 0x20 && c < 0x7F)
        return true;
    return c >= 0xA1 && c <= 0xFF && c != 0xAD;
}

// "%f" of the number, appended without a string of its own (a book's
// notes write hundreds of thousands of them).
void appendNumber(std::string& out, double value)
{
    if (!std::isfinite(value))
        value = 0.0;
    // Page coordinates are small: six decimals of them fit a whole number,
    // written two digits at a time (as "%f" rounds them, half away from zero).
    if (std::abs(value) < 1e12) {
        static constexpr char kPairs[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        const bool negative = value < 0;
        // Rounded half away from zero, as llround does, without its call:
        // the whole part and what is left of it are exact for these values.
        const double exact = std::abs(value) * 1e6;
        auto scaled = static_cast<unsigned long long>(exact);
        if (exact - double(scaled) >= 0.5)
            ++scaled;
        char buffer[32];
        char* end = buffer + sizeof buffer;
        char* p = end;
        unsigned long long whole = scaled / 1000000;
        auto fraction = unsigned(scaled % 1000000);
        for (int k = 0; k < 3; ++k) {
            p -= 2;
            std::memcpy(p, kPairs + 2 * (fraction % 100), 2);
            fraction /= 100;
        }
        *--p = '.';
        while (whole >= 100) {
            p -= 2;
            std::memcpy(p, kPairs + 2 * (whole % 100), 2);
            whole /= 100;
        }
        if (whole >= 10) {
            p -= 2;
            std::memcpy(p, kPairs + 2 * whole, 2);
        } else {
            *--p = char('0' + whole);
        }
        if (negative && scaled != 0)
            *--p = '-';
        out.append(p, size_t(end - p));
        return;
    }
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (ec == std::errc())
        out.append(buffer, size_t(end - buffer));
    else
        out.append("0.000000");
}

// "[a b c ...]" of the numbers.
void appendArray(std::string& out, std::initializer_list<double> values)
{
    out += '[';
    bool first = true;
    for (double v : values) {
        if (!first)
            out += ' ';
        appendNumber(out, v);
        first = false;
    }
    out += ']';
}

void appendColor(std::string& out, const char* key, const QColor& color)
{
    if (!color.isValid() || color.alphaF() <= 0)
        return;
    appendFDFName(out, key);
    appendArray(out, {color.redF(), color.greenF(), color.blueF()});
}

void appendPoint(std::string& out, QPointF p, QPointF origin)
{
    appendNumber(out, p.x() + origin.x());
    out += ' ';
    appendNumber(out, p.y() + origin.y());
    out += ' ';
}

} // namespace

void appendFDFName(std::string& out, const char* name)
{
    out += '/';
    out += name;
}

void appendNameToken(std::string& out, const QString& name)
{
    out += '/';
    bool regular = true;
    for (const QChar c : name)
        regular = regular && isRegularNameChar(c.unicode());
    if (regular) {
        for (const QChar c : name)
            out += char(c.unicode());
        return;
    }
    static const char hex[] = "0123456789abcdef";
    for (const char byte : name.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if (isRegularNameChar(c)) {
            out += char(c);
        } else {
            const char escaped[3] = {'#', hex[c >> 4], hex[c & 15]};
            out.append(escaped, 3);
        }
    }
}

QByteArray nameToken(const QString& name)
{
    std::string out;
    appendNameToken(out, name);
    return QByteArray::fromStdString(out);
}

namespace {

// A PDF text string of the characters (UTF-16 code units, or bytes of
// seven-bit text).
template <typename Chars>
void appendTextStringOf(std::string& out, const Chars& text)
{
    bool literal = true;
    bool plain = true;
    for (const auto qc : text) {
        const auto c = char16_t(qc);
        literal = literal && isDocEncodable(c);
        plain = plain && c != '(' && c != ')' && c != '\\' && c >= 0x20;
    }
    if (!literal) {
        static const char hex[] = "0123456789ABCDEF";
        const size_t at = out.size();
        out.resize(at + 6 + 4 * size_t(text.size()));
        char* p = out.data() + at;
        for (const char* s = "<FEFF"; *s; ++s)
            *p++ = *s;
        for (const auto qc : text) {
            const auto c = char16_t(qc);
            *p++ = hex[(c >> 12) & 15];
            *p++ = hex[(c >> 8) & 15];
            *p++ = hex[(c >> 4) & 15];
            *p++ = hex[c & 15];
        }
        *p = '>';
        return;
    }
    out += '(';
    if (plain) {
        const size_t at = out.size();
        out.resize(at + size_t(text.size()));
        char* p = out.data() + at;
        for (const auto qc : text)
            *p++ = char(char16_t(qc));
    } else {
        for (const auto qc : text) {
            const auto c = char16_t(qc);
            switch (c) {
            case '(': out += "\\("; break;
            case ')': out += "\\)"; break;
            case '\\': out += "\\\\"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: out += char(c);
            }
        }
    }
    out += ')';
}

// The code units of a string, without a copy.
struct UTF16Units {
    const QString& text;
    const char16_t* begin() const { return reinterpret_cast<const char16_t*>(text.constData()); }
    const char16_t* end() const { return begin() + text.size(); }
    qsizetype size() const { return text.size(); }
};

// The bytes of seven-bit text.
struct AsciiBytes {
    std::string_view text;
    const unsigned char* begin() const { return reinterpret_cast<const unsigned char*>(text.data()); }
    const unsigned char* end() const { return begin() + text.size(); }
    size_t size() const { return text.size(); }
};

} // namespace

void appendTextString(std::string& out, const QString& text)
{
    appendTextStringOf(out, UTF16Units{text});
}

QByteArray textString(const QString& text)
{
    std::string out;
    appendTextString(out, text);
    return QByteArray::fromStdString(out);
}

QByteArray number(double value)
{
    std::string out;
    appendNumber(out, value);
    return QByteArray::fromStdString(out);
}

namespace {

// The local zone's offset at a time. Asking the system for it reads the
// zone's file each time; zones change their offset only on quarter hours,
// so the answer of a quarter hour is kept (with the zone it was for).
int localOffsetSeconds(qint64 secs)
{
    struct Kept {
        std::string zone;
        qint64 quarter = std::numeric_limits<qint64>::min();
        int offset = 0;
    };
    static thread_local Kept kept;
    const char* tz = std::getenv("TZ");
    const std::string zone = tz ? tz : "";
    const qint64 quarter = secs / 900 - (secs % 900 < 0 ? 1 : 0);
    if (quarter != kept.quarter || zone != kept.zone) {
        kept.offset = QDateTime::fromSecsSinceEpoch(secs).offsetFromUtc();
        kept.quarter = quarter;
        kept.zone = zone;
    }
    return kept.offset;
}

} // namespace

namespace {

// "D:yyyyMMddHHmmss" and the zone, written into the file; nothing for a
// date that has none or lies outside years 0 to 9999.
bool appendFDFDate(std::string& out, const QDateTime& date)
{
    if (!date.isValid())
        return false;
    const qint64 secs = date.toSecsSinceEpoch();
    const int offset = localOffsetSeconds(secs);
    const qint64 local = secs + offset;
    // The civil date of the day count (days since 1970-01-01).
    const qint64 days = local / 86400 - (local % 86400 < 0 ? 1 : 0);
    const qint64 daySecs = local - days * 86400;
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0 || year > 9999)
        return false;
    char buffer[32];
    char* p = buffer;
    const auto digits = [&p](qint64 value, int count) {
        for (int k = count - 1; k >= 0; --k) {
            p[k] = char('0' + value % 10);
            value /= 10;
        }
        p += count;
    };
    *p++ = 'D';
    *p++ = ':';
    digits(year, 4);
    digits(month, 2);
    digits(day, 2);
    digits(daySecs / 3600, 2);
    digits(daySecs / 60 % 60, 2);
    digits(daySecs % 60, 2);
    const int minutes = offset / 60;
    *p++ = minutes == 0 ? 'Z' : minutes < 0 ? '-' : '+';
    digits(std::abs(minutes) / 60, 2);
    *p++ = '\'';
    digits(std::abs(minutes) % 60, 2);
    *p++ = '\'';
    out.append(buffer, size_t(p - buffer));
    return true;
}

} // namespace

QByteArray fdfDateString(const QDateTime& date)
{
    std::string out;
    appendFDFDate(out, date);
    return QByteArray::fromStdString(out);
}

qint64 fdfQuaddingFromAlignment(qint64 value)
{
    switch (value) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
    }
}

const char* borderStyleName(int style)
{
    static const char* const names[] = {"S", "D", "B", "I", "U"};
    return names[style >= 1 && style <= 4 ? style : 0];
}

int borderStyleFromName(const QString& name)
{
    static const char* const names[] = {"S", "D", "B", "I", "U"};
    for (int i = 0; i < 5; ++i)
        if (name == QLatin1String(names[i]))
            return i;
    return 0;
}

const char* lineEndingName(int ending)
{
    static const char* const names[] = {"None", "Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow"};
    return names[ending >= 1 && ending <= 5 ? ending : 0];
}

int lineEndingFromName(const QString& name)
{
    static const char* const names[] = {"None", "Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow"};
    for (int i = 0; i < 6; ++i)
        if (name == QLatin1String(names[i]))
            return i;
    return 0;
}

const char* iconName(int icon)
{
    static const char* const names[] = {"Comment", "Key", "Note", "Note", "NewParagraph", "Paragraph", "Insert"};
    return names[icon >= 0 && icon <= 6 ? icon : 2];
}

int iconFromName(const QString& name)
{
    static const std::pair<const char*, int> names[] = {{"Comment", 0}, {"Key", 1}, {"Note", 2},
                                                        {"NewParagraph", 4}, {"Paragraph", 5}, {"Insert", 6}};
    for (const auto& [n, icon] : names)
        if (name == QLatin1String(n))
            return icon;
    return 2;
}

namespace {

// The file is written in pieces of this size, then copied once into a
// buffer of its exact size. One buffer reserved for a guess of the whole
// would be a block of its own, mapped from the system and faulted in a page
// at a time on every export (the allocator hands blocks from 4 MB on back
// at once; a book's 10,000 notes make about 4 MB), and a guess too small
// would copy it again as it grows. Pieces of this size are taken from, and
// given back to, the memory the allocator keeps for reuse.
constexpr size_t kFDFPiece = size_t(256) << 10;

class FDFPieces {
public:
    FDFPieces() { m_current.reserve(kFDFPiece); }
    // The piece to write the next object into.
    std::string& current()
    {
        // An object is written whole into one piece (a large one grows it).
        if (m_current.size() + kFDFPiece / 8 > kFDFPiece) {
            m_total += m_current.size();
            m_full.push_back(std::move(m_current));
            m_current = std::string();
            m_current.reserve(kFDFPiece);
        }
        return m_current;
    }
    QByteArray joined() const
    {
        QByteArray out(qsizetype(m_total + m_current.size()), Qt::Uninitialized);
        char* p = out.data();
        for (const std::string& piece : m_full) {
            std::memcpy(p, piece.data(), piece.size());
            p += piece.size();
        }
        std::memcpy(p, m_current.data(), m_current.size());
        return out;
    }

private:
    std::vector<std::string> m_full;
    std::string m_current;
    size_t m_total = 0;
};

} // namespace

QByteArray notesFDFData(const QList<std::shared_ptr<CPDFAnnotation>>& notes, const QString& fileName,
                        const QStringList& fileIDStrings)
{
    FDFPieces pieces;
    pieces.current() += "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n";
    qint64 i = 0;
    std::string references;
    references.reserve(size_t(notes.size()) * 12);
    char number[24];
    for (const std::shared_ptr<CPDFAnnotation>& a : notes) {
        if (!a)
            continue;
        ++i;
        const auto [end, ec] = std::to_chars(number, number + sizeof number, i);
        const size_t digits = size_t(end - number);
        std::string& out = pieces.current();
        out.append(number, digits);
        out += " 0 obj<<";
        a->appendFDFBody(out);
        out += ">>\nendobj\n";
        references.append(number, digits);
        references += " 0 R ";
    }
    const qint64 root = i + 1;
    std::string& out = pieces.current();
    out += std::to_string(root) + " 0 obj<<";
    appendFDFName(out, "FDF");
    out += "<<";
    appendFDFName(out, "Annots");
    out += '[';
    out += references;
    out += ']';
    appendFDFName(out, "F");
    appendTextString(out, fileName);
    if (fileIDStrings.size() == 2) {
        appendFDFName(out, "ID");
        out += '[';
        for (const QString& id : fileIDStrings) {
            std::string hex;
            for (const QChar c : id)
                if (c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
                    hex += char(c.toLower().unicode());
            out += '<' + hex + '>';
        }
        out += ']';
    }
    out += ">>";
    out += ">>\nendobj\ntrailer\n<<";
    appendFDFName(out, "Root");
    out += ' ' + std::to_string(root) + " 0 R>>\n%%EOF\n";
    return pieces.joined();
}

} // namespace FDF

// ---- the dictionary bodies ----

QByteArray CPDFAnnotation::fdfString() const
{
    std::string out;
    appendFDFBody(out);
    return QByteArray::fromStdString(out);
}

void CPDFAnnotation::appendFDFBody(std::string& out) const
{
    using namespace FDF;
    appendFDFName(out, "Type");
    appendFDFName(out, "Annot");
    appendFDFName(out, "Subtype");
    appendNameToken(out, type());
    const QRectF b = bounds();
    appendFDFName(out, "Rect");
    appendArray(out, {b.x(), b.y(), b.x() + b.width(), b.y() + b.height()});
    appendFDFName(out, "Page");
    out += ' ';
    out += std::to_string(std::max<qint64>(0, pageIndex()));
    appendFDFName(out, "F");
    out += " 4";
    appendColor(out, "C", color());
    appendFDFName(out, "BS");
    out += "<<";
    appendFDFName(out, "W");
    if (const std::optional<PDFBorder> border = this->border()) {
        out += ' ';
        appendNumber(out, border->lineWidth);
        appendFDFName(out, "S");
        appendFDFName(out, borderStyleName(border->style));
        appendFDFName(out, "D");
        out += '[';
        const QList<double> pattern = dashPattern();
        for (qsizetype k = 0; k < pattern.size(); ++k) {
            if (k)
                out += ' ';
            appendNumber(out, pattern[k]);
        }
        out += ']';
    } else {
        out += " 0.0";
    }
    out += ">>";
    appendFDFName(out, "Contents");
    appendTextString(out, contents());
    if (const QDateTime date = modificationDate(); date.isValid()) {
        std::string text;
        if (appendFDFDate(text, date)) {
            appendFDFName(out, "M");
            out += '(';
            out += text;
            out += ')';
        }
    }
    if (!userName().isEmpty()) {
        appendFDFName(out, "T");
        appendTextString(out, userName());
    }
}

void CPDFAnnotationShape::appendFDFBody(std::string& out) const
{
    using namespace FDF;
    CPDFAnnotation::appendFDFBody(out);
    appendColor(out, "IC", interiorColor());
}

void CPDFAnnotationLine::appendFDFBody(std::string& out) const
{
    using namespace FDF;
    CPDFAnnotation::appendFDFBody(out);
    appendFDFName(out, "LE");
    out += '[';
    appendFDFName(out, lineEndingName(startLineStyle()));
    appendFDFName(out, lineEndingName(endLineStyle()));
    out += ']';
    appendFDFName(out, "L");
    const QPointF origin = bounds().topLeft();
    appendArray(out, {startPoint().x() + origin.x(), startPoint().y() + origin.y(), endPoint().x() + origin.x(),
                      endPoint().y() + origin.y()});
    appendColor(out, "IC", interiorColor());
}

void CPDFAnnotationNote::appendFDFBody(std::string& out) const
{
    CPDFAnnotation::appendFDFBody(out);
    FDF::appendFDFName(out, "Name");
    FDF::appendFDFName(out, FDF::iconName(iconType()));
}

void CPDFAnnotationFreeText::appendFDFBody(std::string& out) const
{
    using namespace FDF;
    CPDFAnnotation::appendFDFBody(out);
    const QColor c = fontColor().isValid() ? fontColor() : QColor(Qt::black);
    // The font's name is a name token inside the string: spaces in it are
    // written as #20, so that the name reads back whole.
    const QString fontName = this->fontName();
    const double size = fontSize() > 0 ? fontSize() : 12.0;
    // Written as they are built: a book's free texts each write both.
    std::string appearance;
    appendNameToken(appearance, fontName);
    appearance += ' ';
    appendNumber(appearance, size);
    appearance += " Tf ";
    appendNumber(appearance, c.redF());
    appearance += ' ';
    appendNumber(appearance, c.greenF());
    appearance += ' ';
    appendNumber(appearance, c.blueF());
    appearance += " rg";
    appendFDFName(out, "DA");
    appendTextStringOf(out, AsciiBytes{appearance});
    const int align = alignment();
    const char* alignName = align == 1 ? "right" : align == 2 ? "center" : "left";
    static const char hexDigits[] = "0123456789abcdef";
    const auto appendByte = [](QString& text, double f) {
        const int b = int(std::clamp(f, 0.0, 1.0) * 255);
        text += QLatin1Char(hexDigits[b >> 4]);
        text += QLatin1Char(hexDigits[b & 15]);
    };
    std::string sizeText;
    appendNumber(sizeText, size);
    QString style;
    style.reserve(fontName.size() + 64);
    style += QLatin1String("font: ");
    style += fontName;
    style += QLatin1Char(' ');
    style += QLatin1String(sizeText.data(), qsizetype(sizeText.size()));
    style += QLatin1String("pt; text-align:");
    style += QLatin1String(alignName);
    style += QLatin1String("; color:#");
    appendByte(style, c.redF());
    appendByte(style, c.greenF());
    appendByte(style, c.blueF());
    appendFDFName(out, "DS");
    appendTextString(out, style);
    appendFDFName(out, "Q");
    out += ' ' + std::to_string(fdfQuaddingFromAlignment(align));
}

void CPDFAnnotationMarkup::appendFDFBody(std::string& out) const
{
    using namespace FDF;
    CPDFAnnotation::appendFDFBody(out);
    appendFDFName(out, "QuadPoints");
    out += '[';
    const QPointF origin = bounds().topLeft();
    for (const QPointF& p : quadrilateralPoints())
        appendPoint(out, p, origin);
    out += ']';
}

void CPDFAnnotationLink::appendFDFBody(std::string& out) const
{
    using namespace FDF;
    CPDFAnnotation::appendFDFBody(out);
    const QString target = noteProperties().value(NoteProperty::ActionURL).toString();
    if (target.isEmpty())
        return;
    appendFDFName(out, "A");
    out += "<<";
    appendFDFName(out, "S");
    appendFDFName(out, "URI");
    appendFDFName(out, "URI");
    // A URI is seven-bit text; anything else in it is percent-encoded.
    out += FDF::textString(QString::fromLatin1(QUrl(target).toEncoded())).toStdString();
    out += ">>";
}

void CPDFAnnotationInk::appendFDFBody(std::string& out) const
{
    using namespace FDF;
    CPDFAnnotation::appendFDFBody(out);
    appendFDFName(out, "InkList");
    out += '[';
    const QPointF origin = bounds().topLeft();
    for (const QPainterPath& path : paths()) {
        out += '[';
        for (const QPointF& p : pathElementEndPoints(path))
            appendPoint(out, p, origin);
        out += ']';
    }
    out += ']';
}

} // namespace wf
