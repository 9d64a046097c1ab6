#include "formats/mobi/MobiBookHTML.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/MergedBookPage.h"
#include "formats/mobi/MOBIFileInfo.h"
#include "formats/mobi/MobiLibrary.h"
#include "formats/mobi/MobiPageParts.h"
#include "formats/mobi/MobiReader.h"
#include "foundation/RegexKitLite.h"

// The merged page of KF8 books: their HTML parts, style flows and links made one page.
namespace wf {

namespace {

using CFDFExtensions::replaceOccurrencesOfRegex;

struct HtmlPart {
    size_t uid = 0;
    MobiBytes bytes;
    QString text;
};

// " wf_flow_N-css" for every style flow a part's head links.
QString flowClasses(const QString& head)
{
    static const QString prefix = QStringLiteral("kindle:flow:");
    QString classes;
    for (QString link : MergedBookPage::styleSheetLinks(head)) {
        if (!link.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        link.remove(0, prefix.size());
        const qsizetype query = link.indexOf(u'?');
        if (query >= 0)
            link.truncate(query);
        // Flow names are base 32, like every Kindle id.
        classes += u' ' + BookPage::mobiFlowClass(int(mobiBase32Value(link)));
    }
    return classes;
}

// The body content of a part with Kindle links, images and page breaks
// made plain HTML (its embedded resources are linked before).
void normalizePart(QString& part)
{
    MergedBookPage::stripToBodyContent(part);
    mobiLinkImagesInPlace(part);
    replaceOccurrencesOfRegex(part, QStringLiteral("<mbp:nu[^>]*>([^<]*)</mbp:nu>"), QStringLiteral("$1"),
                              RKLCaseless, NSWholeStringRange, nullptr);
    for (QLatin1StringView form : mobipage::kPageBreakForms)
        part.replace(form, BookPage::kSectionSeparator, Qt::CaseInsensitive);
    part.remove(mobipage::kPageBreakEnd, Qt::CaseInsensitive);
    replaceOccurrencesOfRegex(part, QStringLiteral("<a[^>]*[\\s]+filepos=['\"]{0,1}([a-zA-Z\\d]*)[\"']{0,1}"),
                              QStringLiteral("<a href=\"#$1\""), RKLCaseless, NSWholeStringRange, nullptr);
}

// The contents of a navigation block (a guide or nav element) of a part.
QString navigationContents(const QString& part)
{
    for (const char* name : {"guide", "nav"}) {
        const QString closing = QStringLiteral("</%1>").arg(QLatin1String(name));
        const qsizetype close = part.indexOf(closing, 0, Qt::CaseInsensitive);
        if (close < 0)
            continue;
        const qsizetype open = part.lastIndexOf(QStringLiteral("<%1").arg(QLatin1String(name)), close,
                                                Qt::CaseInsensitive);
        if (open < 0)
            return QString();
        const qsizetype gt = part.indexOf(u'>', open);
        if (gt < 0 || gt >= close)
            return QString();
        return part.mid(gt + 1, close - gt - 1);
    }
    return QString();
}

// Whether images a and b (from 1) of a KF8 book hold the same bytes.
bool sameResource(const MOBIRawml& rawml, qint64 a, qint64 b)
{
    if (a < 1 || b < 1)
        return false;
    const MOBIPart* first = mobi_get_resource_by_uid(&rawml, size_t(a - 1));
    const MOBIPart* second = mobi_get_resource_by_uid(&rawml, size_t(b - 1));
    return first && second && first->data && second->data && first->size == second->size
        && std::memcmp(first->data, second->data, first->size) == 0;
}

// The "kindle:pos:fid:F:off:O" links of the parts, each made "#" and the id
// nearest its target, or the target part's anchor. All targets are placed
// first, so that each part's bytes are walked once to find where its
// targets fall in its text, however many links lead there.
class LinkResolver {
public:
    LinkResolver(const MOBIRawml& rawml, const std::vector<HtmlPart>& parts) : m_rawml(rawml), m_parts(parts)
    {
        struct Target {
            QString key;
            size_t part;
            qint64 offset;
        };
        std::vector<Target> targets;
        for (const HtmlPart& part : m_parts) {
            forEachLink(part.text, [&](qsizetype, qsizetype, QStringView fid, QStringView offset) {
                const QString key = linkKey(fid, offset);
                if (m_names.contains(key))
                    return;
                m_names.insert(key, QString());
                const Place place = locate(fid, offset);
                targets.push_back({key, place.part, place.offset});
            });
        }
        // Per part, where its targets fall in its text.
        for (size_t index = 0; index < m_parts.size(); ++index) {
            std::vector<qint64> offsets;
            std::vector<const Target*> here;
            for (const Target& target : targets) {
                if (target.part == index) {
                    offsets.push_back(target.offset);
                    here.push_back(&target);
                }
            }
            if (here.empty())
                continue;
            const HtmlPart& part = m_parts[index];
            const std::vector<qint64> chars = mobiCharPositions(part.bytes, kMobiUTF8, offsets);
            for (size_t k = 0; k < here.size(); ++k) {
                const qint64 c = chars[k] >= 0 ? chars[k] : std::min<qint64>(offsets[k], part.text.size());
                QString name = mobiNearestIdBefore(part.text, qsizetype(c));
                if (name.isEmpty())
                    name = partAnchorName(index);
                m_names.insert(here[k]->key, name);
            }
        }
    }

    QString resolve(const QString& text) const
    {
        QString out;
        qsizetype copied = 0;
        forEachLink(text, [&](qsizetype valueStart, qsizetype valueEnd, QStringView fid, QStringView offset) {
            if (out.isNull())
                out.reserve(text.size());
            out += QStringView(text).mid(copied, valueStart - copied);
            out += u'#' + m_names.value(linkKey(fid, offset), partAnchorName(0));
            copied = valueEnd;
        });
        if (out.isNull())
            return text;
        out += QStringView(text).mid(copied);
        return out;
    }

    static QString partAnchorName(size_t index)
    {
        return QStringLiteral("part%1.xhtml").arg(qulonglong(index), 4, 10, QLatin1Char('0'));
    }

private:
    struct Place {
        size_t part = 0;
        qint64 offset = 0;
    };

    // Calls f(value start, value end, fid, offset) for every link value.
    template <class F>
    static void forEachLink(const QString& text, F&& f)
    {
        static const QString needle = QStringLiteral(" href=\"kindle:pos:fid:");
        static constexpr qsizetype kValueOffset = 7;    // after ` href="`
        static constexpr qsizetype kPrefixLength = 15;  // "kindle:pos:fid:"
        qsizetype found = text.indexOf(needle);
        while (found >= 0) {
            const qsizetype valueStart = found + kValueOffset;
            const qsizetype quote = text.indexOf(u'"', valueStart);
            if (quote < 0)
                return;
            const QStringView rest =
                QStringView(text).mid(valueStart + kPrefixLength, quote - valueStart - kPrefixLength);
            const qsizetype colon = rest.indexOf(u':');
            const QStringView fid = colon < 0 ? rest : rest.left(colon);
            QStringView offset;
            if (colon >= 0) {
                const qsizetype second = rest.indexOf(u':', colon + 1);
                if (second >= 0)
                    offset = rest.mid(second + 1);
            }
            const qsizetype query = offset.indexOf(u'?');
            if (query >= 0)
                offset = offset.left(query);
            f(valueStart, quote, fid, offset);
            found = text.indexOf(needle, quote);
        }
    }

    static QString linkKey(QStringView fid, QStringView offset)
    {
        return fid.toString() + u':' + offset.toString();
    }

    // A link the indexes cannot place leads to the start of the book.
    Place locate(QStringView fid, QStringView offset) const
    {
        const auto location =
            mobiGetLinkLocation(&m_rawml, uint64_t(mobiBase32Value(fid)), uint64_t(mobiBase32Value(offset)));
        if (!location)
            return {};
        for (size_t k = 0; k < m_parts.size(); ++k) {
            if (m_parts[k].uid == location->part) {
                // Back to the start of the character the offset falls in.
                uint64_t at = std::min<uint64_t>(location->offset, m_parts[k].bytes.size());
                for (int back = 0; back < 3 && at > 0 && at < m_parts[k].bytes.size()
                                   && (m_parts[k].bytes.data()[at] & 0xC0) == 0x80;
                     ++back)
                    --at;
                return {k, qint64(at)};
            }
        }
        return {};
    }

    const MOBIRawml& m_rawml;
    const std::vector<HtmlPart>& m_parts;
    QHash<QString, QString> m_names;
};

// Markup and flow lists are the library's; a damaged one is walked no
// further than this.
constexpr size_t kMostParts = 1 << 20;

} // namespace

QString mobiNearestIdBefore(QStringView text, qsizetype position)
{
    static constexpr QStringView needle = u" id=\"";
    if (position < 0 || position > text.size())
        return QString();
    const qsizetype before = position > 0 ? text.lastIndexOf(needle, position - 1) : -1;
    const qsizetype after = text.indexOf(needle, position);
    qsizetype chosen = -1;
    if (before >= 0 && after >= 0) {
        const qsizetype back = position - before;
        const qsizetype ahead = after - position;
        chosen = (back < 20 || back - 20 > ahead) ? after : before;
    } else {
        chosen = before >= 0 ? before : after;
    }
    if (chosen < 0)
        return QString();
    const qsizetype valueStart = chosen + needle.size();
    const qsizetype quote = text.indexOf(u'"', valueStart);
    if (quote < 0)
        return QString();
    return text.mid(valueStart, quote - valueStart).toString();
}

MobiPage mobiBookHTMLFromRawML(const MOBIRawml& rawml, qint64 coverIndex, const QString& fingerprint,
                               bool lazyImages)
{
    MobiPage result;
    std::vector<HtmlPart> parts;
    size_t walked = 0;
    for (const MOBIPart* part = rawml.markup; part && walked < kMostParts; part = part->next, ++walked) {
        if (part->type != T_HTML || !part->data || part->size == 0)
            continue;
        const MobiBytes bytes(part->data, part->size);
        parts.push_back({part->uid, bytes, mobiStringFromBytes(bytes, kMobiUTF8)});
    }

    QString css;
    walked = 0;
    for (const MOBIPart* flow = rawml.flow; flow && walked < kMostParts; flow = flow->next, ++walked) {
        if (flow->type != T_CSS || !flow->data || flow->size == 0)
            continue;
        QString sheet = mobiStringFromBytes(MobiBytes(flow->data, flow->size), kMobiUTF8);
        mobipage::linkEmbeddedResources(sheet);
        css += MergedBookPage::scopedStyleSheet(
            sheet, u'.' + BookPage::mobiFlowClass(int(std::min<size_t>(flow->uid, 0x7FFFFFFF))) + u' ');
    }

    QString page = mobipage::kMobiBodyTag + BookPage::kCoverBlockStart;
    // Without a cover image the first part stands in the cover block, which
    // closes after it; with one the block closes round the image, once the
    // first part is known not to be the book's own page of that image.
    const bool hasCover = mobipage::isCover(coverIndex);
    bool coverOpen = true;
    if (hasCover)
        page += mobipage::coverImage(coverIndex, lazyImages);

    const bool hasNcx = rawml.ncx && rawml.ncx->entries && rawml.ncx->entries_count > 0;
    LinkResolver resolver(rawml, parts);
    QString heads[5];
    QString navigation;
    QString contentsPage;
    for (size_t i = 0; i < parts.size(); ++i) {
        QString part = resolver.resolve(parts[i].text);
        mobipage::linkEmbeddedResources(part);
        QString classes;
        const qsizetype body = part.indexOf(QStringLiteral("<body"), 0, Qt::CaseInsensitive);
        if (body >= 0) {
            const QString head = part.left(body);
            if (i == 0 || i == 2 || i == 4)
                heads[i] = head;
            classes = flowClasses(head);
        }
        normalizePart(part);
        if (navigation.isNull() && hasNcx)
            navigation = navigationContents(part);
        if (contentsPage.isNull() && (i == 0 || i + 1 == parts.size())
            && (part.contains(QStringLiteral(">Contents<"), Qt::CaseInsensitive)
                || part.contains(QStringLiteral(">Table of Contents<"), Qt::CaseInsensitive)))
            contentsPage = part;

        if (coverOpen && hasCover) {
            // A first page that only shows the cover would show it a second
            // time, as a page of its own after the cover: it is left out
            // (its places stay, in the cover), and its number is taken all
            // the same.
            const bool ownCover = i == 0 && mobipage::showsOnlyCover(part, coverIndex, [&rawml](qint64 a, qint64 b) {
                return sameResource(rawml, a, b);
            });
            if (ownCover)
                page += QStringLiteral("<a name=\"%1\"></a>").arg(LinkResolver::partAnchorName(i)) + mobipage::placesIn(part);
            page += QStringLiteral("</div>") + BookPage::kBodyOrgStart;
            coverOpen = false;
            if (ownCover)
                continue;
        }
        page += BookPage::sectionAnchor(LinkResolver::partAnchorName(i));
        page += QStringLiteral("<div id=\"%1\" class=\"%2%3\">").arg(BookPage::sectionId(int(i)), BookPage::kFileSectionClass, classes);
        page += part;
        page += QStringLiteral("</div>");
        if (coverOpen) {
            page += QStringLiteral("</div>") + BookPage::kBodyOrgStart;
            coverOpen = false;
        } else {
            page += BookPage::kSectionSeparator;
        }
    }
    if (coverOpen)
        page += QStringLiteral("</div>") + BookPage::kBodyOrgStart;
    page += BookPage::kPageEnd;

    const QString& chosen = !heads[4].isNull() ? heads[4] : !heads[2].isNull() ? heads[2] : heads[0];
    page.prepend(MergedBookPage::finishBookHead(chosen, heads[0], QString(), fingerprint));

    QString toc = !navigation.isNull() ? navigation : contentsPage;
    if (!toc.isNull())
        mobipage::cleanContents(toc);
    result.page = page;
    result.tocData = toc;
    result.css = css.toUtf8();
    return result;
}

} // namespace wf
