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

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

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

// Characters that need no escape in a literal string (0), that do (1), and
// that no literal holds (2): seven-bit text.
constexpr std::array<unsigned char, 128> kLiteralClass = [] {
    std::array<unsigned char, 128> table{};
    for (int c = 0; c < 128; ++c) {
        if (c == '\t' || c == '\n' || c == '\r' || c == '(' || c == ')' || c == '\\')
            table[size_t(c)] = 1;
        else if (c < 0x20 || c == 0x7F)
            table[size_t(c)] = 2;
    }
    return table;
}();

unsigned literalClass(char16_t c)
{
    if (c < 0x80)
        return kLiteralClass[c];
    return isDocEncodable(c) ? 0 : 2;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Upper-case hexadecimal of every byte, two characters each.
constexpr std::array<char, 512> kHexPairs = [] {
    std::array<char, 512> table{};
    const char* hex = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
        table[size_t(2 * b)] = hex[b >> 4];
        table[size_t(2 * b + 1)] = hex[b & 15];
    }
    return table;
}();

constexpr unsigned long long kPowersOfTen[] = {1ULL,
                                               10ULL,
                                               100ULL,
                                               1000ULL,
                                               10000ULL,
                                               100000ULL,
                                               1000000ULL,
                                               10000000ULL,
                                               100000000ULL,
                                               1000000000ULL,
                                               10000000000ULL,
                                               100000000000ULL,
                                               1000000000000ULL};

// The digits of a whole number below 10^13 at p; returns past the last.
char* writeWhole(char* p, unsigned long long value)
{
    int digits = 1;
    while (digits < 13 && value >= kPowersOfTen[digits])
        ++digits;
    char* end = p + digits;
    char* q = end;
    while (value >= 100) {
        q -= 2;
        std::memcpy(q, kDigitPairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        q -= 2;
        std::memcpy(q, kDigitPairs + 2 * value, 2);
    } else {
        *--q = char('0' + value);
    }
    return end;
}

// The three digits of each number below 1,000 as the first three bytes of
// a word (x86-64 and ARM64 are little-endian: the first is the lowest).
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
constexpr std::array<std::uint32_t, 1000> kDigitTriples = [] {
    std::array<std::uint32_t, 1000> table{};
    for (std::uint32_t n = 0; n < 1000; ++n)
        table[n] = ('0' + n / 100) | ('0' + n / 10 % 10) << 8 | ('0' + n % 10) << 16;
    return table;
}();

// "%f" of a number no page has (10^12 and more), or 0 for one that is none;
// apart from appendNumber, whose every call would otherwise make room on the
// stack for it.
[[gnu::noinline]] void appendLargeNumber(Output& out, double value)
{
    if (!std::isfinite(value)) {
        out.literal("0.000000");
        return;
    }
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (ec == std::errc())
        out.append(buffer, size_t(end - buffer));
    else
        out.literal("0.000000");
}

// "%f" of the number, written in place (a book's notes write hundreds of
// thousands of them).
void appendNumber(Output& out, double value)
{
    if (!(std::abs(value) < 1e12)) {
        appendLargeNumber(out, value);
        return;
    }
    // Page coordinates are small: six decimals of them fit a whole number,
    // rounded as "%f" rounds them, half away from zero (as llround does,
    // without its call: the whole part and what is left of it are exact for
    // these values).
    const double exact = std::abs(value) * 1e6;
    auto scaled = static_cast<unsigned long long>(exact);
    scaled += exact - double(scaled) >= 0.5 ? 1 : 0;
    const unsigned long long whole = scaled / 1000000;
    const auto fraction = unsigned(scaled - whole * 1000000);
    char* p = out.room(32);
    *p = '-';
    p += value < 0 && scaled != 0 ? 1 : 0;
    // The six decimals, as eight bytes of which the last two are written
    // over or left past the end.
    const std::uint64_t decimals = std::uint64_t(kDigitTriples[fraction / 1000]) |
                                   std::uint64_t(kDigitTriples[fraction % 1000]) << 24;
    if (whole < 1000) {
        // Most numbers: three digits and the point, shifted past the leading
        // zeros, then the decimals after them.
        const int skip = 2 - int(whole >= 10) - int(whole >= 100);
        const std::uint64_t head = (std::uint64_t(kDigitTriples[whole]) | std::uint64_t('.') << 24) >> (8 * skip);
        std::memcpy(p, &head, 8);
        std::memcpy(p + 4 - skip, &decimals, 8);
        out.advance(p + 10 - skip);
        return;
    }
    p = writeWhole(p, whole);
    *p++ = '.';
    std::memcpy(p, &decimals, 8);
    out.advance(p + 6);
}

// A whole number that is not negative.
void appendCount(Output& out, unsigned long long value)
{
    if (value >= kPowersOfTen[12]) {
        char buffer[24];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, size_t(end - buffer));
        return;
    }
    out.advance(writeWhole(out.room(13), value));
}

