/*
 * Decodes book bytes to QString and encodes text back through ICU converters, and translates
 * numeric encoding constants and Windows code pages to IANA names. Each call opens its own
 * converter by name, in a strict or a lossy mode, and closes it on return, so calls share nothing
 * but constant tables. Decoding runs through one loop that both modes use; the mode set at opening
 * decides whether a bad byte ends it. The lookups by number use fixed tables first and turn to
 * ICU's alias data for spellings or pages these do not list.
 */
#include "platform/TextEncoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <limits>
#include <memory>
#include <vector>

namespace wf::TextEncoding {
namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// An empty name would open the platform's default converter, which is no
// encoding a book named.
Converter open(const QString& name, bool strict)
{
    if (name.isEmpty())
        return nullptr;
    UErrorCode err = U_ZERO_ERROR;
    // Spaces around a name are dropped, so " koi8-r " opens the same converter as "koi8-r".
    const QByteArray latin = name.trimmed().toLatin1();
    Converter conv(ucnv_open(latin.constData(), &err));
    // U_FAILURE passes over ICU's warnings, such as one for an ambiguous alias, so a converter
    // opened with a warning is still used.
    if (U_FAILURE(err) || !conv)
        return nullptr;
    if (strict) {
        // The stop callbacks make ICU report bad input as an error instead of substituting for it.
        // Both directions are set because decodeStrict and encodeStrict share this mode. ICU
        // functions return at once when handed a failed status, hence the reset before each call.
        err = U_ZERO_ERROR;
        ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        err = U_ZERO_ERROR;
        ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    } else {
        static const UChar replacement[] = {0xFFFD};
        err = U_ZERO_ERROR;
        ucnv_setSubstString(conv.get(), replacement, 1, &err);
    }
    return conv;
}

// Converts in pieces so that no size from the input is ever multiplied
// past what an int32 holds.
std::optional<QString> toUnicode(UConverter* conv, const QByteArray& bytes)
{
    QString out;
    // Only a first guess at the size: the string still grows when the text needs more.
    out.reserve(int(qMin<qsizetype>(bytes.size(), std::numeric_limits<int>::max() / 4)));
    const char* source = bytes.constData();
    const char* const sourceEnd = source + bytes.size();
    // A short text gets a short buffer: most book strings are a few bytes,
    // and an overflow only means another round.
    std::vector<UChar> buffer(size_t(qMin<qsizetype>(bytes.size() + 16, 64 * 1024)));
    for (;;) {
        UChar* target = buffer.data();
        UErrorCode err = U_ZERO_ERROR;
        // Each round resets target but keeps source, which ICU has advanced past the bytes it
        // consumed. The flush argument is true because the whole input is in view, so a sequence
        // cut off at the end counts as an error in strict mode.
        ucnv_toUnicode(conv, &target, buffer.data() + buffer.size(), &source, sourceEnd, nullptr, true, &err);
        // Appended before the status is looked at: on overflow the buffer holds good text that the
        // next round would overwrite.
        out.append(reinterpret_cast<const QChar*>(buffer.data()), target - buffer.data());
        if (err == U_BUFFER_OVERFLOW_ERROR)
            continue;
        if (U_FAILURE(err))
            return std::nullopt;
        return out;
    }
}

} // namespace

bool isKnown(const QString& name)
{
    return open(name, false) != nullptr;
}

QString canonicalName(const QString& name)
{
    Converter conv = open(name, false);
    if (!conv)
        return QString();
    UErrorCode err = U_ZERO_ERROR;
    const char* internal = ucnv_getName(conv.get(), &err);
    if (U_FAILURE(err) || !internal)
        return QString();
    err = U_ZERO_ERROR;
    // ICU's internal name is its own label, so the IANA name is asked for first, then the MIME
    // one; the internal name is returned only when neither exists.
    const char* iana = ucnv_getStandardName(internal, "IANA", &err);
    if (U_FAILURE(err) || !iana) {
        err = U_ZERO_ERROR;
        iana = ucnv_getStandardName(internal, "MIME", &err);
    }
    if (U_FAILURE(err) || !iana)
        return QString::fromLatin1(internal);
    return QString::fromLatin1(iana);
}

// Empty bytes in a known encoding give an empty string, not nullopt.
std::optional<QString> decodeStrict(const QByteArray& bytes, const QString& name)
{
    Converter conv = open(name, true);
    if (!conv)
        return std::nullopt;
    return toUnicode(conv.get(), bytes);
}

QString decodeLossy(const QByteArray& bytes, const QString& name)
{
    Converter conv = open(name, false);
    if (!conv)
        conv = open(QStringLiteral("UTF-8"), false);
    if (!conv)
        return QString::fromUtf8(bytes);
    std::optional<QString> text = toUnicode(conv.get(), bytes);
    // A lossy conversion can still end in an ICU error; Qt's UTF-8 decoder then supplies the text,
    // so the caller gets a string in every case.
    return text ? *text : QString::fromUtf8(bytes);
}

