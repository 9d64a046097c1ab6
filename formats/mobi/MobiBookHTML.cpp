#include "formats/mobi/MobiBookHTML.h"
#include "formats/mobi/MobiPageParts.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "formats/MergedBookPage.h"
#include "foundation/NSString_ZOdu.h"
#include "formats/mobi/MOBIFileInfo.h"
#include "formats/mobi/MobiLibrary.h"
#include "formats/mobi/MobiReader.h"
#include "foundation/RegexKitLite.h"

namespace wf {

namespace {

using CFDFExtensions::replaceOccurrencesOfRegex;

// The passes over the whole text of a book (tens of megabytes) run on
// PCRE2's compiled matcher, several times faster than ICU's over such a
// text; with Unicode's classes for \\s and \\d and its case folding, as ICU.
QRegularExpression textPattern(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::UseUnicodePropertiesOption);
}

// Where an ASCII key stands in a text, compared without case the way the
// matchers compare under Unicode: ASCII letters in either case, and the
// two characters beyond ASCII that fold to an ASCII letter, the long s
// (U+017F) and the Kelvin sign (U+212A). The text is searched for one
// character of the key that has no case (":" or "=" where the key has one,
// which are rare in a book's text), with the vector search of a single
// character, so that a pass over tens of megabytes looks at few places.
class CaselessKey {
public:
    explicit CaselessKey(QLatin1StringView key) : m_key(key.size(), '\0')
    {
        for (qsizetype k = 0; k < key.size(); ++k)
            m_key[size_t(k)] = char(fold(char16_t(uchar(key[k].toLatin1()))));
        qsizetype pick = -1;
        for (char preferred : {':', '='}) {
            if (pick < 0)
                pick = qsizetype(m_key.find(preferred));
        }
        for (qsizetype k = 0; pick < 0 && k < size(); ++k) {
            const char c = m_key[size_t(k)];
            if (!(c >= 'a' && c <= 'z'))
                pick = k;
        }
        Q_ASSERT(pick >= 0);  // every key has a character without case
        m_anchor = pick;
    }

    qsizetype size() const { return qsizetype(m_key.size()); }

    // The first place at or after from, or -1.
    qsizetype indexIn(QStringView text, qsizetype from) const
    {
        const char16_t anchor = char16_t(uchar(m_key[size_t(m_anchor)]));
        const qsizetype last = text.size() - size();
        for (qsizetype at = std::max<qsizetype>(from, 0); at <= last;) {
            const qsizetype hit = text.indexOf(QChar(anchor), at + m_anchor);
            if (hit < 0 || hit - m_anchor > last)
                return -1;
            at = hit - m_anchor;
            if (matchesAt(text, at))
                return at;
            ++at;
        }
        return -1;
    }

private:
    bool matchesAt(QStringView text, qsizetype at) const
    {
        for (qsizetype k = 0; k < size(); ++k) {
            if (fold(text[at + k].unicode()) != char16_t(uchar(m_key[size_t(k)])))
                return false;
        }
        return true;
    }

    // Lower-case ASCII for what matches an ASCII letter without case; 0 for
    // every other character outside ASCII (keys hold no 0).
    static char16_t fold(char16_t c)
    {
        if (c < 0x80)
            return c >= 'A' && c <= 'Z' ? char16_t(c + 0x20) : c;
        if (c == 0x017F)
            return 's';
        if (c == 0x212A)
            return 'k';
        return 0;
    }