// "[a b c ...]" of the numbers.
void appendArray(Output& out, std::initializer_list<double> values)
{
    out.append('[');
    bool first = true;
    for (double v : values) {
        if (!first)
            out.append(' ');
        appendNumber(out, v);
        first = false;
    }
    out.append(']');
}

// "/key[r g b]" of a colour that shows.
template <size_t N>
void appendColor(Output& out, const char (&key)[N], const QColor& color)
{
    if (!color.isValid() || color.alphaF() <= 0)
        return;
    out.literal(key);
    appendArray(out, {color.redF(), color.greenF(), color.blueF()});
}

void appendPoint(Output& out, QPointF p, QPointF origin)
{
    appendNumber(out, p.x() + origin.x());
    out.append(' ');
    appendNumber(out, p.y() + origin.y());
    out.append(' ');
}

// The name token, its characters as they are when all are regular; in a
// literal string its backslashes are escaped too.
void appendNameTokenChars(Output& out, QStringView name, bool inLiteral)
{
    char* const start = out.room(size_t(name.size()));
    char* p = start;
    bool regular = true;
    for (const QChar qc : name) {
        const char16_t c = qc.unicode();
        regular = regular && isRegularNameChar(c) && !(inLiteral && c == '\\');
        *p++ = char(c);
    }
    if (regular) {
        out.advance(p);
        return;
    }
    static const char hex[] = "0123456789abcdef";
    for (const char byte : name.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if (inLiteral && c == '\\') {
            out.literal("\\\\");
        } else if (isRegularNameChar(c)) {
            out.append(char(c));
        } else {
            const char escaped[3] = {'#', hex[c >> 4], hex[c & 15]};
            out.append(escaped, 3);
        }
    }
}

} // namespace

Output::Output(qsizetype capacity)
    : ByteWriter(capacity), m_quarter(std::numeric_limits<qint64>::min()), m_day(std::numeric_limits<qint64>::min())
{
}

void appendNameToken(Output& out, QStringView name)
{
    out.append('/');
    appendNameTokenChars(out, name, false);
}

QByteArray nameToken(const QString& name)
{
    Output out(name.size() * 3 + 8);
    appendNameToken(out, name);
    return out.take();
}

void appendTextString(Output& out, QStringView text)
{
    // Most text is printable Latin-1: it is written as it is looked at, and
    // written again only when it needs escapes or UTF-16.
    const size_t n = size_t(text.size());
    char* p = out.room(n + 2);
    *p++ = '(';
    unsigned kind = 0;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        kind |= literalClass(c);
        *p++ = char(c);
    }
    if (kind == 0) {
        *p++ = ')';
        out.advance(p);
        return;
    }
    if (kind & 2) {
        p = out.room(6 + 4 * n);
        std::memcpy(p, "<FEFF", 5);
        p += 5;
        for (const QChar qc : text) {
            const char16_t c = qc.unicode();
            std::memcpy(p, kHexPairs.data() + 2 * (c >> 8), 2);
            std::memcpy(p + 2, kHexPairs.data() + 2 * (c & 0xFF), 2);
            p += 4;
        }
        *p++ = '>';
        out.advance(p);
        return;
    }
    p = out.room(2 + 2 * n);
    *p++ = '(';
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case '(': *p++ = '\\'; *p++ = '('; break;
        case ')': *p++ = '\\'; *p++ = ')'; break;
        case '\\': *p++ = '\\'; *p++ = '\\'; break;
        case '\r': *p++ = '\\'; *p++ = 'r'; break;
        case '\n': *p++ = '\\'; *p++ = 'n'; break;
        case '\t': *p++ = '\\'; *p++ = 't'; break;
        default: *p++ = char(c);
        }
    }
    *p++ = ')';
    out.advance(p);
}

QByteArray textString(const QString& text)
{
    Output out(text.size() * 4 + 8);
    appendTextString(out, text);
    return out.take();
}

