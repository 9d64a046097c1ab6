#include "formats/MergedBookPage.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>

#include "foundation/NSString_ZOdu.h"
#include "foundation/TextHelpers.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <initializer_list>
#include <limits>

namespace wf {

namespace {

bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_'
        || u == ':';
}

qsizetype indexOfCI(const QString& text, QLatin1String needle, qsizetype from = 0)
{
    if (from < 0 || from > text.size())
        return -1;
    return text.indexOf(needle, from, Qt::CaseInsensitive);
}

qsizetype lastIndexOfCI(const QString& text, QLatin1String needle)
{
    return text.lastIndexOf(needle, -1, Qt::CaseInsensitive);
}

// "<name" followed by something that ends the name, from `from` on; -1 when
// there is none. With needSpace the name must be followed by white space
// (a tag that can carry attributes).
qsizetype findTagOpen(const QString& text, const QString& name, qsizetype from, bool needSpace = false)
{
    // From one "<" to the next, compared there without case: a caseless
    // search for "<a" would compare at every position of the page.
    const QStringView view(text);
    if (from < 0 || from > view.size())
        return -1;
    for (qsizetype at = indexOfAscii(view, '<', from); at >= 0; at = indexOfAscii(view, '<', at + 1)) {
        const qsizetype after = at + 1 + name.size();
        if (after > view.size())
            return -1;
        if (view.sliced(at + 1, name.size()).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (after == view.size())
            return needSpace ? -1 : at;
        const QChar c = view[after];
        if (needSpace ? isSpace(c) : !isNameChar(c))
            return at;
    }
    return -1;
}

qsizetype lastTagOpen(const QString& text, const QString& name)
{
    qsizetype last = -1;
    for (qsizetype at = findTagOpen(text, name, 0); at >= 0; at = findTagOpen(text, name, at + 1))
        last = at;
    return last;
}

// An attribute's value inside a tag's text [from, to): the range of the
// value (without quotes) and the range of the whole attribute with the white
// space before it.
struct Attribute {
    qsizetype valueStart = -1;
    qsizetype valueEnd = -1;
    qsizetype attrStart = -1;  // the white space before the name
    qsizetype attrEnd = -1;    // past the closing quote, if any
    QChar quote;
    bool found() const { return valueStart >= 0; }
};

// Finds name="value" (or 'value', or value) preceded by white space. A
// quoted value without its closing quote ends where the tag ends.
Attribute findAttribute(const QString& text, qsizetype from, qsizetype to, const QString& name)
{
    Attribute a;
    qsizetype at = from;
    const QStringView tag = QStringView(text).left(to);
    while (true) {
        // Searched within the tag only: a page of many tags costs one pass.
        at = tag.indexOf(name, at, Qt::CaseInsensitive);
        if (at < 0)
            return a;
        const qsizetype nameEnd = at + name.size();
        if (at <= from || !isSpace(text.at(at - 1))) {
            at = nameEnd;
            continue;
        }
        qsizetype p = nameEnd;
        while (p < to && isSpace(text.at(p)))
            ++p;
        if (p >= to || text.at(p) != u'=') {
            at = nameEnd;
            continue;
        }
        ++p;
        while (p < to && isSpace(text.at(p)))
            ++p;
        a.attrStart = at - 1;
        while (a.attrStart > from && isSpace(text.at(a.attrStart - 1)))
            --a.attrStart;
        if (p < to && (text.at(p) == u'"' || text.at(p) == u'\'')) {
            a.quote = text.at(p);
            a.valueStart = p + 1;
            const qsizetype close = tag.indexOf(a.quote, a.valueStart);
            if (close < 0) {
                a.valueEnd = to;
                a.attrEnd = to;
            } else {
                a.valueEnd = close;
                a.attrEnd = close + 1;
            }
        } else {
            a.valueStart = p;
            qsizetype e = p;
            while (e < to && !isSpace(text.at(e)))
                ++e;
            // The "/" of a self-closing tag is no part of the value.
            if (e == to && e > p && text.at(e - 1) == u'/')
                --e;
            a.valueEnd = e;
            a.attrEnd = e;
        }
        return a;
    }
}

QString removeHashesAndSlashes(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c != u'#' && c != u'/')
            out.append(c);
    }
    return out;
}

