/*
 * Turns HTML fragments and text with entities into plain text, and offers small operations on
 * strings, URLs and lists. stringByRemovingHTML cuts the tags and caps the length, then passes the
 * rest to stringByUnescapingExtendedCharacters, which decodes entities and trims; the summary and
 * title functions fold white space or pick a line from that result. Numeric entities share one
 * parser and named ones a single table. Inputs are left unchanged and results are new strings; the
 * lasting state is constant tables set up on first use.
 */
#include "foundation/TextHelpers.h"

#include <QHash>
#include <QMetaType>
#include <QUrl>

#include <cstring>

namespace wf {

namespace {

// Counted in UTF-16 units after tags are removed but before entities are decoded, so "&amp;" uses
// five.
constexpr qsizetype kRemoveHTMLLimit = 600;
constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// The caller must have checked isHexDigit; any other character would fall into the last case and
// give a meaningless number. For "b" the result is 98 - 97 + 10 = 11.
uint32_t hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return u - 'A' + 10;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return isAsciiDigit(c) || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// The value of a numeric entity name ("#65", "#x41"), saturating instead of
// wrapping so that a huge number cannot come back as a small valid one.
// ok is false when the name is not numeric.
int64_t numericEntityValue(const QString& name, bool* ok)
{
    *ok = false;
    // Two characters are needed because at(1) is read below.
    if (name.size() < 2 || name.at(0) != u'#')
        return 0;
    // Far above the largest code point, so a capped value still reads as U+FFFD, and small enough
    // that one more step of times 16 plus 15 fits in 64 bits.
    constexpr int64_t cap = int64_t(1) << 40;
    int64_t value = 0;
    // "#x41" goes 4, then 4 * 16 + 1 = 65. Reading stops at the first character that is no hex
    // digit, and "#x" alone counts as numeric with value 0.
    if (name.at(1) == u'x' || name.at(1) == u'X') {
        for (qsizetype i = 2; i < name.size() && isHexDigit(name.at(i)); ++i)
            value = std::min(cap, value * 16 + hexDigitValue(name.at(i)));
        *ok = true;
        return value;
    }
    // Like reading an integer: leading white space and a sign are allowed.
    qsizetype i = 1;
    while (i < name.size() && (name.at(i) == u' ' || name.at(i) == u'\t' || name.at(i) == u'\n'))
        ++i;
    bool negative = false;
    if (i < name.size() && (name.at(i) == u'-' || name.at(i) == u'+'))
        negative = name.at(i++) == u'-';
    for (; i < name.size() && isAsciiDigit(name.at(i)); ++i)
        value = std::min(cap, value * 10 + (name.at(i).unicode() - '0'));
    *ok = true;
    // A negative value ends up as a space in textOfCodeValue.
    return negative ? -value : value;
}

bool isSurrogateValue(int64_t v)
{
    return v >= 0xD800 && v <= 0xDFFF;
}

// Text of a numeric entity's value. Small values (controls and space) read
// as a space; values that are no character read as U+FFFD.
QString textOfCodeValue(int64_t value)
{
    if (value <= 32)
        return QStringLiteral(" ");
    // A surrogate that gets this far has no partner; pairs written as two references are joined
    // earlier, in stringByUnescapingExtendedCharacters.
    if (value > kMaxCodePoint || isSurrogateValue(value))
        return QString(QChar(kReplacementCharacter));
    const char32_t cp = static_cast<char32_t>(value);
    // Above 0xFFFF this makes two units: 0x1F600 becomes D83D DE00.
    return QString::fromUcs4(&cp, 1);
}

struct EntityRow {
    const char* name;
    char16_t value;
};

const QHash<QString, QString>& entityTable()
{
    // Initialised once, even when several threads arrive together, and only read afterwards. Keys
    // are case-sensitive, as "sigma" and "Sigma" need.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        // 9 plain names, 92 Latin-1 names and 4 extra ones.
        t.reserve(105);
        t.insert("lt", "<");
        t.insert("gt", ">");
        t.insert("quot", "\"");
        t.insert("amp", "&");
        t.insert("rsquo", "'");
        t.insert("lsquo", "'");
        t.insert("apos", "'");
        t.insert("hellip", "...");
        // A plain space rather than U+00A0, so that normalised can fold it with its neighbours;
        // the numeric form "&#160;" keeps U+00A0.
        t.insert("nbsp", " ");
        // The Latin-1 references from 161 to 254, less shy (173) and Acirc (194).
        static const char* const latin1[] = {
            "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
            "laquo",  "not",    nullptr,  "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",
            "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34",
            "iquest", "Agrave", "Aacute", nullptr,  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave",
            "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve",
            "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",
            "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",
            "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
            "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave", "uacute",
            "ucirc",  "uuml",   "yacute", "thorn"};
        // The code comes from the position, as "copy" at index 8 gives 169. A lost row would shift
        // all names after it, and the null places keep the count right.
        static_assert(sizeof(latin1) / sizeof(latin1[0]) == 254 - 161 + 1);
        for (int i = 0; i < int(sizeof(latin1) / sizeof(latin1[0])); ++i) {
            if (latin1[i])
                t.insert(QString::fromLatin1(latin1[i]), QString(QChar(char16_t(161 + i))));
        }
        static const EntityRow extra[] = {{"sigma", 0x03C3}, {"Sigma", 0x03A3}, {"bull", 0x2022}, {"euro", 0x20AC}};
        for (const EntityRow& row : extra)
            t.insert(QString::fromLatin1(row.name), QString(QChar(row.value)));
        return t;
    }();
    return table;
}

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r';
}

} // namespace