    std::string m_key;
    qsizetype m_anchor = 0;
};

// The matches of re in text, in order, for a pattern whose every match
// holds key and no ">": the pattern is run only over the stretches between
// two ">" that hold key, which gives the same matches as a run over the
// whole text. f(start, end, match) gets places in text.
template <typename F>
void forEachMatchHolding(QStringView text, const QRegularExpression& re, const CaselessKey& key, F&& f)
{
    qsizetype done = 0;
    for (qsizetype k = key.indexIn(text, 0); k >= 0; k = key.indexIn(text, done)) {
        const qsizetype gt = text.sliced(done, k - done).lastIndexOf(u'>');
        const qsizetype start = gt < 0 ? done : done + gt + 1;
        qsizetype end = text.indexOf(u'>', k + key.size());
        if (end < 0)
            end = text.size();
        const QStringView stretch = text.sliced(start, end - start);
        for (auto it = re.globalMatch(stretch); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            f(start + m.capturedStart(), start + m.capturedEnd(), m);
        }
        done = end;
    }
}

// The matches of re in text, in order, for a pattern whose every match
// starts with key: the pattern is tried only where key stands.
template <typename F>
void forEachMatchStartingWith(QStringView text, const QRegularExpression& re, const CaselessKey& key, F&& f)
{
    for (qsizetype k = key.indexIn(text, 0); k >= 0;) {
        const QRegularExpressionMatch m =
            re.match(text, k, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (m.hasMatch()) {
            f(m.capturedStart(), m.capturedEnd(), m);
            k = key.indexIn(text, std::max(m.capturedEnd(), k + 1));
        } else {
            k = key.indexIn(text, k + 1);
        }
    }
}

// Edits of a text, each a range and what replaces it, in order and apart.
struct TextEdit {
    qsizetype start;
    qsizetype end;
    QString replacement;
};

// text with the edits made, in place: a book's page is tens of megabytes,
// and fresh memory of that size costs more to touch than the moves. The
// stretches between the edits that move left are moved first, from the
// left, then those that move right, from the right: none is written over
// before it is moved. The edits are in order and apart (several may
// insert at one place).
void applyEdits(QString& text, const std::vector<TextEdit>& edits)
{
    if (edits.empty())
        return;
    const qsizetype oldSize = text.size();
    // shifts[k]: how far the stretch before edit k (after the last one
    // for k == edits.size()) moves.
    std::vector<qsizetype> shifts(edits.size() + 1, 0);
    for (size_t k = 0; k < edits.size(); ++k)
        shifts[k + 1] = shifts[k] + edits[k].replacement.size() - (edits[k].end - edits[k].start);
    const qsizetype newSize = oldSize + shifts.back();
    text.resize(std::max(oldSize, newSize));
    char16_t* d = reinterpret_cast<char16_t*>(text.data());
    const auto move = [&](size_t k) {
        const qsizetype from = k == 0 ? 0 : edits[k - 1].end;
        const qsizetype to = k < edits.size() ? edits[k].start : oldSize;
        if (to > from)
            std::memmove(d + from + shifts[k], d + from, size_t(to - from) * sizeof(char16_t));
    };
    for (size_t k = 0; k < shifts.size(); ++k) {
        if (shifts[k] < 0)
            move(k);
    }
    for (size_t k = shifts.size(); k-- > 0;) {
        if (shifts[k] > 0)
            move(k);
    }
    for (size_t k = 0; k < edits.size(); ++k) {
        const QString& r = edits[k].replacement;
        std::memcpy(d + edits[k].start + shifts[k], r.utf16(), size_t(r.size()) * sizeof(char16_t));
    }
    text.resize(newSize);
}

// Where key stands in text, in any case, left to right, apart.
std::vector<TextEdit> caselessEdits(QStringView text, const CaselessKey& key, const QString& replacement)
{
    std::vector<TextEdit> edits;
    for (qsizetype at = key.indexIn(text, 0); at >= 0; at = key.indexIn(text, at + key.size()))
        edits.push_back({at, at + key.size(), replacement});
    return edits;
}

// Every page break of text made a section separator, in each of the forms
// it is written in, and every closing page-break tag removed; in order.
std::vector<TextEdit> pageBreakEdits(QStringView text)
{
    static const CaselessKey forms[] = {CaselessKey(QLatin1StringView("<mbp:pagebreak/>")),
                                        CaselessKey(QLatin1StringView("<mbp:pagebreak />")),
                                        CaselessKey(QLatin1StringView("<mbp:pagebreak>"))};
    static const CaselessKey end(QLatin1StringView("</mbp:pagebreak>"));
    std::vector<TextEdit> edits;
    for (const CaselessKey& form : forms) {
        std::vector<TextEdit> found = caselessEdits(text, form, BookPage::kSectionSeparator);
        std::move(found.begin(), found.end(), std::back_inserter(edits));
    }
    std::vector<TextEdit> ends = caselessEdits(text, end, QString());
    std::move(ends.begin(), ends.end(), std::back_inserter(edits));
    std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.start < b.start; });
    return edits;
}

// The last tag opening with needle (which starts with "<"), in any case: a
// text of tens of megabytes without one (a book cut short) is not compared
// at every position, only where a tag opens.
qsizetype lastTagCaseless(QStringView text, QLatin1StringView needle)
{
    for (qsizetype at = text.lastIndexOf(u'<'); at >= 0; at = at > 0 ? text.lastIndexOf(u'<', at - 1) : -1) {
        if (text.sliced(at).startsWith(needle, Qt::CaseInsensitive))
            return at;
    }
    return -1;
}

// A link to a byte position of an older book's text.
const QRegularExpression& fileposLink()
{
    static const QRegularExpression re =
        textPattern(QStringLiteral("<a[^>]*[\\s]+filepos=['\"]{0,1}([\\d]+)[\"']{0,1}"));
    return re;
}
// The forms a page break is written in: self-closed, and (as converters
// write a style's break) opened and closed at once; the closing tag goes.
// "<mbp:pagebreak" starts every one that breaks.
const QString kPageBreakStart = QStringLiteral("<mbp:pagebreak");
// "&" that starts no entity the contents parser understands.
const QString kBareAmpersand = QStringLiteral("&(?!gt;)(?!lt;)(?!amp;)(?!#([0-9]{2,4}|x00))");
const QString kBodyOrgReplacement = QStringLiteral("<body id=\"mobibody\"><div id=\"bookbody_org\">");
// Looking back for the tag a position falls into goes no further than this:
// no real tag is longer, and hostile text could make it costly.
constexpr qsizetype kTagLookBack = 1 << 16;
// Images are numbered by the records after the first image; there are at
// most 65,535 records.
constexpr qint64 kMostImages = 65535;

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// The value of the digits at the start of text, at most ten of them.
qint64 mobiLeadingNumber(QStringView text)
{
    qint64 value = 0;
    for (qsizetype k = 0; k < text.size() && k < 10 && isAsciiDigit(text[k]); ++k)
        value = value * 10 + (text[k].unicode() - '0');
    return value;
}