// A base directory as it may stand in an attribute and a URL: characters
// that would end the attribute or cut the URL are escaped, and it ends in
// "/" (unless empty).
QString safeBaseDirectory(const QString& dir)
{
    QString out;
    out.reserve(dir.size() + 1);
    for (QChar c : dir) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("%22"); break;
        case '\'': out += QLatin1String("%27"); break;
        case '<': out += QLatin1String("%3C"); break;
        case '>': out += QLatin1String("%3E"); break;
        case '#': out += QLatin1String("%23"); break;
        case '?': out += QLatin1String("%3F"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
            else
                out.append(c);
        }
    }
    if (!out.isEmpty() && !out.endsWith(u'/'))
        out.append(u'/');
    return out;
}

bool isKeptLink(QStringView v)
{
    for (const char* s : {"http:", "https:", "mailto:", "ftp:"}) {
        if (v.startsWith(QLatin1String(s), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The replacements run over every content file of a book: on PCRE2's
// compiled matcher, with Unicode's classes and case folding as ICU's, and
// templates read as ICU reads them ("$n" a group, "\\" quoting the next
// character).
// Whether the text holds the ASCII literal, letters in either case. It is
// looked for by a character of it that is no letter (a vector search),
// then compared around it.
// Whether the text equals the ASCII literal, letters in either case, as
// Qt compares them without case: ASCII units are compared here, and the
// rare text with other units (which may fold to ASCII letters, as the
// Kelvin sign does) is left to Qt.
bool equalsCaseless(QStringView text, QLatin1String literal)
{
    for (qsizetype k = 0; k < literal.size(); ++k) {
        const char16_t u = text[k].unicode();
        const char l = literal[k].toLatin1();
        if (u == uchar(l))
            continue;
        if (u >= 0x80)
            return text.compare(literal, Qt::CaseInsensitive) == 0;
        const bool letter = (l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z');
        if (!letter || (u | 0x20) != char16_t(l | 0x20))
            return false;
    }
    return true;
}

bool holdsCaseless(const QString& text, QLatin1String literal)
{
    qsizetype anchor = 0;
    while (anchor < literal.size() && QChar::isLetter(char16_t(literal[anchor].unicode())))
        ++anchor;
    if (anchor == literal.size())
        return text.contains(literal, Qt::CaseInsensitive);
    const QStringView view(text);
    const char mark = literal[anchor].toLatin1();
    for (qsizetype at = indexOfAscii(view, mark, anchor); at >= 0 && at + literal.size() - anchor <= view.size();
         at = indexOfAscii(view, mark, at + 1)) {
        if (equalsCaseless(view.sliced(at - anchor, literal.size()), literal))
            return true;
    }
    return false;
}

// Whether the surrogates of a text are known paired (its lone ones
// replaced already): a pass that finds nothing need not look for them.
enum class Surrogates { Unknown, Paired };

void replaceCaseless(QString& text, const QString& regex, const QString& templ,
                     Surrogates surrogates = Surrogates::Unknown);

// A pass whose pattern cannot match without the literals (mustHold, all of
// them) is spared when the text lacks one: it finds nothing, as the
// pattern would.
void replaceCaseless(QString& text, const QString& regex, const QString& templ,
                     std::initializer_list<QLatin1String> mustHold, Surrogates surrogates)
{
    for (QLatin1String literal : mustHold) {
        if (!holdsCaseless(text, literal)) {
            if (surrogates == Surrogates::Unknown)
                NSString_ZOdu::replaceLoneSurrogates(text);
            return;
        }
    }
    replaceCaseless(text, regex, templ, surrogates);
}

void replaceCaseless(QString& text, const QString& regex, const QString& templ, Surrogates surrogates)
{
    static thread_local QHash<QString, QRegularExpression> patterns;
    auto found = patterns.find(regex);
    if (found == patterns.end()) {
        if (patterns.size() > 64)
            patterns.clear();
        found = patterns.insert(regex, QRegularExpression(regex, QRegularExpression::CaseInsensitiveOption
                                                                     | QRegularExpression::UseUnicodePropertiesOption));
    }
    const QRegularExpression& re = *found;
    if (!re.isValid())
        return;
    const int groups = re.captureCount();
    auto digit = [&templ](qsizetype k) {
        return k < templ.size() && templ[k] >= u'0' && templ[k] <= u'9' ? templ[k].unicode() - '0' : -1;
    };
    QString out;
    qsizetype copied = 0;
    bool matched = false;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!matched)
            out.reserve(text.size() + text.size() / 4);
        matched = true;
        out += QStringView(text).mid(copied, m.capturedStart() - copied);
        for (qsizetype k = 0; k < templ.size(); ++k) {
            const QChar c = templ[k];
            if (c == u'\\' && k + 1 < templ.size()) {
                out += templ[++k];
            } else if (c == u'$' && digit(k + 1) >= 0 && digit(k + 1) <= groups) {
                // As many digits as still name a group.
                int group = digit(++k);
                while (digit(k + 1) >= 0 && group * 10 + digit(k + 1) <= groups)
                    group = group * 10 + digit(++k);
                out += m.capturedView(group);
            } else {
                out += c;
            }
        }
        copied = m.capturedEnd();
    }
    if (!matched) {
        // The matcher refuses a text with a lone surrogate: it finds
        // nothing until they are replaced.
        if (surrogates == Surrogates::Unknown && NSString_ZOdu::replaceLoneSurrogates(text))
            replaceCaseless(text, regex, templ, Surrogates::Paired);
        return;
    }
    out += QStringView(text).mid(copied);
    text = std::move(out);
}

// ---- a small CSS scanner -----------------------------------------------------------

// Past the string that opens at `at` (a CSS string ends at its quote, at a
// line break or at the end).
qsizetype skipCssString(const QString& s, qsizetype at)
{
    const QChar quote = s.at(at);
    qsizetype i = at + 1;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c == u'\\') {
            i += 2;
            continue;
        }
        if (c == quote)
            return i + 1;
        if (c == u'\n')
            return i;
        ++i;
    }
    return s.size();
}

// Past the comment that opens at `at`.
qsizetype skipCssComment(const QString& s, qsizetype at)
{
    const qsizetype end = s.indexOf(QLatin1String("*/"), at + 2);
    return end < 0 ? s.size() : end + 2;
}

// The first of the characters in `stops` at bracket depth 0 from `from` on,
// outside strings and comments; -1 when there is none.
qsizetype findCssStop(const QString& s, qsizetype from, QStringView stops)
{
    int depth = 0;
    qsizetype i = from;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c == u'"' || c == u'\'') {
            i = skipCssString(s, i);
            continue;
        }
        if (c == u'/' && i + 1 < s.size() && s.at(i + 1) == u'*') {
            i = skipCssComment(s, i);
            continue;
        }
        if (depth == 0 && stops.contains(c))
            return i;
        if (c == u'(' || c == u'[')
            ++depth;
        else if ((c == u')' || c == u']') && depth > 0)
            --depth;
        ++i;
    }
    return -1;
}

