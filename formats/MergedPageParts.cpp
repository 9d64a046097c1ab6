#include "formats/MergedPageParts.h"

#include "formats/MergedBookPage.h"

namespace wf {

namespace MergedPageParts {

namespace {

// Where a file ends and the next begins, as the merger writes it: the
// file's section closes, the separator, the next file's anchor.
const QByteArray& fileBoundary()
{
    static const QByteArray boundary = "</div>" + BookPage::kSectionSeparator.toUtf8() + "<a name=\"";
    return boundary;
}

// How far into the boundary the cut falls: before the next file's anchor.
qsizetype boundaryCutOffset()
{
    return fileBoundary().size() - qsizetype(sizeof("<a name=\"") - 1);
}

qsizetype headEndOf(const QByteArray& page, qsizetype before)
{
    for (const char* end : {"</head>", "</HEAD>", "</Head>"}) {
        const qsizetype at = page.indexOf(end);
        if (at >= 0 && at < before)
            return at;
    }
    return -1;
}

} // namespace

std::optional<QList<QByteArray>> split(const QByteArray& page, qsizetype firstBytes, qsizetype partBytes)
{
    const QByteArray bodyOrg = BookPage::kBodyOrgStart.toUtf8();
    const qsizetype org = page.indexOf(bodyOrg);
    if (org < 0)
        return std::nullopt;
    const qsizetype headEnd = headEndOf(page, org);
    if (headEnd < 0)
        return std::nullopt;
    const qsizetype textStart = org + bodyOrg.size();
    const qsizetype end = page.lastIndexOf(BookPage::kPageEnd.toUtf8());
    if (end < textStart)
        return std::nullopt;
    // A page laid out before (from the page cache) is no longer a row of
    // files: it is served as it is.
    if (page.indexOf(QByteArrayLiteral("id=\"") + BookPage::kBookBodyId.toUtf8() + '"') >= 0)
        return std::nullopt;

    QList<qsizetype> cuts;
    qsizetype want = textStart + std::max<qsizetype>(firstBytes, 0);
    while (want < end) {
        const qsizetype boundary = page.indexOf(fileBoundary(), want - boundaryCutOffset());
        if (boundary < 0)
            break;
        const qsizetype cut = boundary + boundaryCutOffset();
        if (cut >= end)
            break;
        cuts.append(cut);
        want = cut + std::max<qsizetype>(partBytes, 1);
    }
    if (cuts.isEmpty())
        return std::nullopt;

    const QByteArrayView tail = QByteArrayView(page).sliced(end);
    QList<QByteArray> parts;
    parts.reserve(cuts.size() + 1);
    const QByteArray meta = "<meta name=\"" + kMetaName + "\" content=\"" + QByteArray::number(cuts.size() + 1)
        + "\" />";
    QByteArray first;
    first.reserve(cuts.first() + meta.size() + tail.size());
    first.append(QByteArrayView(page).first(headEnd));
    first.append(meta);
    first.append(QByteArrayView(page).sliced(headEnd, cuts.first() - headEnd));
    first.append(tail);
    parts.append(std::move(first));
    const QByteArrayView prefix = QByteArrayView(page).first(textStart);
    for (qsizetype i = 0; i < cuts.size(); ++i) {
        const qsizetype from = cuts.at(i);
        const qsizetype to = i + 1 < cuts.size() ? cuts.at(i + 1) : end;
        QByteArray part;
        part.reserve(prefix.size() + (to - from) + tail.size());
        part.append(prefix);
        part.append(QByteArrayView(page).sliced(from, to - from));
        part.append(tail);
        parts.append(std::move(part));
    }
    return parts;
}

QString partPath(const QString& pagePath, int part)
{
    const qsizetype slash = pagePath.lastIndexOf(u'/');
    return pagePath.left(slash + 1) + kPartPrefix + QString::number(part) + u'-' + pagePath.mid(slash + 1);
}

std::optional<std::pair<QString, int>> pageOfPartPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView name = QStringView(path).sliced(slash + 1);
    if (!name.startsWith(kPartPrefix))
        return std::nullopt;
    const QStringView rest = name.sliced(kPartPrefix.size());
    const qsizetype dash = rest.indexOf(u'-');
    if (dash <= 0 || dash > 6)
        return std::nullopt;
    bool ok = false;
    const int part = rest.first(dash).toInt(&ok);
    if (!ok || part < 1 || dash + 1 >= rest.size())
        return std::nullopt;
    return std::make_pair(path.left(slash + 1) + rest.sliced(dash + 1).toString(), part);
}

} // namespace MergedPageParts

std::optional<QByteArray> PageParts::firstPartOf(const QString& pagePath, const QByteArray& page)
{
    std::optional<QList<QByteArray>> parts = MergedPageParts::split(page);
    if (!parts)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    m_pagePath = pagePath;
    m_parts = std::move(*parts);
    return std::exchange(m_parts.first(), QByteArray());
}

std::optional<QByteArray> PageParts::takePart(const QString& pagePath, int part)
{
    std::lock_guard lock(m_mutex);
    if (pagePath != m_pagePath || part < 1 || part >= m_parts.size() || m_parts.at(part).isNull())
        return std::nullopt;
    return std::exchange(m_parts[part], QByteArray());
}

} // namespace wf