QByteArray number(double value)
{
    Output out(64);
    appendNumber(out, value);
    return out.take();
}

namespace {

qint64 quarterHour(qint64 secs)
{
    return secs / 900 - (secs % 900 < 0 ? 1 : 0);
}

// The local zone's offset at a time. Asking the system for it reads the
// zone's file each time; zones change their offset only on quarter hours,
// so the answer of a quarter hour is kept (with the zone it was for).
int keptLocalOffsetSeconds(qint64 secs)
{
    struct Kept {
        std::string zone;
        qint64 quarter = std::numeric_limits<qint64>::min();
        int offset = 0;
    };
    static thread_local Kept kept;
    const char* tz = std::getenv("TZ");
    const std::string zone = tz ? tz : "";
    const qint64 quarter = quarterHour(secs);
    if (quarter != kept.quarter || zone != kept.zone) {
        kept.offset = QDateTime::fromSecsSinceEpoch(secs).offsetFromUtc();
        kept.quarter = quarter;
        kept.zone = zone;
    }
    return kept.offset;
}

} // namespace

namespace {

// Two digits of the value (its last two).
char* writeTwoDigits(char* p, qint64 value)
{
    std::memcpy(p, kDigitPairs + 2 * (value % 100), 2);
    return p + 2;
}

} // namespace

int Output::localOffsetSeconds(qint64 secs)
{
    const qint64 quarter = quarterHour(secs);
    if (quarter != m_quarter) {
        m_offset = keptLocalOffsetSeconds(secs);
        m_quarter = quarter;
    }
    return m_offset;
}

char* Output::writeDate(char* p, qint64 secs)
{
    const int offset = localOffsetSeconds(secs);
    const qint64 local = secs + offset;
    const qint64 days = local / 86400 - (local % 86400 < 0 ? 1 : 0);
    const qint64 daySecs = local - days * 86400;
    if (days != m_day) {
        // The civil date of the day count.
        const qint64 z = days + 719468;
        const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
        const qint64 doe = z - era * 146097;
        const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const qint64 mp = (5 * doy + 2) / 153;
        const int day = int(doy - (153 * mp + 2) / 5 + 1);
        const int month = int(mp < 10 ? mp + 3 : mp - 9);
        const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
        m_day = days;
        m_dayInRange = year >= 0 && year <= 9999;
        char* d = m_dayText;
        *d++ = 'D';
        *d++ = ':';
        d = writeTwoDigits(d, year / 100);
        d = writeTwoDigits(d, year);
        d = writeTwoDigits(d, month);
        writeTwoDigits(d, day);
    }
    if (!m_dayInRange)
        return nullptr;
    std::memcpy(p, m_dayText, 10);
    p += 10;
    p = writeTwoDigits(p, daySecs / 3600);
    p = writeTwoDigits(p, daySecs / 60 % 60);
    p = writeTwoDigits(p, daySecs % 60);
    const int minutes = offset / 60;
    *p++ = minutes == 0 ? 'Z' : minutes < 0 ? '-' : '+';
    p = writeTwoDigits(p, std::abs(minutes) / 60);
    *p++ = '\'';
    p = writeTwoDigits(p, std::abs(minutes) % 60);
    *p++ = '\'';
    return p;
}

QByteArray fdfDateString(const QDateTime& date)
{
    if (!date.isValid())
        return QByteArray();
    Output out(64);
    char* p = out.room(24);
    if (char* end = out.writeDate(p, date.toSecsSinceEpoch()))
        out.advance(end);
    return out.take();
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

// Room to start with for each note: most take 300 to 400 bytes. The file
// is written into one buffer, cut to size at the end; a book whose notes
// take more grows it (by copying) once or twice. The allocator keeps that
// memory for reuse (LargeBuffers::keepFreedMemoryForReuse), so an export
// after the first faults in no new pages.
constexpr qsizetype kFDFBytesPerNote = 512;
// The most room asked for at the start (a book of a hundred thousand notes
// grows it rather than reserving hundreds of megabytes it may not fill).
constexpr qsizetype kFDFFirstRoomAtMost = qsizetype(64) << 20;

} // namespace