// The "}" that closes the block opened by the "{" at `open`, nested blocks
// counted; -1 when it never closes.
qsizetype findBlockEnd(const QString& s, qsizetype open)
{
    int depth = 0;
    qsizetype i = open;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c == u'"' || c == u'\'') {
            i = skipCssString(s, i);
            continue;
        }
        if (c == u'/' && i + 1 < s.size() && s.at(i + 1) == u'*') {
            i = skipCssComment(s, i);
            continue;
        }
        if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            if (--depth == 0)
                return i;
        }
        ++i;
    }
    return -1;
}

// The selector text with the prefix before it and after every comma that
// separates two selectors (not one inside :is(...) or [title="a,b"]).
QString prefixedSelectors(QStringView selectors, const QString& prefix)
{
    QString out = prefix;
    const QString s = selectors.toString();
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype comma = findCssStop(s, i, u",");
        if (comma < 0) {
            out.append(QStringView(s).mid(i));
            break;
        }
        out.append(QStringView(s).mid(i, comma + 1 - i));
        out.append(prefix);
        i = comma + 1;
        while (i < s.size() && isSpace(s.at(i)))
            ++i;
    }
    return out;
}

bool isGroupAtRule(QStringView rule)
{
    for (const char* name : {"@media", "@supports", "@container", "@layer"}) {
        const QLatin1String n(name);
        if (rule.startsWith(n, Qt::CaseInsensitive)
            && (rule.size() == n.size() || !isNameChar(rule[n.size()])))
            return true;
    }
    return false;
}

} // namespace

