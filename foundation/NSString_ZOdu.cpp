/*
 * Text helpers for cleaning, escaping and comparing strings, with a small character-set class
 * built on a test function. Several of them look for work first and return the input itself when
 * there is none. The percent-escape functions use a null string for failure, which callers must
 * tell apart from an empty result; isPercentEscaped relies on this and on the exact form the
 * encoder writes, since it decodes, encodes again and compares. White space is judged by the same
 * isWhite throughout.
 */
#include "foundation/NSString_ZOdu.h"

#include "platform/FileBookmark.h"
#include "platform/TextEncoding.h"

#include <QCryptographicHash>
#include <QUrl>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <optional>

namespace wf {
namespace {

bool isNewline(char32_t c)
{
    // Line feed, vertical tab, form feed and carriage return, then next line, line separator and
    // paragraph separator.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhite(char32_t c)
{
    // The tab and the newlines are not in the space-separator category and need their own test.
    // The category brings in the no-break space, U+00A0, among others.
    if (c == 0x09 || isNewline(c))
        return true;
    return QChar::category(c) == QChar::Separator_Space;
}

// Lossy conversion into a single-byte range: characters beyond it lose
// their accents when that brings them in, else become "?".
QString lossyInto(const QString& self, char32_t limit)
{
    QString out;
    out.reserve(self.size());
    // Goes by code point, so a character beyond U+FFFF gives one "?" and not two.
    for (const char32_t c : self.toUcs4()) {
        if (c < limit) {
            out += QChar(char16_t(c));
            continue;
        }
        // Decomposition puts the base letter first: é with limit 0x80 becomes e plus an accent,
        // and only the e is kept. A letter such as ß does not decompose and becomes "?".
        const QString base = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D);
        if (!base.isEmpty() && base.at(0).unicode() < limit)
            out += base.at(0);
        else
            out += QLatin1Char('?');
    }
    return out;
}

bool isUnreserved(uchar b)
{
    // The unreserved characters of RFC 3986. Anything else is escaped, including "/", "&" and "=",
    // so the encoder suits single components rather than whole URLs.
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
           b == '.' || b == '_' || b == '~';
}

int hexDigit(ushort c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Lets the decoder tell a bad digit from the value 0.
    return -1;
}

} // namespace

NSCharacterSet NSCharacterSet::characterSetWithCharactersInString(const QString& chars)
{
    const QList<uint> list = chars.toUcs4();
    QSet<char32_t> set;
    for (uint c : list)
        set.insert(char32_t(c));
    // The test holds its own copy of the set, so it does not depend on the string passed in.
    return NSCharacterSet([set](char32_t c) { return set.contains(c); });
}

const NSCharacterSet& NSCharacterSet::whitespaceAndNewlineCharacterSet()
{
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid.
    static const NSCharacterSet s([](char32_t c) { return isWhite(c); });
    return s;
}

NSCharacterSet NSCharacterSet::invertedSet() const
{
    // Copies the test rather than capturing this, so the result may outlive the set it came from.
    // A set without a test has no members, and its inverse therefore holds every character.
    auto test = m_test;
    return NSCharacterSet([test](char32_t c) { return !(test && test(c)); });
}

const NSCharacterSet& NSCharacterSet_ZOdu::nonWhitespaceAndNewlineCharacterSet()
{
    static const NSCharacterSet s = NSCharacterSet::whitespaceAndNewlineCharacterSet().invertedSet();
    return s;
}

QString __SKStringCreateByCollapsingAndTrimmingWhitespaceAndNewlines(const QString& string)
{
    // A null input also comes back as an empty string that is not null.
    if (string.isEmpty())
        return QString(QLatin1String(""));
    QString out;
    out.reserve(string.size());
    bool previousWasNonWhite = false;  // leading white space is dropped
    bool lastWrittenIsHyphen = false;
    for (const QChar ch : string) {
        const char16_t c = ch.unicode();
        if (!isWhite(c)) {
            out += ch;
            lastWrittenIsHyphen = (c == u'-');
            previousWasNonWhite = true;
            continue;
        }
        // One flag does two jobs: it drops leading white space and reduces a run to its first
        // character, so "a \n b" becomes "a b".
        if (!previousWasNonWhite)
            continue;
        // Only a newline directly after the hyphen joins the word: "exam-\nple" gives "example",
        // while "exam- \nple" gives "exam- ple" because the space was handled first.
        if (lastWrittenIsHyphen && isNewline(c))
            out.chop(1);  // a word broken across lines is joined
        else
            out += QLatin1Char(' ');
        previousWasNonWhite = false;
        lastWrittenIsHyphen = false;
    }
    // A run writes one space at most, so one chop is enough.
    if (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

namespace NSString_ZOdu {

QString stringByCollapsingWhitespaceAndNewlinesAndRemovingSurroundingWhitespaceAndNewlines(const QString& self)
{
    return __SKStringCreateByCollapsingAndTrimmingWhitespaceAndNewlines(self);
}

QString stringByRemovingAliens(const QString& self)
{
    QString copy;
    // Until something is dropped nothing is copied, and the input itself is returned. For a,
    // U+E001, b the first drop copies "a" and b is then appended.
    bool copied = false;
    // The first removal copies what came before; later ones just skip.
    auto drop = [&](qsizetype from) {
        if (!copied) {
            copy = self.left(from);
            copied = true;
        }
    };
    const qsizetype n = self.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = self.at(i).unicode();
        // The private use area of the basic plane.
        if (u >= 0xE000 && u <= 0xF8FF) {
            drop(i);
            continue;
        }
        if (!QChar::isSurrogate(u)) {
            if (copied)
                copy += QChar(u);
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(self.at(i + 1).unicode())) {
            const char16_t low = self.at(i + 1).unicode();
            const char32_t cp = QChar::surrogateToUcs4(u, low);
            // Planes 15 and 16 are private use as well, and they are the last ones, so no upper
            // bound is needed.
            if (cp >= 0xF0000) {
                drop(i);
            } else if (copied) {
                copy += QChar(u);
                copy += QChar(low);
            }
            // Steps over the low half, which would otherwise be taken for an unpaired one.
            ++i;
            continue;
        }
        drop(i);  // an unpaired surrogate
    }
    return copied ? copy : self;
}

bool replaceLoneSurrogates(QString& text)
{
    // Most texts hold no surrogate at all, and every content file is
    // looked at: sixteen code units at a time, compared as vectors where
    // the machine has them, else four at a time, a lane of the word
    // turning zero where a unit lies in the surrogate range.
    const char16_t* d = reinterpret_cast<const char16_t*>(text.constData());
    // The three loops share i, each taking what the one before left: with vectors, 23 units are
    // 16, then 4, then 3 single ones. All stop at the first hit, since the search only decides
    // whether the repair pass is needed.
    const qsizetype n = text.size();
    bool any = false;
    qsizetype i = 0;
#ifdef __SSE2__
    // The top five bits single out surrogates: 0xDC12 masked gives 0xD800, while 0xE000 stays
    // 0xE000.
    const __m128i range = _mm_set1_epi16(short(0xF800));
    const __m128i surrogate = _mm_set1_epi16(short(0xD800));
    for (; i + 16 <= n && !any; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 8));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(a, range), surrogate),
                                          _mm_cmpeq_epi16(_mm_and_si128(b, range), surrogate));
        any = _mm_movemask_epi8(hits) != 0;
    }