QByteArray notesFDFData(const QList<std::shared_ptr<CPDFAnnotation>>& notes, const QString& fileName,
                        const QStringList& fileIDStrings)
{
    Output out(std::min(notes.size() * kFDFBytesPerNote + 4096, kFDFFirstRoomAtMost));
    out.literal("%FDF-1.2\n%\xE2\xE3\xCF\xD3\n");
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
        char* p = out.room(digits + 8);
        std::memcpy(p, number, digits);
        std::memcpy(p + digits, " 0 obj<<", 8);
        out.advance(p + digits + 8);
        a->appendFDFBody(out);
        out.literal(">>\nendobj\n");
        references.append(number, digits);
        references += " 0 R ";
    }
    const qint64 root = i + 1;
    appendCount(out, (unsigned long long)root);
    out.literal(" 0 obj<</FDF<</Annots[");
    out.append(references.data(), references.size());
    out.literal("]/F");
    appendTextString(out, fileName);
    if (fileIDStrings.size() == 2) {
        out.literal("/ID[");
        for (const QString& id : fileIDStrings) {
            out.append('<');
            for (const QChar c : id)
                if (c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
                    out.append(char(c.toLower().unicode()));
            out.append('>');
        }
        out.append(']');
    }
    out.literal(">>>>\nendobj\ntrailer\n<</Root ");
    appendCount(out, (unsigned long long)root);
    out.literal(" 0 R>>\n%%EOF\n");
    return out.take();
}

} // namespace FDF

// ---- the dictionary bodies ----

QByteArray CPDFAnnotation::fdfString() const
{
    FDF::Output out(1024);
    appendFDFBody(out);
    return out.take();
}

void CPDFAnnotation::appendFDFBody(FDF::Output& out) const
{
    using namespace FDF;
    out.literal("/Type/Annot/Subtype");
    appendNameToken(out, m_type);
    const QRectF b = bounds();
    out.literal("/Rect");
    appendArray(out, {b.x(), b.y(), b.x() + b.width(), b.y() + b.height()});
    out.literal("/Page ");
    appendCount(out, (unsigned long long)std::max<qint64>(0, pageIndex()));
    out.literal("/F 4");
    appendColor(out, "/C", color());
    out.literal("/BS<</W");
    if (m_border) {
        out.append(' ');
        appendNumber(out, m_border->lineWidth);
        out.literal("/S/");
        const char* style = borderStyleName(m_border->style);
        out.append(style, std::strlen(style));
        out.literal("/D[");
        for (qsizetype k = 0; k < m_dashPattern.size(); ++k) {
            if (k)
                out.append(' ');
            appendNumber(out, m_dashPattern[k]);
        }
        out.append(']');
    } else {
        out.literal(" 0.0");
    }
    out.literal(">>/Contents");
    appendTextString(out, contents());
    if (m_modificationDate.isValid()) {
        char* p = out.room(32);
        std::memcpy(p, "/M(", 3);
        if (char* end = out.writeDate(p + 3, m_modificationDate.toSecsSinceEpoch())) {
            *end++ = ')';
            out.advance(end);
        }
    }
    if (!m_userName.isEmpty()) {
        out.literal("/T");
        appendTextString(out, m_userName);
    }
}

void CPDFAnnotationShape::appendFDFBody(FDF::Output& out) const
{
    using namespace FDF;
    CPDFAnnotation::appendFDFBody(out);
    appendColor(out, "/IC", interiorColor());
}

void CPDFAnnotationLine::appendFDFBody(FDF::Output& out) const
{
    using namespace FDF;
    CPDFAnnotation::appendFDFBody(out);
    out.literal("/LE[/");
    const char* start = lineEndingName(startLineStyle());
    out.append(start, std::strlen(start));
    out.append('/');
    const char* end = lineEndingName(endLineStyle());
    out.append(end, std::strlen(end));
    out.literal("]/L");
    const QPointF origin = bounds().topLeft();
    appendArray(out, {startPoint().x() + origin.x(), startPoint().y() + origin.y(), endPoint().x() + origin.x(),
                      endPoint().y() + origin.y()});
    appendColor(out, "/IC", interiorColor());
}

void CPDFAnnotationNote::appendFDFBody(FDF::Output& out) const
{
    CPDFAnnotation::appendFDFBody(out);
    out.literal("/Name/");
    const char* icon = FDF::iconName(iconType());
    out.append(icon, std::strlen(icon));
}