// ============================================================================================
namespace BookPage {

QString epubBookName(const QString& extension)
{
    return QStringLiteral("epubbook.") + extension;
}

QString comicImageName(qint64 page)
{
    return kComicImagePrefix + QString::number(page);
}

QString mobiImageName(int record)
{
    return QStringLiteral("img/%1").arg(record, 5, 10, QLatin1Char('0'));
}

QString allStylesName(const QString& suffix)
{
    return kAllStylesPrefix + (suffix.isEmpty() ? QString() : u'_' + suffix) + QStringLiteral(".css");
}

QString sectionId(int index)
{
    return kSectionIdPrefix + QString::number(index);
}

QString sectionId(const QString& key)
{
    return kSectionIdPrefix + key;
}

QString styleSheetClass(const QString& key)
{
    return QStringLiteral("wf_") + key;
}

QString mobiFlowClass(int flow)
{
    return QStringLiteral("wf_flow_%1-css").arg(flow);
}

QString bookPageId(qint64 page)
{
    return kBookPageIdPrefix + QString::number(page);
}

QString pageAnchor(qint64 page)
{
    return kPageAnchorPrefix + QString::number(page);
}

QString sectionAnchor(const QString& anchorName)
{
    return QStringLiteral("<a name=\"%1\">&#160;</a>").arg(anchorName.toHtmlEscaped());
}

QString imageSourceAttributes(const QString& path, bool lazy)
{
    if (lazy)
        return QStringLiteral("src=\"%1\" data-src=\"%2\"").arg(kLoadingImageName, path.toHtmlEscaped());
    return QStringLiteral("src=\"%1\"").arg(path.toHtmlEscaped());
}

QString stopsHereSentence()
{
    return QCoreApplication::translate("BookPage", "The book stops here: its file is damaged or cut short, and "
                                                   "the rest of the book could not be read.");
}

QString stopsHereNotice()
{
    return QStringLiteral("<p class=\"wf_damage_notice\"><strong>%1</strong></p>")
        .arg(stopsHereSentence().toHtmlEscaped());
}

QString comicPageBlock(qint64 page)
{
    return QStringLiteral("<div class=\"comic_img\" id=\"page_%1\" ><img src=\"%2\" /></div>")
        .arg(page)
        .arg(comicImageName(page));
}

QString comicSpreadSectionStart(qint64 section)
{
    return QStringLiteral("<div class=\"comic_section\" id=\"section_%1\" >").arg(section);
}

QString comicSpreadPageBlock(qint64 page, bool right)
{
    return QStringLiteral("<div class=\"comic_img2 %1\" id=\"page_%2\" ><img src=\"%3\" /></div>")
        .arg(right ? QStringLiteral("right") : QStringLiteral("left"))
        .arg(page)
        .arg(comicImageName(page));
}

QString anchorNameForPath(const QString& path)
{
    QString bare = path;
    bare.remove(u'/');
    QString escaped = NSString_ZOdu::stringByAddingPercentEscapesUsingEncodingSafely(bare);
    if (escaped.isNull()) {
        // Text with no UTF-8 form (a lone surrogate): escape what it can be.
        escaped = QString::fromLatin1(bare.toUtf8().toPercentEncoding());
    }
    return escaped;
}

} // namespace BookPage