qsizetype indexOfAscii(QStringView text, char c, qsizetype from)
{
    // Besides refusing bad starts, this covers empty text, so the pointer arithmetic below has at
    // least one unit to work on.
    if (from < 0 || from >= text.size() || uchar(c) > 0x7F)
        return -1;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // A unit c is the byte c and a zero; the byte c at an odd place is the
    // high byte of some other unit.
    const char* const base = reinterpret_cast<const char*>(text.utf16());
    const char* const end = base + 2 * text.size();
    for (const char* at = base + 2 * from; at < end;) {
        const auto* hit = static_cast<const char*>(std::memchr(at, c, size_t(end - at)));
        if (!hit)
            return -1;
        // Searching for "a" (0x61), U+6100 gives a hit at an odd offset and U+0161 one at an even
        // offset whose next byte is 1; both are rejected. hit[1] is read only for an even offset,
        // where the unit's second byte lies within the text.
        const qsizetype offset = hit - base;
        if ((offset & 1) == 0 && hit[1] == 0)
            return offset / 2;
        // Moves on by a single byte, since the rejected hit may be directly followed by a real
        // one.
        at = hit + 1;
    }
    return -1;
#else
    return text.indexOf(QLatin1Char(c), from);
#endif
}

namespace NSString_ZOdu {

// Reads the leading hex digits and stops at the first other character, so "1Fz" gives 31, and
// "0x1F" gives 0 because of the "x". Beyond eight digits the higher ones are shifted out.
uint32_t hexValue(const QString& self)
{
    uint32_t value = 0;
    for (qsizetype i = 0; i < self.size() && isHexDigit(self.at(i)); ++i)
        value = value * 16 + hexDigitValue(self.at(i));
    return value;
}

QString stringByRemovingHTML(const QString& string)
{
    // Built by appending rather than by deleting in place, so a long text
    // with many tags costs one pass. pos is where the walk would stand in
    // the text with the tags so far removed.
    QString out;
    out.reserve(std::min<qsizetype>(string.size(), kRemoveHTMLLimit + 16));
    qsizetype flushed = 0;  // string[flushed, i) is still to be copied
    bool quoted = false;
    qsizetype tagStart = -1;
    qsizetype i = 0;
    for (; i < string.size(); ++i) {
        // The length out would have if the pending text were copied now; the limit is measured
        // against this.
        const qsizetype pos = out.size() + (i - flushed);
        // The limit is not applied inside an open tag, so a tag that began before it can still be
        // recognised and dropped whole.
        if (tagStart < 0 && pos >= kRemoveHTMLLimit)
            break;
        const QChar c = string.at(i);
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && c == u'<') {
            // A second "<" moves the start, which leaves the earlier one as text: in "a < b <i>"
            // only "<i>" is removed.
            tagStart = i;
        } else if (!quoted && c == u'>' && tagStart >= 0 && i - tagStart >= 2) {
            // At least one character must stand between the brackets, so "<>" stays as text. Lower
            // case lets "<BR>" match below.
            const QString tag = string.mid(tagStart, i - tagStart + 1).toLower();
            qsizetype n = tag.startsWith(QLatin1String("</")) ? 2 : 1;
            const qsizetype nameStart = n;
            while (n < tag.size() && tag.at(n) >= u'a' && tag.at(n) <= u'z')
                ++n;
            const QStringView name = QStringView(tag).mid(nameStart, n - nameStart);
            out.append(QStringView(string).mid(flushed, tagStart - flushed));
            // The name decides for br, so "<br/>" and "<br />" break the line too, whereas p and
            // div do so only in their bare opening form.
            if (name == u"br" || tag == QLatin1String("<p>") || tag == QLatin1String("<div>"))
                out.append(u'\n');
            flushed = i + 1;
            tagStart = -1;
            quoted = false;
        }
    }
    // Copies what follows the last removed tag, including a "<" that was never closed.
    if (out.size() < kRemoveHTMLLimit)
        out.append(QStringView(string).mid(flushed, std::min(string.size() - flushed, kRemoveHTMLLimit - out.size())));
    // An open tag suspends the limit check and a later "<" can move tagStart beyond it, so the
    // text copied in front of that tag may be too long.
    if (out.size() > kRemoveHTMLLimit)
        out.truncate(kRemoveHTMLLimit);
    if (out.size() == kRemoveHTMLLimit && out.at(kRemoveHTMLLimit - 1).isHighSurrogate())
        out.truncate(kRemoveHTMLLimit - 1);  // never keep half a pair
    // Decoded only after the tags are gone, so that "&lt;b&gt;" comes out as the text "<b>" and is
    // not taken for a tag.
    return stringByUnescapingExtendedCharacters(out);
}