void CPDFAnnotationFreeText::appendFDFBody(FDF::Output& out) const
{
    using namespace FDF;
    CPDFAnnotation::appendFDFBody(out);
    const QColor c = m_fontColor.isValid() ? m_fontColor : QColor(Qt::black);
    const double red = c.redF(), green = c.greenF(), blue = c.blueF();
    const QString fontName = this->fontName();
    const double size = fontSize() > 0 ? fontSize() : 12.0;
    // The appearance is a literal string of PDF operators: the font's name
    // is a name token inside it (spaces in it written as #20, so that the
    // name reads back whole), and only a backslash in that needs an escape.
    out.literal("/DA(/");
    appendNameTokenChars(out, fontName, true);
    out.append(' ');
    appendNumber(out, size);
    out.literal(" Tf ");
    appendNumber(out, red);
    out.append(' ');
    appendNumber(out, green);
    out.append(' ');
    appendNumber(out, blue);
    out.literal(" rg)");
    const int align = alignment();
    const char* alignName = align == 1 ? "right" : align == 2 ? "center" : "left";
    static const char hexDigits[] = "0123456789abcdef";
    char colorHex[6];
    for (int k = 0; const double f : {red, green, blue}) {
        const int b = int(std::clamp(f, 0.0, 1.0) * 255);
        colorHex[k++] = hexDigits[b >> 4];
        colorHex[k++] = hexDigits[b & 15];
    }
    // The style is a text string like any other, written as it is when the
    // font's name needs no escape (the rest is plain ASCII).
    bool plainName = true;
    for (const QChar ch : fontName)
        plainName = plainName && literalClass(ch.unicode()) == 0;
    if (plainName) {
        out.literal("/DS(font: ");
        char* p = out.room(size_t(fontName.size()) + 1);
        for (const QChar ch : fontName)
            *p++ = char(ch.unicode());
        *p++ = ' ';
        out.advance(p);
        appendNumber(out, size);
        out.literal("pt; text-align:");
        out.append(alignName, std::strlen(alignName));
        out.literal("; color:#");
        out.append(colorHex, 6);
        out.append(')');
    } else {
        Output sizeOut(32);
        appendNumber(sizeOut, size);
        QString style;
        style.reserve(fontName.size() + 64);
        style += QLatin1String("font: ");
        style += fontName;
        style += QLatin1Char(' ');
        style += QLatin1String(sizeOut.take());
        style += QLatin1String("pt; text-align:");
        style += QLatin1String(alignName);
        style += QLatin1String("; color:#");
        style += QLatin1String(colorHex, 6);
        out.literal("/DS");
        appendTextString(out, style);
    }
    out.literal("/Q ");
    appendCount(out, (unsigned long long)fdfQuaddingFromAlignment(align));
}

void CPDFAnnotationMarkup::appendFDFBody(FDF::Output& out) const
{
    using namespace FDF;
    CPDFAnnotation::appendFDFBody(out);
    out.literal("/QuadPoints[");
    const QPointF origin = bounds().topLeft();
    for (const QPointF& p : m_points)
        appendPoint(out, p, origin);
    out.append(']');
}

void CPDFAnnotationLink::appendFDFBody(FDF::Output& out) const
{
    using namespace FDF;
    CPDFAnnotation::appendFDFBody(out);
    if (m_url.isEmpty() && m_action.kind == PDFLinkAction::GoTo && m_action.pageIndex >= 0) {
        // A page of this PDF: an FDF file has no page objects, so the page
        // is named by its index, as /Page names the annotation's own.
        out.literal("/A<</S/GoTo/D[");
        appendCount(out, (unsigned long long)m_action.pageIndex);
        out.literal("/XYZ ");
        appendNumber(out, m_action.point.x());
        out.append(' ');
        appendNumber(out, m_action.point.y());
        out.literal(" null]>>");
        return;
    }
    const QString target = noteProperties().value(NoteProperty::ActionURL).toString();
    if (target.isEmpty())
        return;
    out.literal("/A<</S/URI/URI");
    // A URI is seven-bit text; anything else in it is percent-encoded.
    appendTextString(out, QString::fromLatin1(QUrl(target).toEncoded()));
    out.literal(">>");
}

void CPDFAnnotationInk::appendFDFBody(FDF::Output& out) const
{
    using namespace FDF;
    CPDFAnnotation::appendFDFBody(out);
    out.literal("/InkList[");
    const QPointF origin = bounds().topLeft();
    for (const QPainterPath& path : m_paths) {
        out.append('[');
        for (const QPointF& p : pathElementEndPoints(path))
            appendPoint(out, p, origin);
        out.append(']');
    }
    out.append(']');
}

} // namespace wf