// ============================================================================================
namespace MergedBookPage {

QString templateLiteral(const QString& s)
{
    QString out = s;
    out.replace(u'\\', QLatin1String("\\\\"));
    out.replace(u'$', QLatin1String("\\$"));
    return out;
}

bool startsWithScheme(QStringView v)
{
    if (v.isEmpty() || !((v[0] >= u'a' && v[0] <= u'z') || (v[0] >= u'A' && v[0] <= u'Z')))
        return false;
    for (qsizetype i = 1; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c == u':')
            return true;
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return false;
}

NSRange htmlOpenTagRange(const QString& string)
{
    const qsizetype at = findTagOpen(string, QStringLiteral("html"), 0);
    if (at < 0)
        return NSRange{0, 0};
    const qsizetype gt = string.indexOf(u'>', at);
    if (gt < 0)
        return NSRange{0, 0};
    return NSRange{at, gt + 1 - at};
}

QString htmlOpenTag(const QString& string)
{
    const NSRange r = htmlOpenTagRange(string);
    if (r.length == 0)
        return QString();
    return string.mid(r.location, r.length);
}

QString htmlHeadContent(const QString& string)
{
    const qsizetype start = indexOfCI(string, QLatin1String("<head>"));
    if (start < 0)
        return QString();
    const qsizetype end = indexOfCI(string, QLatin1String("</head>"), start);
    if (end < 0)
        return QString();
    return string.mid(start, end + 7 - start);
}

QString scopedStyleSheet(const QString& s, const QString& prefix)
{
    QString out;
    out.reserve(s.size() + s.size() / 4);
    int openGroups = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (isSpace(c)) {
            ++i;
            continue;
        }
        // HTML comment marks around an inline sheet mean nothing to CSS.
        if (QStringView(s).mid(i).startsWith(QLatin1String("<!--"))) {
            i += 4;
            continue;
        }
        if (QStringView(s).mid(i).startsWith(QLatin1String("-->"))) {
            i += 3;
            continue;
        }
        if (c == u'/') {
            i = (i + 1 < s.size() && s.at(i + 1) == u'*') ? skipCssComment(s, i) : i + 1;
            continue;
        }
        if (c == u'}') {
            if (openGroups > 0) {
                out += QLatin1String("\n}");
                --openGroups;
            }
            ++i;
            continue;
        }
        if (c == u'@') {
            const qsizetype stop = findCssStop(s, i, u";{}");
            if (stop < 0)
                break;
            if (s.at(stop) == u';') {
                // A statement (@charset, @import, @namespace, @layer a, b):
                // it ends at its ";", and the rule after it is a rule of its own.
                out += u'\n';
                out += QStringView(s).mid(i, stop + 1 - i);
                i = stop + 1;
                continue;
            }
            if (s.at(stop) == u'}') {
                // A statement cut short by the end of its block.
                out += u'\n';
                out += QStringView(s).mid(i, stop - i);
                i = stop;
                continue;
            }
            if (isGroupAtRule(QStringView(s).mid(i, stop - i))) {
                out += u'\n';
                out += QStringView(s).mid(i, stop + 1 - i);
                ++openGroups;
                i = stop + 1;
                continue;
            }
            const qsizetype end = findBlockEnd(s, stop);
            if (end < 0)
                break;
            out += u'\n';
            out += QStringView(s).mid(i, end + 1 - i);
            i = end + 1;
            continue;
        }
        const qsizetype open = findCssStop(s, i, u"{}");
        if (open < 0)
            break;
        if (s.at(open) == u'}') {
            i = open;  // no rule, only debris before a block's end
            continue;
        }
        const qsizetype end = findBlockEnd(s, open);
        if (end < 0)
            break;
        out += u'\n';
        out += prefixedSelectors(QStringView(s).mid(i, open - i), prefix);
        out += QStringView(s).mid(open, end + 1 - open);
        i = end + 1;
    }
    while (openGroups-- > 0)
        out += QLatin1String("\n}");
    return out;
}

QStringList styleSheetLinks(const QString& page)
{
    QStringList links;
    const QString link = QStringLiteral("link");
    qsizetype at = findTagOpen(page, link, 0);
    while (at >= 0) {
        const qsizetype gt = page.indexOf(u'>', at);
        if (gt < 0)
            break;
        const QStringView tag = QStringView(page).mid(at, gt - at);
        const bool isSheet = tag.contains(QLatin1String("rel=\"stylesheet\""), Qt::CaseInsensitive)
            || tag.contains(QLatin1String("rel='stylesheet'"), Qt::CaseInsensitive)
            || tag.contains(QLatin1String("type=\"text/css\""), Qt::CaseInsensitive)
            || tag.contains(QLatin1String("type='text/css'"), Qt::CaseInsensitive);
        if (isSheet) {
            const Attribute href = findAttribute(page, at, gt, QStringLiteral("href"));
            if (href.found() && href.valueEnd > href.valueStart)
                links.append(page.mid(href.valueStart, href.valueEnd - href.valueStart));
        }
        at = findTagOpen(page, link, gt);
    }
    return links;
}

QString bodyTagAttributes(const QString& page)
{
    const qsizetype body = findTagOpen(page, QStringLiteral("body"), 0);
    if (body < 0)
        return QString(QLatin1String(""));
    const qsizetype gt = page.indexOf(u'>', body);
    if (gt < 0)
        return QString(QLatin1String(""));
    QString attrs = page.mid(body + 5, gt - body - 5);
    const Attribute id = findAttribute(attrs, 0, attrs.size(), QStringLiteral("id"));
    if (id.found())
        attrs.remove(id.attrStart, id.attrEnd - id.attrStart);
    return attrs;
}