#endif
    constexpr quint64 kRange = 0xF800F800F800F800ull, kSurrogate = 0xD800D800D800D800ull;
    constexpr quint64 kOnes = 0x0001000100010001ull, kHigh = 0x8000800080008000ull;
    for (; i + 4 <= n && !any; i += 4) {
        quint64 w;
        // memcpy reads the four units without demanding the alignment of a 64-bit word.
        std::memcpy(&w, d + i, sizeof w);
        const quint64 y = (w & kRange) ^ kSurrogate;
        // Subtracting one from a zero lane borrows and sets its high bit, while ~y removes lanes
        // that had the bit already. A borrow may mark a neighbour too, but the result is nonzero
        // only if some lane was zero.
        any = ((y - kOnes) & ~y & kHigh) != 0;
    }
    for (; i < n && !any; ++i)
        any = (d[i] & 0xF800) == 0xD800;
    // Leaves before text[i] is used, because that non-const access would make a shared string copy
    // its data.
    if (!any)
        return false;
    bool replaced = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if ((c & 0xF800) != 0xD800)
            continue;
        // A high half counts only with a low half right behind it. In D800 D800 DC00 the first
        // unit is replaced and the other two stay as a pair. The length does not change.
        if ((c & 0xFC00) == 0xD800 && i + 1 < n && (text[i + 1].unicode() & 0xFC00) == 0xDC00) {
            ++i;  // a pair
            continue;
        }
        text[i] = QChar(QChar::ReplacementCharacter);
        replaced = true;
    }
    return replaced;
}