// What each filepos link holds: the pass over a text looks for it first.
const CaselessKey& fileposKey()
{
    static const CaselessKey key(QLatin1StringView("filepos="));
    return key;
}
// Calls f(start, end, position) for every filepos link of text, in order.
template <typename F>
void forEachFileposLink(QStringView text, F&& f)
{
    forEachMatchHolding(text, fileposLink(), fileposKey(),
                        [&f](qsizetype start, qsizetype end, const QRegularExpressionMatch& m) {
                            f(start, end, mobiLeadingNumber(m.capturedView(1)));
                        });
}
// What a filepos link's start becomes: a link to the anchor of its
// position. The anchor names carry ten digits, so an unpadded
// "filepos=1234" must be padded to find "0000001234".
QString fileposLinkStart(qint64 position)
{
    return QStringLiteral("<a href=\"#%1\"").arg(mobiAnchorName(position));
}
// Every filepos link made a link to the anchor of its position.
void rewriteFileposLinks(QString& text)
{
    std::vector<TextEdit> edits;
    forEachFileposLink(text, [&edits](qsizetype start, qsizetype end, qint64 position) {
        edits.push_back({start, end, fileposLinkStart(position)});
    });
    applyEdits(text, edits);
}

} // namespace

// The contents HTML made fit for the contents parser.
void mobipage::cleanContents(QString& toc)
{
    toc.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "), Qt::CaseInsensitive);
    replaceOccurrencesOfRegex(toc, kBareAmpersand, QStringLiteral("&amp;"), RKLNoOptions, NSWholeStringRange,
                              nullptr);
}

namespace {

// Where an anchor for character position c goes: before the tag that c
// falls into, else at c.
qsizetype anchorInsertionPoint(QStringView text, qsizetype c)
{
    const qsizetype stop = std::max<qsizetype>(0, c - kTagLookBack);
    for (qsizetype k = c - 1; k >= stop; --k) {
        if (text[k] == u'<')
            return k;
        if (text[k] == u'>')
            return c;
    }
    return c;
}

// A position that converters point at the page break opening a chapter: the
// anchor goes after the breaks (and the white space between them), so that
// it lands on the chapter's first page, not at the end of the page before.
qsizetype afterPageBreaks(QStringView text, qsizetype at)
{
    qsizetype k = at;
    for (;;) {
        qsizetype next = k;
        while (next < text.size() && text[next].isSpace())
            ++next;
        const QStringView rest = text.mid(next);
        qsizetype length = 0;
        for (QLatin1StringView form : mobipage::kPageBreakForms) {
            if (rest.startsWith(form, Qt::CaseInsensitive)) {
                length = form.size();
                break;
            }
        }
        if (length > 0 && rest.sliced(length).startsWith(mobipage::kPageBreakEnd, Qt::CaseInsensitive))
            length += mobipage::kPageBreakEnd.size();
        else if (length == 0 && rest.startsWith(mobipage::kPageBreakEnd, Qt::CaseInsensitive))
            length = mobipage::kPageBreakEnd.size();
        if (length == 0)
            return k;
        k = next + length;
    }
}

// The source attributes of image number image (from 0) on the page.
QString imageSource(qint64 image, bool lazy)
{
    return BookPage::imageSourceAttributes(BookPage::mobiImageName(int(image + 1)), lazy);
}

} // namespace

bool mobipage::isCover(qint64 coverIndex)
{
    return coverIndex >= 0 && coverIndex < kMostImages;
}

QString mobipage::coverImage(qint64 coverIndex, bool lazy)
{
    if (!mobipage::isCover(coverIndex))
        return QString();
    return QStringLiteral("<p align=\"center\"><img id=\"bookcoverimg\" %1 /></p>").arg(imageSource(coverIndex, lazy));
}