QString summaryTextFromHTML(const QString& self)
{
    return normalised(stringByRemovingHTML(self));
}

QString titleTextFromHTML(const QString& self)
{
    // The line ends put in for br, p and div do the splitting here: "One<br>Two" gives "One".
    return firstNonBlankLine(stringByRemovingHTML(self));
}

// Leading white space vanishes, but a trailing run leaves one space: "\ta \n b " becomes "a b ".
// summaryTextFromHTML passes text that is already trimmed, so its result has none at the end.
QString normalised(const QString& self)
{
    QString out;
    out.reserve(self.size());
    for (QChar c : self) {
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
        if (c == u' ' && (out.isEmpty() || out.back() == u' '))
            continue;
        out.append(c);
    }
    return out;
}

QString firstNonBlankLine(const QString& self)
{
    qsizetype start = 0;
    // Equality admits the empty last line after a final line end; the check further down ends the
    // loop. "\r\n" merely produces an extra blank line, which is skipped.
    while (start <= self.size()) {
        qsizetype end = start;
        while (end < self.size() && !isLineEnd(self.at(end)))
            ++end;
        qsizetype a = start;
        qsizetype b = end;
        while (a < b && (self.at(a) == u' ' || self.at(a) == u'\t'))
            ++a;
        while (b > a && (self.at(b - 1) == u' ' || self.at(b - 1) == u'\t'))
            --b;
        if (a < b)
            return self.mid(a, b - a);
        if (end >= self.size())
            break;
        start = end + 1;
    }
    return QString(QLatin1String(""));
}

QString firstWord(const QString& self)
{
    const QString t = trim(self);
    // Only the space character separates words, so a tab or line end stays inside the first word.
    const qsizetype space = t.indexOf(u' ');
    return space < 0 ? t : t.left(space);
}

QString trim(const QString& self)
{
    return self.trimmed();
}

bool isBlank(const QString& self)
{
    return trim(self).isEmpty();
}

qsizetype indexOfCharacterInString(const QString& self, char character, qsizetype start)
{
    // Only ASCII can be asked for: a byte above 127 is negative here.
    if (character < 0 || start < 0 || start >= self.size())
        return NSNotFound;
    // Callers compare with NSNotFound, so the -1 of indexOfAscii must not leak out.
    const qsizetype at = indexOfAscii(self, character, start);
    return at < 0 ? NSNotFound : at;
}

bool hasCharacter(const QString& self, char character)
{
    return indexOfCharacterInString(self, character, 0) != NSNotFound;
}

QString stringByDeletingLastURLComponent(const QString& self)
{
    qsizetype prefix = 0;
    if (self.startsWith(QLatin1String("http://")))
        prefix = 7;
    else if (self.startsWith(QLatin1String("https://")))
        prefix = 8;
    // One trailing slash is ignored, so "a/b/" and "a/b" both give "a". The scan stops at prefix
    // to keep the scheme's own slashes; with just a host, the string comes back as it was.
    qsizetype end = self.size();
    if (end > prefix && self.at(end - 1) == u'/')
        --end;
    for (qsizetype i = end - 1; i >= prefix; --i) {
        if (self.at(i) == u'/')
            return self.left(i);
    }
    return self;
}