QString lossyASCIIString(const QString& self) { return lossyInto(self, 0x80); }
QString lossyISOLatin1String(const QString& self) { return lossyInto(self, 0x100); }

QString stringByBackslashEscapingCharactersFromSet(const QString& self, const NSCharacterSet& set)
{
    // A first pass looks for a member, so text that needs no escaping is returned without building
    // a copy.
    bool any = false;
    for (const QChar ch : self) {
        if (set.characterIsMember(ch.unicode())) {
            any = true;
            break;
        }
    }
    if (!any)
        return self;
    QString out;
    out.reserve(self.size() + 8);
    for (const QChar ch : self) {
        if (set.characterIsMember(ch.unicode()))
            out += QLatin1Char('\\');
        out += ch;
    }
    return out;
}

QString stringByEscapingShellChars(const QString& self)
{
    // These characters keep a special meaning inside double quotes in a POSIX shell. Spaces and
    // single quotes pass through, so the result belongs between double quotes. The backslash must
    // be in the set, or one already in the text would join with those added here.
    static const NSCharacterSet set = NSCharacterSet::characterSetWithCharactersInString(QStringLiteral("$\"`\\"));
    return stringByBackslashEscapingCharactersFromSet(self, set);
}

QString stringByEscapingParenthesis(const QString& self)
{
    // The backslash is included for the same reason: without it, existing and added ones could not
    // be told apart.
    static const NSCharacterSet set = NSCharacterSet::characterSetWithCharactersInString(QStringLiteral("()\\"));
    return stringByBackslashEscapingCharactersFromSet(self, set);
}

QString urlStringByAddingPercentEscapesUsingEncoding(const QString& self, const QString& encoding)
{
    const std::optional<QByteArray> bytes = TextEncoding::encodeStrict(self, encoding);
    // Null means that the text cannot be written in this encoding.
    if (!bytes)
        return {};
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    // Three characters for each byte is the worst case. In UTF-8, é is the bytes C3 A9 and becomes
    // "%C3%A9".
    out.reserve(bytes->size() * 3);
    for (const char c : *bytes) {
        const uchar b = uchar(c);
        if (isUnreserved(b)) {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(kHex[b >> 4]);
            out += QLatin1Char(kHex[b & 15]);
        }
    }
    return out;
}

QString urlStringByReplacingPercentEscapesUsingEncoding(const QString& self, const QString& encoding)
{
    // Text outside the escapes keeps its characters; only the escaped bytes
    // pass through the encoding, a run at a time so multi-byte forms join.
    QString out;
    QByteArray run;
    // Decodes the collected bytes and empties the run, whether or not the decoding works; false
    // makes the whole call fail.
    auto flush = [&]() -> bool {
        if (run.isEmpty())
            return true;
        const std::optional<QString> text = TextEncoding::decodeStrict(run, encoding);
        run.clear();
        if (!text)
            return false;
        out += *text;
        return true;
    };
    const qsizetype n = self.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = self.at(i);
        if (ch == QLatin1Char('%')) {
            // Two more characters must follow, so a text ending in "%4" fails.
            if (i + 2 >= n)
                return {};
            const int hi = hexDigit(self.at(i + 1).unicode());
            const int lo = hexDigit(self.at(i + 2).unicode());
            if (hi < 0 || lo < 0)
                return {};
            run += char(hi * 16 + lo);
            i += 2;
            continue;
        }
        // An ordinary character ends the run, so a multi-byte form must not be interrupted: in
        // UTF-8 "%C3x%A9" fails at the x.
        if (!flush())
            return {};
        out += ch;
    }
    if (!flush())
        return {};
    // An empty input leaves out null, which would read as a failure.
    if (out.isNull())
        out = QString(QLatin1String(""));
    return out;
}