namespace {

// Whether a book's text is markup (else the oldest books' plain text).
bool holdsMarkup(const QString& text)
{
    static const QRegularExpression markup(QStringLiteral("<[A-Za-z/!]"));
    return text.contains(markup);
}

// A text without a body tag: markup is wrapped in a body, plain text
// escaped first, so that the book still shows what it holds.
QString wrapInBody(const QString& text)
{
    QString body;
    if (holdsMarkup(text))
        body = text;
    else
        body = QStringLiteral("<div style=\"white-space: pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</div>");
    return QStringLiteral("<html><head></head><body>") + body + QStringLiteral("</body></html>");
}

// Anchors at every position that the guide's contents reference and the
// filepos links point to, placed in one pass; the contents HTML, when the
// guide names one, is taken from the anchored text. The same pass makes
// the filepos links anchor links (*linksDone true), unless an anchor falls
// inside a link: then the links are left for a pass over the anchored
// text, which sees them as that text has them.
void anchorText(QString& text, const QByteArray& raw, uint8_t encodingIndex, QString* tocData,
                bool* linksDone = nullptr)
{
    const qint64 tocPosition = mobiGuideTOCPosition(text);
    std::vector<qint64> positions;
    if (tocPosition >= 0)
        positions.push_back(tocPosition);
    struct Link {
        qsizetype start;
        qsizetype end;
        qint64 position;
    };
    std::vector<Link> links;
    forEachFileposLink(text, [&](qsizetype start, qsizetype end, qint64 position) {
        links.push_back({start, end, position});
        positions.push_back(position);
    });
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    const std::vector<qint64> chars = mobiCharPositions(MobiBytes(raw), encodingIndex, positions);

    // Anchors go into the body: one for a place in the head (a link to the
    // very start of the file) stands at the start of the body instead.
    qsizetype bodyStart = 0;
    const qsizetype body = text.indexOf(QStringLiteral("<body"), 0, Qt::CaseInsensitive);
    if (body >= 0) {
        const qsizetype close = text.indexOf(u'>', body);
        if (close >= 0)
            bodyStart = close + 1;
    }

    struct Insertion {
        qsizetype at;
        qint64 position;
    };
    std::vector<Insertion> insertions;
    insertions.reserve(positions.size());
    for (size_t k = 0; k < positions.size(); ++k) {
        const qint64 c = chars[k];
        if (c < 0 || c >= text.size())
            continue;  // inside a character, or past the text: no anchor
        insertions.push_back(
            {afterPageBreaks(text, std::max(bodyStart, anchorInsertionPoint(text, qsizetype(c)))), positions[k]});
    }
    // Anchors that share a place keep the order of their positions.
    std::stable_sort(insertions.begin(), insertions.end(), [](const Insertion& a, const Insertion& b) {
        return a.at != b.at ? a.at < b.at : a.position < b.position;
    });

    // Both in order of place: an anchor strictly inside a link would cut it.
    bool rewrite = linksDone != nullptr;
    for (size_t i = 0, l = 0; rewrite && i < insertions.size(); ++i) {
        while (l < links.size() && links[l].end <= insertions[i].at)
            ++l;
        rewrite = !(l < links.size() && links[l].start < insertions[i].at);
    }
    if (linksDone)
        *linksDone = rewrite;
    if (!rewrite)
        links.clear();

    // The anchors and links as edits, in place; an anchor at a link's
    // start goes before it. Where the contents start in the anchored text
    // is after the contents' anchor, with all that the edits before it grew.
    std::vector<TextEdit> edits;
    edits.reserve(insertions.size() + links.size());
    qsizetype grown = 0;
    qsizetype tocStart = -1;
    size_t l = 0;
    const auto linksBefore = [&](qsizetype at) {
        for (; l < links.size() && links[l].start < at; ++l) {
            edits.push_back({links[l].start, links[l].end, fileposLinkStart(links[l].position)});
            grown += edits.back().replacement.size() - (links[l].end - links[l].start);
        }
    };
    for (const Insertion& insertion : insertions) {
        linksBefore(insertion.at);
        edits.push_back(
            {insertion.at, insertion.at, QStringLiteral("<a name=\"%1\">&nbsp;</a>").arg(mobiAnchorName(insertion.position))});
        grown += edits.back().replacement.size();
        if (insertion.position == tocPosition)
            tocStart = insertion.at + grown;
    }
    linksBefore(text.size());
    applyEdits(text, edits);
    QString& anchored = text;

    if (tocData && tocStart >= 0) {
        qsizetype limit = anchored.indexOf(kPageBreakStart, tocStart, Qt::CaseInsensitive);
        if (limit < 0)
            limit = anchored.size();
        const auto extent = mobiTOCExtent(anchored, tocStart, limit);
        QString toc = anchored.mid(extent.first, extent.second - extent.first);
        if (!rewrite)
            rewriteFileposLinks(toc);
        mobipage::cleanContents(toc);
        *tocData = toc;
    }
}

} // namespace

// Embedded resources ("kindle:embed:ID?mime=TYPE") made the inner paths the
// book serves them under, "img/ID.EXT" with the base-32 id: quoted sources
// of images, and every url() of style attributes, style elements and style
// flows (background images, fonts), quoted or not. The extension is the
// type's subtype; a url() without a type gets "dat". False when the text
// names no embedded resource at all.
bool mobipage::linkEmbeddedResources(QString& text)
{
    static const CaselessKey embedded(QLatin1StringView("kindle:embed:"));
    if (embedded.indexIn(text, 0) < 0)
        return false;
    replaceOccurrencesOfRegex(text, QStringLiteral("([\"'])kindle:embed:([0-9A-Za-z]+)\\?mime=image/"),
                              QStringLiteral("$1img/$2."), RKLCaseless, NSWholeStringRange, nullptr);
    replaceOccurrencesOfRegex(
        text, QStringLiteral("url\\(\\s*([\"']?)kindle:embed:([0-9A-Za-z]+)(\\?[^\"')\\s]*)?\\1\\s*\\)"), RKLCaseless,
        NSWholeStringRange, nullptr, RKLRegexEnumerationNoOptions,
        [](qsizetype count, const QString* captured, const NSRange*, bool*) {
            static const QRegularExpression mime(QStringLiteral("[?&]mime=[^/&]*/([A-Za-z0-9+.-]+)"),
                                                 QRegularExpression::CaseInsensitiveOption);
            const QString quote = count > 1 ? captured[1] : QString();
            const QString id = count > 2 ? captured[2] : QString();
            const QRegularExpressionMatch type = mime.match(count > 3 ? captured[3] : QString());
            const QString extension = type.hasMatch() ? type.captured(1) : QStringLiteral("dat");
            return QStringLiteral("url(%1img/%2.%3%1)").arg(quote, id, extension);
        });
    return true;
}