QString stringByAppendingURLComponent(const QString& self, const QString& component)
{
    QString out = self;
    if (!out.isEmpty() && !out.endsWith(u'/'))
        out.append(u'/');
    // One leading slash is dropped so that the parts meet at a single one: "a/" and "/b" give
    // "a/b". With an empty self the result is "b", without a slash.
    out.append(component.startsWith(u'/') ? QStringView(component).mid(1) : QStringView(component));
    return out;
}

// ASCII passes through untouched, "&" and "<" included, so entities already in the text survive,
// but the result is not escaped as HTML markup.
QString stringByEscapingExtendedCharacters(const QString& self)
{
    QString out;
    out.reserve(self.size());
    for (qsizetype i = 0; i < self.size(); ++i) {
        const QChar c = self.at(i);
        if (c.unicode() <= 127) {
            out.append(c);
        } else if (c.isHighSurrogate() && i + 1 < self.size() && self.at(i + 1).isLowSurrogate()) {
            // One reference for the whole character: a reference to half of
            // a pair is no character at all.
            out.append(QStringLiteral("&#%1;").arg(QChar::surrogateToUcs4(c, self.at(i + 1))));
            // The low half went into the reference just written.
            ++i;
        } else {
            out.append(QStringLiteral("&#%1;").arg(c.unicode()));
        }
    }
    return out;
}

// Walks from one "&" to the next and never rescans its own output, so "&amp;lt;" becomes "&lt;"
// and not "<".
QString stringByUnescapingExtendedCharacters(const QString& self)
{
    QString out;
    out.reserve(self.size());
    qsizetype i = 0;
    // A high surrogate written as its own reference, waiting for its partner
    // (text escaped one UTF-16 unit at a time).
    int64_t pendingHigh = -1;
    // Must run before anything but the matching low half is appended; otherwise the replacement
    // character would land after text that follows it.
    auto flushPending = [&] {
        if (pendingHigh >= 0)
            out.append(QChar(kReplacementCharacter));
        pendingHigh = -1;
    };
    while (i < self.size()) {
        const qsizetype amp = self.indexOf(u'&', i);
        if (amp < 0) {
            flushPending();
            out.append(QStringView(self).mid(i));
            break;
        }
        if (amp > i)
            flushPending();
        out.append(QStringView(self).mid(i, amp - i));
        // The entity runs only as far as characters that can belong to it.
        qsizetype p = amp + 1;
        if (p < self.size() && self.at(p) == u'#') {
            ++p;
            const bool hex = p < self.size() && (self.at(p) == u'x' || self.at(p) == u'X');
            if (hex)
                ++p;
            const qsizetype digitsStart = p;
            while (p < self.size() && (hex ? isHexDigit(self.at(p)) : isAsciiDigit(self.at(p))))
                ++p;
            // No digits after "&#" or "&#x": just the "&" is written, and the rest is read again
            // as ordinary text.
            if (p == digitsStart) {
                flushPending();
                out.append(u'&');
                i = amp + 1;
                continue;
            }
            const QString name = self.mid(amp + 1, p - amp - 1);
            // The semicolon is optional after a number, so "&#65 B" reads "A B".
            if (p < self.size() && self.at(p) == u';')
                ++p;
            bool ok = false;
            const int64_t value = numericEntityValue(name, &ok);
            // "&#55357;&#56832;" is D83D then DE00: the first reference waits here and the second
            // completes the pair. A low half with nothing waiting goes to textOfCodeValue and
            // becomes U+FFFD.
            if (value >= 0xD800 && value <= 0xDBFF) {
                flushPending();
                pendingHigh = value;
            } else if (value >= 0xDC00 && value <= 0xDFFF && pendingHigh >= 0) {
                out.append(QChar(char16_t(pendingHigh)));
                out.append(QChar(char16_t(value)));
                pendingHigh = -1;
            } else {
                flushPending();
                out.append(textOfCodeValue(value));
            }
            i = p;
            continue;
        }
        flushPending();
        while (p < self.size() && isAsciiAlnum(self.at(p)))
            ++p;
        // A named entity needs both a name and the semicolon, so "a & b" and "AT&T" keep their
        // "&".
        if (p > amp + 1 && p < self.size() && self.at(p) == u';') {
            out.append(mapEntityToString(self.mid(amp + 1, p - amp - 1)));
            i = p + 1;
        } else {
            out.append(u'&');
            i = amp + 1;
        }
    }
    // Needed when the text ends with a high half's reference, as the loop then stops without
    // passing the branch for remaining text.
    flushPending();
    // Outer white space is lost even when the text holds no entity, so escaping and unescaping
    // does not restore it.
    return trim(out);
}

