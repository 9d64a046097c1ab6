#include "formats/CDestination.h"

namespace wf {

CDocSelection::CDocSelection(const QUrl& url, float score) : _url(url), m_score(score) {}

CDocSelection::CDocSelection(const QUrl& url, qint64 pageIdx, const QString& selString, float score)
    : CDocSelection(url, score)
{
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

std::shared_ptr<CDocSelection> CDocSelection::initWithPageIdx(qint64 pageIdx, const QString& selString,
                                                              float score)
{
    return std::make_shared<CDocSelection>(QUrl(), pageIdx, selString, score);
}

QString CDocSelection::wordsString() const
{
    return _words.join(QStringLiteral("^^"));
}

void CDestination::addSelection(std::shared_ptr<ZOduSelection> selection)
{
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
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

QString domainOrLocalhost(const QString& domain)
{
    return domain.isEmpty() ? QStringLiteral("localhost") : domain;
}

} // namespace

QUrl CDestination::strictURL(const QString& string)
{
    if (string.isEmpty())
        return {};
    bool seenHash = false;
    for (qsizetype i = 0; i < string.size(); ++i) {
        const char16_t u = string.at(i).unicode();
        // Only the characters an address may hold as it stands.
        if (u <= 0x20 || u >= 0x7F)
            return {};
        switch (u) {
        case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
            return {};
        case '#':
            if (seenHash)
                return {};
            seenHash = true;
            break;
        case '%':
            if (i + 2 >= string.size() || !isHex(string.at(i + 1)) || !isHex(string.at(i + 2)))
                return {};
            break;
        default:
            break;
        }
    }
    QUrl url(string, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    return url;
}

QString CDestination::urlStringByAddingPercentEscapes(const QString& string)
{
    return QString::fromLatin1(string.toUtf8().toPercentEncoding());
}

QString CDestination::composeEbookPath(const QString& path, const QString& domain)
{
    return QStringLiteral("opeb://%1/%2").arg(domainOrLocalhost(domain), withoutOneLeadingSlash(path));
}

QUrl CDestination::composeURL(const QString& path, const QString& domain)
{
    const QString inner = withoutOneLeadingSlash(path);
    const QString host = domainOrLocalhost(domain);
    const QString prefix = QStringLiteral("opeb://%1/").arg(host);
    QUrl url = strictURL(prefix + inner);
    if (url.isValid())
        return url;
    QString escaped;
    const qsizetype hash = inner.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        escaped = inner.left(hash + 1) + urlStringByAddingPercentEscapes(inner.mid(hash + 1));
    else
        escaped = urlStringByAddingPercentEscapes(inner);
    return strictURL(prefix + escaped);
}

QString CDestination::composeURStringLWithPageIndex(qint64 pageIndex, const QString& domain)
{
    return QStringLiteral("opeb://%1/#_wf_page-%2").arg(domain).arg(pageIndex);
}

QUrl CDestination::composeURLWithPageIndex(qint64 pageIndex, const QString& domain)
{
    return strictURL(composeURStringLWithPageIndex(pageIndex, domain));
}

QUrl CDestination::composeURLWithFullPath(const QString& string)
{
    QUrl url = strictURL(string);
    if (url.isValid())
        return url;
    return strictURL(urlStringByAddingPercentEscapes(string));
}

} // namespace wf
