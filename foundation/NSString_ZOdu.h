#pragma once
// Small string utilities used everywhere: cleaning text from books and PDF
// selections, escaping for FDF literals and URLs, URL strings without the
// security-scope query, query strings, path and label comparison, hashing.
// All are pure functions of their arguments. Lengths and positions are in
// UTF-16 units, as QString counts them.
//
// Encodings are IANA names ("UTF-8", "ISO-8859-1", "Shift_JIS", ...),
// converted through ICU.
#include <QChar>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace wf {

// A set of characters (code points), by membership test.
class NSCharacterSet {
public:
    NSCharacterSet() = default;
    explicit NSCharacterSet(std::function<bool(char32_t)> test) : m_test(std::move(test)) {}
    static NSCharacterSet characterSetWithCharactersInString(const QString& chars);
    // White space (Unicode Zs and tab) and newlines (U+000A-U+000D, U+0085,
    // U+2028, U+2029).
    static const NSCharacterSet& whitespaceAndNewlineCharacterSet();
    bool characterIsMember(char32_t c) const { return m_test && m_test(c); }
    NSCharacterSet invertedSet() const;

private:
    std::function<bool(char32_t)> m_test;
};

namespace NSCharacterSet_ZOdu {
// The inverse of the white-space-and-newline set, built once.
const NSCharacterSet& nonWhitespaceAndNewlineCharacterSet();
} // namespace NSCharacterSet_ZOdu

// The collapsed copy of a text: runs of white space become one space, a
// hyphen at the end of a line joins the broken word, and the ends are trimmed.
QString __SKStringCreateByCollapsingAndTrimmingWhitespaceAndNewlines(const QString& string);

namespace NSString_ZOdu {

inline const QString kSecurityScopeMarker = QStringLiteral("?applesecurityscope=");

QString stringByCollapsingWhitespaceAndNewlinesAndRemovingSurroundingWhitespaceAndNewlines(
    const QString& self);
// Without private-use characters (U+E000-U+F8FF, planes 15 and 16) and
// without unpaired surrogates.
QString stringByRemovingAliens(const QString& self);
// Lone surrogates made U+FFFD, as a page shows them anyway: PCRE2, which
// the passes over whole books run on, matches nothing in a text that holds
// one, and such a text has no UTF-8 form. False when there was none (the
// text is left alone, not even detached).
bool replaceLoneSurrogates(QString& text);
QString lossyASCIIString(const QString& self);
QString lossyISOLatin1String(const QString& self);

QString stringByBackslashEscapingCharactersFromSet(const QString& self, const NSCharacterSet& set);
QString stringByEscapingShellChars(const QString& self);  // $ " ` backslash
QString stringByEscapingParenthesis(const QString& self); // ( ) backslash

// Percent-escapes every byte of the text in the encoding except letters,
// digits and "-._~"; a null string when the text has no form in it.
QString urlStringByAddingPercentEscapesUsingEncoding(const QString& self,
                                                     const QString& encoding = QStringLiteral("UTF-8"));
// Every "%XX" decoded, the bytes read strictly in the encoding; a null
// string when they are not valid there (or an escape is malformed).
QString urlStringByReplacingPercentEscapesUsingEncoding(const QString& self,
                                                        const QString& encoding = QStringLiteral("UTF-8"));
bool isPercentEscaped(const QString& self, const QString& encoding = QStringLiteral("UTF-8"));
QString stringByAddingPercentEscapesUsingEncodingSafely(const QString& self,
                                                        const QString& encoding = QStringLiteral("UTF-8"));

QString urlStringByRemovingSecurityScope(const QString& self);
bool sameWithByRemovingSecurityScope(const QString& self, const QString& other);

// Upper-case hex MD5 of the UTF-8 bytes (up to the first NUL).
QString MD5StringDigest(const QString& self);
bool isEqualToPath(const QString& self, const QString& other);
QVariantMap queryDict(const QString& self);
bool containZhChars(const QString& self);
QString cleanedLabel(const QString& self);
QString pathFromUrl(const QString& self);
QString fileUrlStringWithPath(const QString& self);

} // namespace NSString_ZOdu
} // namespace wf