QString takeClassAttribute(QString& attributes)
{
    const Attribute cls = findAttribute(attributes, 0, attributes.size(), QStringLiteral("class"));
    if (!cls.found())
        return QString(QLatin1String(""));
    const QString value = attributes.mid(cls.valueStart, cls.valueEnd - cls.valueStart);
    attributes.remove(cls.attrStart, cls.attrEnd - cls.attrStart);
    return value;
}

void stripToBodyContent(QString& page)
{
    qsizetype start = 0;
    const qsizetype body = findTagOpen(page, QStringLiteral("body"), 0);
    if (body >= 0) {
        const qsizetype gt = page.indexOf(u'>', body);
        if (gt < 0)
            return;  // a body tag that never ends: keep everything
        start = gt + 1;
    } else if (const qsizetype head = indexOfCI(page, QLatin1String("</head>")); head >= 0) {
        start = head + 7;
    } else {
        const qsizetype meta = lastTagOpen(page, QStringLiteral("meta"));
        if (meta >= 0) {
            const qsizetype gt = page.indexOf(u'>', meta);
            if (gt >= 0)
                start = gt + 1;
        }
        const qsizetype title = indexOfCI(page, QLatin1String("<title>"), start);
        if (title >= 0) {
            const qsizetype end = indexOfCI(page, QLatin1String("</title>"), title);
            if (end >= 0)
                start = end + 8;
        }
        const qsizetype style = lastTagOpen(page, QStringLiteral("style"));
        if (style >= start) {
            const qsizetype end = indexOfCI(page, QLatin1String("</style>"), style);
            if (end >= 0)
                start = end + 8;
        }
    }
    // The end only counts where it follows the start.
    qsizetype end = lastIndexOfCI(page, QLatin1String("</body>"));
    if (end < start)
        end = lastIndexOfCI(page, QLatin1String("</html>"));
    if (end < start)
        end = page.size();
    page.truncate(end);
    page.remove(0, start);
}

void rewriteTagReferences(QString& page, const QString& tag, const QString& baseDirectory,
                          const QString& anchorName, const QString& directoryAnchorPrefix)
{
    const bool isAnchor = tag.compare(QLatin1String("a"), Qt::CaseInsensitive) == 0;
    if (!isAnchor && baseDirectory.size() < 2)
        return;
    const bool isLink = tag.compare(QLatin1String("link"), Qt::CaseInsensitive) == 0;
    const QString base = safeBaseDirectory(baseDirectory);
    const QStringList baseDirs = base.split(u'/', Qt::SkipEmptyParts);
    const QString href = QStringLiteral("href");
    const QString name = QStringLiteral("name");
    const QString src = QStringLiteral("src");

    // The result is built by appending, so that a page of many tags costs
    // one pass; `copied` is how far the page has been taken over.
    QString out;
    qsizetype copied = 0;
    qsizetype at = findTagOpen(page, tag, 0, true);
    while (at >= 0) {
        const qsizetype gt = page.indexOf(u'>', at);
        if (gt < 0)
            break;
        const bool selfClosing = isAnchor && page.at(gt - 1) == u'/';
        const qsizetype tagEnd = selfClosing ? gt - 1 : gt;
        const qsizetype attrsFrom = at + 1 + tag.size();
        bool isName = false;
        Attribute attr = findAttribute(page, attrsFrom, tagEnd, isAnchor || isLink ? href : src);
        if (!attr.found() && isAnchor) {
            attr = findAttribute(page, attrsFrom, tagEnd, name);
            isName = attr.found();
        }
        if (attr.found() && attr.valueEnd > attr.valueStart) {
            QString value = page.mid(attr.valueStart, attr.valueEnd - attr.valueStart);
            QString rewritten;
            bool change = true;
            if (isName) {
                rewritten = anchorName + value;
            } else if (isKeptLink(value) || (!isAnchor && startsWithScheme(value))) {
                change = false;
            } else {
                while (value.startsWith(QLatin1String("./")))
                    value.remove(0, 2);
                qsizetype up = 0;
                while (QStringView(value).mid(up * 3).startsWith(QLatin1String("../")))
                    ++up;
                if (up > 0) {
                    const QString rest = value.mid(up * 3);
                    const qsizetype keep = baseDirs.size() - up;
                    const QString resolved = keep > 0 ? baseDirs.first(keep).join(u'/') + u'/' + rest : rest;
                    rewritten = isAnchor ? u'#' + removeHashesAndSlashes(resolved) : resolved;
                } else if (isAnchor) {
                    if (value.startsWith(u'#'))
                        rewritten = u'#' + anchorName + removeHashesAndSlashes(value);
                    else if (value.startsWith(u'/'))
                        rewritten = u'#' + removeHashesAndSlashes(value);
                    else
                        rewritten = u'#' + directoryAnchorPrefix + removeHashesAndSlashes(value);
                } else if (value.startsWith(u'/')) {
                    rewritten = value.mid(1);  // from the book root, not from this file's folder
                } else {
                    rewritten = base + value;
                }
            }
            if (change) {
                out.append(QStringView(page).mid(copied, attr.valueStart - copied));
                out.append(rewritten);
                copied = attr.valueEnd;
            }
        }
        if (selfClosing) {
            // An anchor needs its closing tag; "<a name=x/>" would hold the text after it.
            out.append(QStringView(page).mid(copied, tagEnd - copied));
            out.append(QLatin1String("></a>"));
            copied = gt + 1;
        }
        at = findTagOpen(page, tag, gt + 1, true);
    }
    if (copied > 0) {
        out.append(QStringView(page).mid(copied));
        page = out;
    }
}