namespace {

// ---- pages ----

// The image (from 1, as mobiImageNumberForPath counts) that a page's body
// content shows when it shows nothing else: one picture, an img or an SVG
// image, and no text nor any other thing that shows; 0 otherwise, and for
// a page longer than any that only shows a picture.
qint64 soleImageNumber(QStringView page)
{
    static const QRegularExpression shows(
        QStringLiteral("<(img|image|video|audio|canvas|object|embed|iframe|math|table)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression source(
        QStringLiteral("\\s(?:src|href|xlink:href)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression space(QStringLiteral("&nbsp;|&#160;|&#x0*a0;|[\\s\\x{00a0}\\x{200b}\\x{feff}]"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (page.size() > mobipage::kMostCoverPageChars)
        return 0;
    const QString part = page.toString();
    QRegularExpressionMatchIterator it = shows.globalMatch(part);
    if (!it.hasNext())
        return 0;
    const QRegularExpressionMatch picture = it.next();
    const QString name = picture.captured(1).toLower();
    if (it.hasNext() || (name != QLatin1String("img") && name != QLatin1String("image")))
        return 0;
    QString text = part;
    text.remove(tag);
    text.remove(space);
    if (!text.isEmpty())
        return 0;
    const qsizetype end = part.indexOf(u'>', picture.capturedEnd());
    if (end < 0)
        return 0;
    const QRegularExpressionMatch m =
        source.match(QStringView(part).sliced(picture.capturedEnd(), end - picture.capturedEnd()));
    if (!m.hasMatch())
        return 0;
    return mobiImageNumberForPath(m.captured(1).isNull() ? m.captured(2) : m.captured(1));
}

} // namespace

// Whether a page shows nothing but the cover (image coverIndex + 1, or one
// that sameImage takes for it: converters store the cover twice, once as
// the book's cover and once for the page that shows it).
bool mobipage::showsOnlyCover(QStringView page, qint64 coverIndex, const MobiSameImage& sameImage)
{
    const qint64 shown = soleImageNumber(page);
    const qint64 cover = coverIndex + 1;
    return shown > 0 && mobipage::isCover(coverIndex) && (shown == cover || (sameImage && sameImage(shown, cover)));
}

// What a page left out of the book leaves behind: an empty element for
// each of its anchor names and ids, so that links to it still lead
// somewhere.
QString mobipage::placesIn(QStringView page)
{
    static const QRegularExpression place(QStringLiteral("(?:<a\\s(?:[^>]*?\\s)?name|\\sid)\\s*=\\s*\"([^\"<>&]+)\""),
                                          QRegularExpression::CaseInsensitiveOption);
    QString places;
    for (auto it = place.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        places += (m.captured(0).startsWith(u'<') ? QStringLiteral("<a name=\"%1\"></a>")
                                                  : QStringLiteral("<span id=\"%1\"></span>"))
                      .arg(m.captured(1));
    }
    return places;
}

// ---- numbers -----------------------------------------------------------------------

qint64 mobiBase32Value(QStringView text)
{
    if (text.isEmpty() || text.size() > 10)
        return 0;
    qint64 value = 0;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'V')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'v')
            digit = c - 'a' + 10;
        else
            return 0;
        value = value * 32 + digit;
    }
    return value;
}

qint64 mobiRecordNumber(QStringView text)
{
    if (!text.isEmpty() && std::all_of(text.begin(), text.end(), isAsciiDigit)) {
        if (text.size() > 18)
            return 0;
        return text.toLongLong();
    }
    return mobiBase32Value(text);
}

// ---- images ------------------------------------------------------------------------

qint64 mobiImageNumberForPath(QStringView path)
{
    if (!path.startsWith(u"img/"))
        return 0;
    const QStringView name = path.mid(4);
    const qsizetype dot = name.indexOf(u'.');
    const QStringView id = dot < 0 ? name : name.left(dot);
    if (id.isEmpty())
        return 0;
    const qint64 number = dot >= 0 ? mobiBase32Value(id) : mobiRecordNumber(id);
    return number >= 1 && number <= kMostImages ? number : 0;
}

QByteArray mobiImageDataForPath(const QString& path, const MOBIFileInfo& info)
{
    const qint64 number = mobiImageNumberForPath(path);
    if (number < 1)
        return QByteArray();
    const QByteArray record = mobiImageRecord(info.mobiHandle(), number - 1);
    // A KF8 book's fonts are served as the fonts they hold.
    return mobiIsFontRecord(record) ? mobiDecodeFontRecord(record) : record;
}

