/*
 * Turns a navigation target, which is a path or a selection, into an "opeb" address. A destination
 * tries its path first, then the selection's own URL, then the selection's page index. The URL
 * functions join the address as text and check it character by character and with QUrl in strict
 * mode; where a path or a whole string fails, it is tried again percent-escaped. A null string or
 * an invalid QUrl reports that no valid address came out.
 */
#include "formats/CDestination.h"

#include "foundation/NSString_ZOdu.h"

namespace wf {

CDocSelection::CDocSelection(const QUrl& url, float score) : _url(url), m_score(score) {}

CDocSelection::CDocSelection(const QUrl& url, qint64 pageIdx, const QString& selString, float score)
    : CDocSelection(url, score)
{
    // The not-found value is the largest qint64, so kept as it is it would pass the "pageIdx() >=
    // 0" test in getURLWithDomain and produce an address for a page that does not exist.
    m_pageIdx = pageIdx == NSNotFoundIndex ? -1 : pageIdx;
    _string = selString;
}

CDocSelection::CDocSelection(const QUrl& url, qint64 pageIdx, const QString& queryString,
                             const QStringList& words, float score)
    : CDocSelection(url, pageIdx, queryString, score)
{
    _words = words;
}

std::shared_ptr<CDocSelection> CDocSelection::initWithURL(const QUrl& url, float score)
{
    return std::make_shared<CDocSelection>(url, score);
}

std::shared_ptr<CDocSelection> CDocSelection::initWithURL(const QUrl& url, qint64 pageIdx,
                                                          const QString& selString, float score)
{
    return std::make_shared<CDocSelection>(url, pageIdx, selString, score);
}

std::shared_ptr<CDocSelection> CDocSelection::initWithURL(const QUrl& url, qint64 pageIdx,
                                                          const QString& queryString, const QStringList& words,
                                                          float score)
{
    return std::make_shared<CDocSelection>(url, pageIdx, queryString, words, score);
}

std::shared_ptr<CDocSelection> CDocSelection::initWithPageIdx(qint64 pageIdx, const QString& selString,
                                                              float score)
{
    // With an empty URL, getURLWithDomain falls through to the page index.
    return std::make_shared<CDocSelection>(QUrl(), pageIdx, selString, score);
}

std::shared_ptr<CDocSelection> CDocSelection::initWithPageIdx(qint64 pageIdx, const QString& queryString,
                                                              const QStringList& words, float score)
{
    return std::make_shared<CDocSelection>(QUrl(), pageIdx, queryString, words, score);
}

QString CDocSelection::wordsString() const
{
    return _words.join(QStringLiteral("^^"));
}

void CDestination::addSelection(std::shared_ptr<ZOduSelection> selection)
{
    // Null selections are dropped here, and addSelections comes through here too, so readers of
    // the list need no null check.
    if (selection)
        _selections.append(std::move(selection));
}

void CDestination::addSelections(const QList<std::shared_ptr<ZOduSelection>>& selections)
{
    for (const auto& s : selections)
        addSelection(s);
}

QUrl CDestination::getURLWithDomain(const QString& domain) const
{
    if (!m_path.isNull())
        return composeURL(m_path, domain);
    if (m_selection) {
        const QUrl url = m_selection->url();
        if (url.isValid() && !url.isEmpty())
            return url;
        // Page 0 is a valid target; -1 means unknown and ends in the invalid URL below.
        if (m_selection->pageIdx() >= 0)
            return composeURLWithPageIndex(m_selection->pageIdx(), domain);
    }
    return {};
}

namespace {

bool isHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

QString withoutOneLeadingSlash(const QString& path)
{
    // One slash goes because the prefix already ends in one; a second is part of the path, so
    // "//a" becomes "/a".
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

QString domainOrLocalhost(const QString& domain)
{
    return domain.isEmpty() ? QStringLiteral("localhost") : domain;
}

} // namespace

bool CDestination::isStrictURLString(const QString& string)
{
    if (string.isEmpty())
        return false;
    bool seenHash = false;
    for (qsizetype i = 0; i < string.size(); ++i) {
        const char16_t u = string.at(i).unicode();
        // Only what an address may hold as it stands; QUrl alone would take
        // non-ASCII text, brackets and a second "#" and mend them quietly.
        if (u <= 0x20 || u >= 0x7F)
            return false;
        switch (u) {
        case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        case '[': case ']':
            return false;
        case '#':
            if (seenHash)
                return false;
            seenHash = true;
            break;
        case '%':
            // Both digits must lie inside the text: "a%20" has size 4 with the "%" at 1, and 1 + 2
            // < 4 passes, while a trailing "%2" is refused.
            if (i + 2 >= string.size() || !isHex(string.at(i + 1)) || !isHex(string.at(i + 2)))
                return false;
            break;
        default:
            break;
        }
    }
    return QUrl(string, QUrl::StrictMode).isValid();
}

QUrl CDestination::strictURL(const QString& string)
{
    if (!isStrictURLString(string))
        return {};
    return QUrl(string, QUrl::StrictMode);
}

namespace {

// Null only when the text has no UTF-8 form (a lone surrogate).
QString percentEscaped(const QString& text)
{
    // An empty text must not come back null, because the callers take null as a failed escape.
    if (text.isEmpty())
        return QStringLiteral("");
    return NSString_ZOdu::urlStringByAddingPercentEscapesUsingEncoding(text, QStringLiteral("UTF-8"));
}

} // namespace

QString CDestination::composeEbookPath(const QString& path, const QString& domain)
{
    // The two-argument arg fills both places in one pass, so a "%1" or "%20" inside the path or
    // the domain is left alone. Chained calls would replace such text.
    return QStringLiteral("opeb://%1/%2").arg(domainOrLocalhost(domain), withoutOneLeadingSlash(path));
}

QString CDestination::composeURLString(const QString& path, const QString& domain)
{
    const QString inner = withoutOneLeadingSlash(path);
    const QString prefix = QStringLiteral("opeb://%1/").arg(domainOrLocalhost(domain));
    QString candidate = prefix + inner;
    if (isStrictURLString(candidate))
        return candidate;
    // Escaping after the "#" keeps the page name and its anchor apart.
    const qsizetype hash = inner.indexOf(QLatin1Char('#'));
    const QString escaped = hash >= 0 ? percentEscaped(inner.mid(hash + 1)) : percentEscaped(inner);
    if (escaped.isNull())
        return {};
    // left(hash + 1) keeps the "#" itself, which must stay unescaped to separate the anchor.
    candidate = prefix + (hash >= 0 ? inner.left(hash + 1) + escaped : escaped);
    return isStrictURLString(candidate) ? candidate : QString();
}

QUrl CDestination::composeURL(const QString& path, const QString& domain)
{
    const QString text = composeURLString(path, domain);
    return text.isNull() ? QUrl() : QUrl(text, QUrl::StrictMode);
}

QString CDestination::composeURStringLWithPageIndex(qint64 pageIndex, const QString& domain)
{
    return QStringLiteral("opeb://%1/#_wf_page-%2").arg(domain, QString::number(pageIndex));
}

QUrl CDestination::composeURLWithPageIndex(qint64 pageIndex, const QString& domain)
{
    return strictURL(composeURStringLWithPageIndex(pageIndex, domain));
}

// The string is taken as a complete address, so no prefix is added. Escaping is the second choice,
// since it would change the "%" of a string that is valid already.
QUrl CDestination::composeURLWithFullPath(const QString& string)
{
    QUrl url = strictURL(string);
    if (url.isValid())
        return url;
    const QString escaped = percentEscaped(string);
    return escaped.isNull() ? QUrl() : strictURL(escaped);
}

} // namespace wf