bool isPercentEscaped(const QString& self, const QString& encoding)
{
    const QString unescaped = urlStringByReplacingPercentEscapesUsingEncoding(self, encoding);
    if (unescaped.isNull())
        return false;
    // "a%20b" passes and "a b" does not. The comparison is exact: lower-case digits as in "%2f"
    // fail, since the encoder writes capitals, and plain "abc" passes because encoding leaves it
    // alone.
    return urlStringByAddingPercentEscapesUsingEncoding(unescaped, encoding) == self;
}

QString stringByAddingPercentEscapesUsingEncodingSafely(const QString& self, const QString& encoding)
{
    // Prevents escaping twice: "%2F" stays, while "100%" cannot be decoded and becomes "100%25".
    // The form must match the encoder's own, so "%2f" turns into "%252f".
    if (isPercentEscaped(self, encoding))
        return self;
    return urlStringByAddingPercentEscapesUsingEncoding(self, encoding);
}

QString urlStringByRemovingSecurityScope(const QString& self)
{
    // Drops the first marker and all that follows it; without a marker the text is returned as it
    // is.
    const qsizetype at = self.indexOf(kSecurityScopeMarker);
    if (at < 0)
        return self;
    return self.left(at);
}

bool sameWithByRemovingSecurityScope(const QString& self, const QString& other)
{
    return urlStringByRemovingSecurityScope(self) == urlStringByRemovingSecurityScope(other);
}

QString MD5StringDigest(const QString& self)
{
    QByteArray bytes = self.toUtf8();
    // The digest covers the bytes before the first NUL, as for a C string, so texts that differ
    // only after one share a digest. The result is 32 capital hex digits.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

bool isEqualToPath(const QString& self, const QString& other)
{
    // Removes one slash at most: "/a" equals "a", but "//a" equals neither.
    auto dropOne = [](const QString& s) { return s.startsWith(QLatin1Char('/')) ? s.mid(1) : s; };
    return dropOne(self) == dropOne(other);
}

QVariantMap queryDict(const QString& self)
{
    QVariantMap dict;
    const QStringList parts = self.split(QLatin1Char('&'));
    for (const QString& part : parts) {
        // Splits at the first "=", so "a=b=c" stores "b=c" under a. Parts without "=" are skipped,
        // a repeated key keeps its last value, and percent escapes are left undecoded.
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        dict.insert(part.left(eq), part.mid(eq + 1));
    }
    return dict;
}

bool containZhChars(const QString& self)
{
    for (const QChar ch : self) {
        const char16_t u = ch.unicode();
        // Looks at UTF-16 units, so ideographs beyond U+FFFF, stored as surrogate pairs, do not
        // count. Kana and Hangul lie outside the range, but Japanese kanji within it do count.
        if (u >= 0x4E01 && u <= 0x9FFE)
            return true;
    }
    return false;
}

QString cleanedLabel(const QString& self)
{
    qsizetype start = 0;
    qsizetype end = self.size();
    while (start < end && isWhite(self.at(start).unicode()))
        ++start;
    while (end > start && isWhite(self.at(end - 1).unicode()))
        --end;
    QString out = self.mid(start, end - start);
    // Inside the label each line-break character becomes its own space and runs are not collapsed,
    // so "a\r\nb" ends up with two spaces.
    out.replace(QLatin1Char('\r'), QLatin1Char(' '));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

QString pathFromUrl(const QString& self)
{
    const QUrl url(self);
    // An empty string is not a valid QUrl either and also gives null.
    if (!url.isValid())
        return {};
    return url.path(QUrl::FullyDecoded);
}

QString fileUrlStringWithPath(const QString& self)
{
    return FileBookmark::fileURLStringForPath(self);
}

} // namespace NSString_ZOdu
} // namespace wf