void forceUTF8Charset(QString& page)
{
    replaceCaseless(page, QStringLiteral("<meta([^>]*)charset[\\s]*=[\\s]*([^>^\"^\\s^;]+)"),
                    QStringLiteral("<meta$1charset=UTF-8"));
}

void expandSelfClosingTags(QString& page)
{
    replaceCaseless(page, QStringLiteral("<title([^>]*)/>"), QStringLiteral("<title$1>opps</title>"));
    replaceCaseless(page, QStringLiteral("<script([^>]*)/>"), QStringLiteral("<script$1></script>"));
}

void replaceStyleSheets(QString& page, const QString& styleText, const QString& suffix)
{
    // Style elements go whatever they hold (an HTML comment around the
    // rules included); one that never closes stays, as do the ones after it.
    const QString style = QStringLiteral("style");
    QString kept;
    qsizetype copied = 0;
    for (qsizetype at = findTagOpen(page, style, 0); at >= 0;) {
        const qsizetype gt = page.indexOf(u'>', at);
        if (gt < 0)
            break;
        const qsizetype close = indexOfCI(page, QLatin1String("</style>"), gt);
        if (close < 0)
            break;
        kept.append(QStringView(page).mid(copied, at - copied));
        copied = close + 8;
        at = findTagOpen(page, style, copied);
    }
    if (copied > 0) {
        kept.append(QStringView(page).mid(copied));
        page = kept;
    }
    // A link right before "</head>" goes too; a "</link>" after one goes with it.
    replaceCaseless(page, QStringLiteral("<link[^>]*rel[\\s]*=[\\s]*['\"]stylesheet['\"][^>]*>(?:</link>)?"), QString(QLatin1String("")));
    replaceCaseless(page, QStringLiteral("<link[^>]*type[\\s]*=[\\s]*['\"]text/css['\"][^>]*>(?:</link>)?"), QString(QLatin1String("")));

    const qsizetype head = indexOfCI(page, QLatin1String("</head>"));
    if (head < 0)
        return;
    QString insert = QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\" />\n")
                         .arg(BookPage::allStylesName(suffix));
    if (!styleText.isEmpty())
        insert += QStringLiteral("<style type=\"text/css\">\n") + styleText + QStringLiteral("\n</style>\n");
    page.insert(head, insert);
}

QString inlineStyleText(const QString& page)
{
    if (page.isEmpty())
        return QString();
    const NSRange open = NSString_ZOdu::rangeOfRegex(
        page, QStringLiteral("<style[^>]*type[\\s]*=[\\s]*\"text/css\"[^>]*>"), RKLCaseless, NSWholeStringRange, 0,
        nullptr);
    if (open.isNotFound())
        return QString();
    const qsizetype close = indexOfCI(page, QLatin1String("</style>"), open.end());
    if (close < 0)
        return QString();
    const QString text = page.mid(open.end(), close - open.end());
    return text.isNull() ? QString(QLatin1String("")) : text;
}