namespace {

// The edits that make each recindex image of html a link to its record.
std::vector<TextEdit> recordImageEdits(QStringView html)
{
    static const QRegularExpression recordImage =
        textPattern(QStringLiteral("<img([^>]*[\\s]+)recindex=[\"']([\\d]*)[\"']"));
    static const CaselessKey key(QLatin1StringView("recindex="));
    std::vector<TextEdit> edits;
    forEachMatchHolding(html, recordImage, key, [&edits](qsizetype start, qsizetype end, const QRegularExpressionMatch& m) {
        QString tag = QStringLiteral("<img");
        tag += m.capturedView(1);
        tag += QLatin1String("src=\"img/");
        tag += m.capturedView(2);
        tag += u'"';
        edits.push_back({start, end, std::move(tag)});
    });
    return edits;
}

} // namespace

qsizetype mobiLinkImagesInPlace(QString& html)
{
    const std::vector<TextEdit> edits = recordImageEdits(html);
    applyEdits(html, edits);
    return qsizetype(edits.size());
}

QString mobiLinkImageRecords(const QString& html)
{
    QString copy = html;
    mobiLinkImagesInPlace(copy);
    return copy;
}

float mobiTextMultiplier(qsizetype images, qsizetype textLength)
{
    if (images < 10)
        return 1.4f;
    if (images < 20)
        return 1.3f;
    return textLength / images < 401 ? 1.2f : 1.3f;
}

// ---- older books -----------------------------------------------------------------

qint64 mobiGuideTOCPosition(QStringView text)
{
    const qsizetype guide = text.indexOf(u"<guide>");
    if (guide < 0)
        return -1;
    const qsizetype end = text.indexOf(u"</guide>", guide);
    if (end < 0)
        return -1;
    const QStringView inside = text.mid(guide, end - guide);
    const qsizetype reference = inside.indexOf(u"<reference");
    if (reference < 0)
        return -1;
    const qsizetype type = inside.indexOf(u"type=\"toc\"", reference, Qt::CaseInsensitive);
    if (type < 0)
        return -1;
    const qsizetype filepos = inside.indexOf(u"filepos=", type, Qt::CaseInsensitive);
    if (filepos < 0)
        return -1;
    QStringView value = inside.mid(filepos + 8);
    if (!value.isEmpty() && !isAsciiDigit(value.front()))
        value = value.mid(1);
    if (value.isEmpty() || !isAsciiDigit(value.front()))
        return -1;
    return mobiLeadingNumber(value);
}

std::pair<qsizetype, qsizetype> mobiTOCExtent(QStringView text, qsizetype start, qsizetype limit)
{
    start = std::clamp<qsizetype>(start, 0, text.size());
    if (limit <= 0 || limit > text.size())
        limit = text.size();
    qsizetype position = start;
    qsizetype firstTagEnd = -1;
    qsizetype lastTagEnd = start;
    int pDepth = 0, divDepth = 0, blocks = 0, links = 0;
    while (position < limit) {
        const qsizetype open = text.indexOf(u'<', position);
        if (open < 0 || open >= limit)
            break;
        const bool closing = open + 1 < text.size() && text[open + 1] == u'/';
        const qsizetype nameStart = open + 1 + (closing ? 1 : 0);
        qsizetype nameEnd = nameStart;
        while (nameEnd < text.size() && !text[nameEnd].isSpace() && text[nameEnd] != u'>')
            ++nameEnd;
        const qsizetype close = text.indexOf(u'>', nameEnd);
        const qsizetype tagEnd = close < 0 ? text.size() : close + 1;
        if (firstTagEnd < 0)
            firstTagEnd = tagEnd;
        const QStringView name = text.mid(nameStart, nameEnd - nameStart);
        const int step = closing ? -1 : 1;
        if (name.compare(u"A", Qt::CaseInsensitive) == 0) {
            ++links;
        } else if (name.compare(u"P", Qt::CaseInsensitive) == 0) {
            ++blocks;
            pDepth += step;
        } else if (name.compare(u"DIV", Qt::CaseInsensitive) == 0) {
            ++blocks;
            divDepth += step;
        }
        if (pDepth < 0 || divDepth < 0)
            return {start, open};
        if (blocks > 20 && links == 0)
            return {start, start};
        lastTagEnd = tagEnd;
        position = tagEnd;
    }
    if ((pDepth > 0 || divDepth > 0) && firstTagEnd >= 0)
        start = std::min(firstTagEnd, lastTagEnd);
    return {start, lastTagEnd};
}

QString mobiAnchorName(qint64 position)
{
    return QStringLiteral("%1").arg(position, 10, 10, QLatin1Char('0'));
}