std::optional<QByteArray> encodeStrict(const QString& text, const QString& name)
{
    Converter conv = open(name, true);
    if (!conv)
        return std::nullopt;
    // Comes after the converter is opened, so an unknown name gives nullopt even for empty text.
    if (text.isEmpty())
        return QByteArray();
    UErrorCode err = U_ZERO_ERROR;
    // A generous upper bound, computed in 64 bits. The macro allows (1 + 10) times the largest
    // character size for each UTF-16 unit: with 2-byte characters, 4 units reserve 22 * 5 = 110
    // bytes. ICU takes the capacity as an int32, so a text whose bound exceeds that is refused
    // with nullopt.
    const qint64 cap64 = qint64(UCNV_GET_MAX_BYTES_FOR_STRING(1, ucnv_getMaxCharSize(conv.get()))) * (text.size() + 1);
    if (cap64 > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    QByteArray out(int(cap64), Qt::Uninitialized);
    const int32_t n = ucnv_fromUChars(conv.get(), out.data(), int32_t(cap64), reinterpret_cast<const UChar*>(text.utf16()),
                                      int32_t(text.size()), &err);
    if (U_FAILURE(err))
        return std::nullopt;
    // n is the number of bytes written; the unused, uninitialized rest of the buffer is cut off
    // here.
    out.resize(n);
    return out;
}

namespace {
// Constants are unique but names repeat, so the order of the table matters when going from name to
// constant: "EUC-KR" gives 0x00000003, though 0x00000940 also reads as it.
struct SystemEncoding {
    quint32 constant;
    const char* iana;
};
// The constants books and stored preferences carry, with the IANA name
// ICU reads them as.
constexpr SystemEncoding kSystemEncodings[] = {
    {0x00000000, "macintosh"},          // Mac Roman
    {0x00000001, "Shift_JIS"},          // Mac Japanese
    {0x00000002, "Big5"},               // Mac Chinese (traditional)
    {0x00000003, "EUC-KR"},             // Mac Korean
    {0x00000007, "x-mac-cyrillic"},     // Mac Cyrillic
    {0x00000019, "GB2312"},             // Mac Chinese (simplified)
    {0x00000100, "UTF-16"},             // Unicode
    {0x00000201, "ISO-8859-1"},
    {0x00000202, "ISO-8859-2"},
    {0x00000203, "ISO-8859-3"},
    {0x00000204, "ISO-8859-4"},
    {0x00000205, "ISO-8859-5"},
    {0x00000206, "ISO-8859-6"},
    {0x00000207, "ISO-8859-7"},
    {0x00000208, "ISO-8859-8"},
    {0x00000209, "ISO-8859-9"},
    {0x0000020F, "ISO-8859-15"},
    {0x00000400, "IBM437"},
    {0x00000500, "windows-1252"},
    {0x00000501, "windows-1250"},
    {0x00000502, "windows-1251"},
    {0x00000503, "windows-1253"},
    {0x00000504, "windows-1254"},
    {0x00000505, "windows-1255"},
    {0x00000506, "windows-1256"},
    {0x00000507, "windows-1257"},
    {0x00000508, "windows-1258"},
    {0x00000600, "US-ASCII"},
    {0x00000631, "GBK"},
    {0x00000632, "GB18030"},
    {0x00000840, "ISO-2022-JP"},
    {0x00000920, "EUC-JP"},
    {0x00000930, "GB2312"},
    {0x00000940, "EUC-KR"},
    {0x00000A01, "Shift_JIS"},
    {0x00000A02, "KOI8-R"},
    {0x00000A03, "Big5"},
    {0x00000A08, "KOI8-U"},
    {0x00000C01, "UTF-7"},
    {0x08000100, "UTF-8"},
    {0x10000100, "UTF-16BE"},
    {0x14000100, "UTF-16LE"},
    {0x0C000100, "UTF-32"},
    {0x18000100, "UTF-32BE"},
    {0x1C000100, "UTF-32LE"},
};
} // namespace

QString ianaNameForSystemEncoding(quint32 encoding)
{
    for (const SystemEncoding& e : kSystemEncodings)
        if (e.constant == encoding)
            return QString::fromLatin1(e.iana);
    // Null marks a miss, since 0 is itself a valid constant ("macintosh").
    return QString();
}

quint32 systemEncodingForIanaName(const QString& name)
{
    if (name.isEmpty())
        return kInvalidSystemEncoding;
    // The first entry of a name is the constant it is written back as.
    for (const SystemEncoding& e : kSystemEncodings)
        if (name.compare(QLatin1String(e.iana), Qt::CaseInsensitive) == 0)
            return e.constant;
    // No entry is spelled this way, so aliases are compared by canonical name: "cp1251" becomes
    // "windows-1251" and finds 0x00000502. The table's names are canonicalized too, as ICU may
    // prefer another spelling than the table's. This opens a converter for each entry tried, so it
    // runs only after the plain comparison fails.
    const QString canonical = canonicalName(name);
    if (canonical.isEmpty())
        return kInvalidSystemEncoding;
    for (const SystemEncoding& e : kSystemEncodings)
        if (canonicalName(QString::fromLatin1(e.iana)).compare(canonical, Qt::CaseInsensitive) == 0)
            return e.constant;
    return kInvalidSystemEncoding;
}

QString ianaNameForWindowsCodePage(int codePage)
{
    switch (codePage) {
    case 65001:
        return QStringLiteral("UTF-8");
    case 1200:
        return QStringLiteral("UTF-16LE");
    case 1201:
        return QStringLiteral("UTF-16BE");
    case 936:
        return QStringLiteral("GBK");
    case 950:
        return QStringLiteral("Big5");
    case 932:
        return QStringLiteral("Shift_JIS");
    case 949:
        return QStringLiteral("EUC-KR");
    case 20866:
        return QStringLiteral("KOI8-R");
    case 21866:
        return QStringLiteral("KOI8-U");
    case 54936:
        return QStringLiteral("GB18030");
    default:
        break;
    }
    // These pages carry their number in the name: 1251 gives "windows-1251", without asking ICU.
    if (codePage >= 1250 && codePage <= 1258)
        return QStringLiteral("windows-%1").arg(codePage);
    if (codePage <= 0)
        return QString();
    // Other pages are looked up under ICU's "cp" aliases, such as "cp437"; canonicalName returns
    // null when there is no such converter.
    const QString name = canonicalName(QStringLiteral("cp%1").arg(codePage));
    return name;
}

} // namespace wf::TextEncoding