// Takes the name without "&" and ";". An unknown name is put back in its original spelling, so
// nothing disappears from the text.
QString mapEntityToString(const QString& entity)
{
    if (entity.size() >= 2 && entity.at(0) == u'#') {
        bool ok = false;
        const int64_t value = numericEntityValue(entity, &ok);
        return textOfCodeValue(value);
    }
    const auto& table = entityTable();
    const auto it = table.constFind(entity);
    if (it != table.constEnd())
        return it.value();
    return QStringLiteral("&%1;").arg(entity);
}

// Dots are replaced as well, so "a.b/c" becomes "a_b_c"; an extension has to be added afterwards.
// Different inputs can give the same result.
QString convertStringToValidPath(const QString& self)
{
    QString out = self;
    for (QChar& c : out) {
        if (c == u'.' || c == u'/' || c == u'?' || c == u'*')
            c = u'_';
    }
    return out;
}

QString baseURL(const QString& self)
{
    const QUrl url(self, QUrl::StrictMode);
    // Text that does not parse strictly, or has no host such as a relative path, is returned
    // whole. Otherwise the host alone remains, without port or path.
    if (!url.isValid() || url.host().isEmpty())
        return self;
    return url.host();
}

// Orders "a2" before "a10" and ignores case. Zero does not mean identical strings: "a02" and "A2"
// compare equal.
int numericCompare(const QString& self, const QString& string)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < self.size() && j < string.size()) {
        if (isAsciiDigit(self.at(i)) && isAsciiDigit(string.at(j))) {
            // Numbers by value: skip leading zeros, then the longer run is
            // larger, then the first differing digit decides.
            while (i < self.size() && self.at(i) == u'0')
                ++i;
            while (j < string.size() && string.at(j) == u'0')
                ++j;
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < self.size() && isAsciiDigit(self.at(ei)))
                ++ei;
            while (ej < string.size() && isAsciiDigit(string.at(ej)))
                ++ej;
            // Comparing run lengths first avoids converting to a number, so runs of any length
            // work. A run of zeros has length 0 here and sorts below any other number.
            if (ei - i != ej - j)
                return ei - i < ej - j ? -1 : 1;
            for (; i < ei; ++i, ++j) {
                if (self.at(i) != string.at(j))
                    return self.at(i) < string.at(j) ? -1 : 1;
            }
            // Both runs were equal and are used up, so the bounds are checked again before the
            // next characters are read.
            continue;
        }
        const char16_t a = self.at(i).toCaseFolded().unicode();
        const char16_t b = string.at(j).toCaseFolded().unicode();
        if (a != b)
            return a < b ? -1 : 1;
        ++i;
        ++j;
    }
    // At least one string has ended: two that ended together are equal, otherwise the shorter goes
    // first, as "a" before "ab".
    const bool selfLeft = i < self.size();
    const bool stringLeft = j < string.size();
    if (selfLeft == stringLeft)
        return 0;
    return selfLeft ? 1 : -1;
}

} // namespace NSString_ZOdu

namespace NSArray_ZOdu {

qsizetype indexOfStringInArray(const QStringList& self, const QString& string)
{
    const qsizetype at = self.indexOf(string);
    return at < 0 ? NSNotFound : at;
}

// Lists after the first object are opened by one level, while the first is kept whole: [1], [2,
// 3], 4 gives [[1], 2, 3, 4]. Lists nested deeper stay as they are.
QVariantList arrayByExpandingAllArrayObjects(std::initializer_list<QVariant> objects)
{
    QVariantList out;
    bool first = true;
    for (const QVariant& object : objects) {
        if (!object.isValid())
            break;  // the end of the list, as a nil would be
        const int type = object.typeId();
        if (!first && type == QMetaType::QVariantList) {
            out.append(object.toList());
        } else if (!first && type == QMetaType::QStringList) {
            for (const QString& s : object.toStringList())
                out.append(s);
        } else {
            out.append(object);
        }
        first = false;
    }
    return out;
}

} // namespace NSArray_ZOdu

} // namespace wf