int viewportHeight(const QString& page)
{
    // The pattern holds the quoted name: a head without it (most) is not
    // handed to the regular-expression engine.
    if (!page.contains(QLatin1String("\"viewport\""), Qt::CaseInsensitive))
        return 0;
    const NSRange meta = NSString_ZOdu::rangeOfRegex(
        page,
        QStringLiteral("<meta[^>]*name[\\s]*=[\\s]*\"viewport\"[^>]*content[\\s]*=[\\s]*\"[^>]*\"[^>]*/>"),
        RKLCaseless, NSWholeStringRange, 0, nullptr);
    if (meta.isNotFound())
        return 0;
    const QStringView text = QStringView(page).mid(meta.location, meta.length);
    const qsizetype h = text.indexOf(QLatin1String("height="), 0, Qt::CaseInsensitive);
    if (h < 0)
        return 980;
    // Read like a C integer: white space, a sign, digits; saturating.
    qsizetype i = h + 7;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<qint64>(value * 10 + (text[i].unicode() - '0'), std::numeric_limits<int>::max());
    return static_cast<int>(negative ? -value : value);
}

// Image sources that name a file of the book get the base directory; ones
// with a scheme of their own (data:, http:) stand as they are.
static void prefixImageSources(QString& page, const QString& baseDirectory,
                               Surrogates surrogates = Surrogates::Unknown)
{
    replaceCaseless(page, QStringLiteral("<img([^>]*[\\s]+)src=\"(?![a-z][a-z0-9+.\\-]*:)([^>^\"]+)\""),
                    QStringLiteral("<img$1src=\"") + templateLiteral(safeBaseDirectory(baseDirectory))
                        + QStringLiteral("$2\""),
                    {QLatin1String("<img"), QLatin1String("src=\"")}, surrogates);
}

void mergeContentFile(QString& page, const QString& anchorName, const QString& baseDirectory,
                      const QString& directoryAnchorPrefix)
{
    stripToBodyContent(page);
    rewriteTagReferences(page, QStringLiteral("a"), baseDirectory, anchorName, directoryAnchorPrefix);
    // The first pass finds nothing in a text with a lone surrogate (the
    // matcher refuses it) and replaces them; the passes after it need not
    // look again.
    NSString_ZOdu::replaceLoneSurrogates(page);
    replaceCaseless(page, QStringLiteral("<([^>]*[\\s]+)id=\"([^>^\"]+)\"([^>]*)(?![\\s]name=)([^>]*)>"),
                    QStringLiteral("<$1id=\"") + templateLiteral(anchorName) + QStringLiteral("$2\"$3$4>"),
                    {QLatin1String("id=\"")}, Surrogates::Paired);
    if (!baseDirectory.isEmpty())
        prefixImageSources(page, baseDirectory, Surrogates::Paired);
    replaceCaseless(page, QStringLiteral("<div([^>]*)/>"), QStringLiteral("<div$1></div>"),
                    {QLatin1String("<div"), QLatin1String("/>")}, Surrogates::Paired);
}

void mergeCoverFile(QString& page, const QString& baseDirectory)
{
    stripToBodyContent(page);
    page.remove(QLatin1String("preserveAspectRatio=\"none\""), Qt::CaseInsensitive);
    // The SVG image becomes a plain image first, so that its source is put
    // against the base directory like every other image.
    replaceCaseless(page, QStringLiteral("<svg:image([^>]*[\\s]+)xlink:href=\"([^>^\"]+)\""),
                    QStringLiteral("<img$1src=\"$2\""));
    if (!baseDirectory.isEmpty())
        prefixImageSources(page, baseDirectory);
}

QString fileHead(const QString& page, const QString& baseDirectory)
{
    const qsizetype body = findTagOpen(page, QStringLiteral("body"), 0);
    if (body < 0)
        return QString();
    QString head = page.left(body);
    if (head.isNull())
        head = QString(QLatin1String(""));
    rewriteTagReferences(head, QStringLiteral("link"), baseDirectory, QString(), QString());
    return head;
}

QString finishBookHead(const QString& head, const QString& firstFileHead, const QString& styleText,
                       const QString& fingerprint)
{
    QString out = head.isNull() ? BookPage::kEmptyHead : head;
    if (!firstFileHead.isNull() && firstFileHead != out) {
        const QString firstTag = htmlOpenTag(firstFileHead);
        const NSRange own = htmlOpenTagRange(out);
        if (!firstTag.isNull() && firstTag.size() > own.length + 10)
            out.replace(own.location, own.length, firstTag);
    }
    expandSelfClosingTags(out);
    replaceStyleSheets(out, styleText, fingerprint);
    return out;
}

} // namespace MergedBookPage

} // namespace wf