bool mobiIsLeftOutCoverLink(const QString& href)
{
    static const QRegularExpression cover(QStringLiteral("^(?:[^:#?]*/)?cover\\.x?html?(?:#.*)?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    return cover.match(href.trimmed()).hasMatch();
}

namespace {

// Links to the cover page the converter left out lead to the cover block:
// an older book is one text, and such a link would lead nowhere.
void linkLeftOutCoverPage(QString& html)
{
    // Every such link's target holds "cover." and no ">": the links are
    // looked for only around the places that name a cover.
    static const CaselessKey cover(QLatin1StringView("cover."));
    static const QRegularExpression href(QStringLiteral("<a\\s[^>]*?href\\s*=\\s*([\"'])([^\"'<>]*)\\1"),
                                         QRegularExpression::CaseInsensitiveOption);
    std::vector<TextEdit> edits;
    forEachMatchHolding(html, href, cover, [&](qsizetype start, qsizetype, const QRegularExpressionMatch& m) {
        // (The match's places are in the stretch it was found in.)
        const qsizetype shift = start - m.capturedStart();
        if (mobiIsLeftOutCoverLink(m.captured(2)))
            edits.push_back({shift + m.capturedStart(2), shift + m.capturedEnd(2), BookPage::kHomeAnchor});
    });
    applyEdits(html, edits);
}

// The page of an older book; wellFormed when the text is known to hold no
// lone surrogate (our decoding never makes one), which spares a pass over it.
MobiPage pageFromText(QString text, const QByteArray& rawText, uint8_t encodingIndex, qint64 coverIndex,
                      bool lazyImages, bool wellFormed, const MobiSameImage& sameImage)
{
    MobiPage result;
    if (text.isNull())
        return result;
    if (!wellFormed)
        NSString_ZOdu::replaceLoneSurrogates(text);
    bool linksDone = false;
    anchorText(text, rawText, encodingIndex, &result.tocData, &linksDone);
    QString page = std::move(text);

    if (!linksDone)
        rewriteFileposLinks(page);
    linkLeftOutCoverPage(page);
    linkLeftOutCoverPage(result.tocData);
    if (mobipage::linkEmbeddedResources(page))
        page.replace(QStringLiteral("kindle:embed:"), QStringLiteral("img/"), Qt::CaseInsensitive);

    static const CaselessKey preserveSpace(QLatin1StringView(" xml:space=\"preserve\""));
    static const QRegularExpression lineBreak = textPattern(QStringLiteral("<br(?:[\\s]*)[/]{0,1}>"));
    static const CaselessKey lineBreakKey(QLatin1StringView("<br"));
    const auto lineBreakEdits = [](QStringView html) {
        std::vector<TextEdit> edits;
        forEachMatchStartingWith(html, lineBreak, lineBreakKey,
                                 [&edits](qsizetype start, qsizetype end, const QRegularExpressionMatch&) {
                                     edits.push_back({start, end, QStringLiteral("<span class=\"brspan\"><br></span>")});
                                 });
        return edits;
    };

    std::vector<TextEdit> images = recordImageEdits(page);
    qsizetype linkedSize = page.size();
    for (const TextEdit& edit : images)
        linkedSize += edit.replacement.size() - (edit.end - edit.start);
    result.multiplier = mobiTextMultiplier(qsizetype(images.size()), linkedSize);
    std::vector<TextEdit> breaks = pageBreakEdits(page);

    // Images, page breaks and line breaks neither overlap nor make one
    // another: they are all made at once. The space attribute goes before
    // line breaks are looked for (a line break may carry it), so with one
    // the passes go one after the other.
    std::vector<TextEdit> all;
    bool apart = preserveSpace.indexIn(page, 0) < 0;
    if (apart) {
        std::vector<TextEdit> lines = lineBreakEdits(page);
        all.reserve(images.size() + breaks.size() + lines.size());
        for (std::vector<TextEdit>* list : {&images, &breaks, &lines})
            std::move(list->begin(), list->end(), std::back_inserter(all));
        std::sort(all.begin(), all.end(), [](const TextEdit& a, const TextEdit& b) { return a.start < b.start; });
        for (size_t k = 1; apart && k < all.size(); ++k)
            apart = all[k - 1].end <= all[k].start;
    }
    if (apart) {
        applyEdits(page, all);
    } else {
        applyEdits(page, recordImageEdits(page));
        applyEdits(page, pageBreakEdits(page));
        applyEdits(page, caselessEdits(page, preserveSpace, QString()));
        applyEdits(page, lineBreakEdits(page));
    }

    // The guide is the book's own metadata; in the head a web engine would
    // take it for the start of the body, before the cover block.
    const qsizetype firstBody = page.indexOf(QStringLiteral("<body"), 0, Qt::CaseInsensitive);
    const qsizetype guide = QStringView(page).first(firstBody < 0 ? page.size() : firstBody)
                                .indexOf(QStringLiteral("<guide"), 0, Qt::CaseInsensitive);
    if (guide >= 0) {
        const qsizetype guideEnd = page.indexOf(QStringLiteral("</guide>"), guide, Qt::CaseInsensitive);
        if (guideEnd >= 0 && (firstBody < 0 || guideEnd < firstBody))
            page.remove(guide, guideEnd + 8 - guide);
    }

    qsizetype body = page.indexOf(QStringLiteral("<body>"), 0, Qt::CaseInsensitive);
    qsizetype bodyLength = 6;
    if (body < 0) {
        body = page.indexOf(QStringLiteral("<body"), 0, Qt::CaseInsensitive);
        const qsizetype close = body < 0 ? -1 : page.indexOf(u'>', body);
        if (close < 0) {
            page = wrapInBody(page);
            body = page.indexOf(QStringLiteral("<body>"));
            bodyLength = 6;
        } else {
            bodyLength = close + 1 - body;
        }
    }
    // The body tag becomes the cover block and the opening of the body
    // block, which closes before the last closing body tag after it (or at
    // the end, when the body never closes).
    const qsizetype rest = body + bodyLength;
    const qsizetype end = lastTagCaseless(QStringView(page).sliced(rest), QLatin1StringView("</body>"));
    const qsizetype close = end >= 0 ? rest + end : page.size();
    // A first page that only shows the cover would show it a second time,
    // as a page of its own after the cover: it is left out, with the page
    // break that ends it, and its places go to the cover.
    qsizetype textStart = rest;
    QString places;
    if (mobipage::isCover(coverIndex)) {
        const QStringView head = QStringView(page).sliced(rest, std::min(close - rest, mobipage::kMostCoverPageChars));
        const qsizetype firstBreak = head.indexOf(BookPage::kSectionSeparator);
        if (firstBreak >= 0 && mobipage::showsOnlyCover(head.first(firstBreak), coverIndex, sameImage)) {
            places = mobipage::placesIn(head.first(firstBreak));
            textStart = rest + firstBreak + BookPage::kSectionSeparator.size();
        }
    }
    const QString cover = QStringLiteral("<div id=\"wf_bookcover\"><a name=\"cover\">&nbsp;</a>%1%2</div>")
                              .arg(mobipage::coverImage(coverIndex, lazyImages), places);
    QString opening = mobipage::kMobiBodyTag + cover;
    opening += QStringView(kBodyOrgReplacement).sliced(mobipage::kMobiBodyTag.size());
    applyEdits(page, {TextEdit{body, textStart, opening}, TextEdit{close, close, QStringLiteral("</div>")}});
    result.page = std::move(page);
    return result;
}

} // namespace

MobiPage mobiBookHTMLFromText(QString text, const QByteArray& rawText, uint8_t encodingIndex, qint64 coverIndex,
                              bool lazyImages, const MobiSameImage& sameImage)
{
    return pageFromText(std::move(text), rawText, encodingIndex, coverIndex, lazyImages, false, sameImage);
}

QString mobiTextToHTML(const QString& text, const QByteArray& rawText, uint8_t encodingIndex)
{
    QString toc;
    QString checked = text;
    NSString_ZOdu::replaceLoneSurrogates(checked);
    anchorText(checked, rawText, encodingIndex, &toc);
    return toc;
}

// ---- the whole book --------------------------------------------------------------

QString mobiCreateBookHTML(MOBIFileInfo& info, bool lazyImages)
{
    MobiHandle* handle = info.mobiHandle();
    if (!handle)
        return QString();
    uint8_t encodingIndex = kMobiUTF8;
    mobiTextEncoding(handle, &encodingIndex);
    const qint64 coverIndex = mobiCoverIndex(handle);

    // Where the text of a file cut short breaks off, the reader is told why.
    const bool cutShort = mobiFileCutShort(handle);
    MobiPage built;
    const std::unique_ptr<MobiLibraryBook> library = MobiLibraryBook::load(handle);
    if (library && library->fileVersion() >= 8) {
        // Also refused when its HUFF/CDIC text does not decode safely.
        const MobiRawmlPtr rawml = library->parseRawml();
        if (!rawml)
            return QString();
        built = mobiBookHTMLFromRawML(*rawml, coverIndex, info.fingerprint, lazyImages);
        if (cutShort && built.page.endsWith(BookPage::kPageEnd))
            built.page.insert(built.page.size() - BookPage::kPageEnd.size(), BookPage::stopsHereNotice());
    } else {
        // Our own reader's text, in every compression (our HUFF/CDIC decoder
        // bounds its work, the library's does not); also for a book the
        // library cannot load. A HUFF/CDIC book without its tables has no
        // text to show. Assembled afresh: anchors need the bytes the text
        // came from.
        if (!mobiTextDecodable(handle))
            return QString();
        const QByteArray raw = mobiAssembleText(handle, -1);
        mobiFreeRawText(handle);
        const auto sameRecord = [handle](qint64 a, qint64 b) {
            const QByteArray first = mobiImageRecord(handle, a - 1);
            return !first.isEmpty() && first == mobiImageRecord(handle, b - 1);
        };
        // The word to the reader follows the text, wherever its markup
        // broke off (as text, after a text without markup); positions in
        // the text before it stay as they were.
        QString text = mobiStringFromBytes(MobiBytes(raw), encodingIndex);
        if (cutShort)
            text += holdsMarkup(text) ? BookPage::stopsHereNotice()
                                      : QStringLiteral("\n\n") + BookPage::stopsHereSentence();
        built = pageFromText(std::move(text), raw, encodingIndex, coverIndex, lazyImages, true, sameRecord);
    }
    if (built.page.isNull())
        return QString();
    info.tocData = built.tocData;
    info.cssCache = built.css;
    info.multiplier = built.multiplier;
    return built.page;
}

} // namespace wf
