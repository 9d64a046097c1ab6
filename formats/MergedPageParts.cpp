#include "formats/MergedPageParts.h"

#include "formats/MergedBookPage.h"

#include <algorithm>
#include <cctype>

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

// The opening tag of a laid-out page, as the book scripts write it.
QByteArray laidOutPageTag(qint64 number)
{
    return "<div id=\"wf_bp_" + QByteArray::number(number) + "\" class=\"wf_bookpage\">";
}

} // namespace

std::optional<QList<QByteArray>> cutLaidOut(const QByteArray& page, qint64 leadPage, qsizetype firstBytes,
                                            qsizetype partBytes)
{
    // (The reader may have given the book body a style of its own.)
    const QByteArray bodyOpen = "<div id=\"" + BookPage::kBookBodyId.toUtf8() + '"';
    const qsizetype body = page.indexOf(bodyOpen);
    if (body < 0)
        return std::nullopt;
    const qsizetype headEnd = headEndOf(page, body);
    const qsizetype bodyOpenEnd = page.indexOf('>', body + bodyOpen.size());
    if (headEnd < 0 || bodyOpenEnd < 0)
        return std::nullopt;
    const qsizetype textStart = bodyOpenEnd + 1;
    // Nothing follows the pages but the ends of the book body, the body and
    // the page: then every part closes as the page does.
    static const QByteArray close = BookPage::kPageEnd.toUtf8();
    qsizetype trimmed = page.size();
    while (trimmed > textStart && std::isspace(static_cast<unsigned char>(page.at(trimmed - 1))))
        --trimmed;
    const QByteArray pagesEnd = "</div>" + close;
    if (!QByteArrayView(page).first(trimmed).endsWith(pagesEnd) || trimmed - pagesEnd.size() < textStart)
        return std::nullopt;
    const qsizetype end = trimmed - close.size();

    // Where each page begins: the pages are numbered on from 0 or 1, each
    // right after the end of the one before.
    qint64 firstNumber = -1;
    for (qint64 n : {0, 1}) {
        if (QByteArrayView(page).sliced(textStart).startsWith(laidOutPageTag(n)))
            firstNumber = n;
    }
    if (firstNumber < 0)
        return std::nullopt;
    // A cover page that shows nothing is cut again by the book scripts,
    // which needs the whole page: a cover page is served in parts only
    // when it shows a picture of its own.
    if (firstNumber == 1) {
        const QByteArrayView cover = QByteArrayView(page).first(body);
        const qsizetype coverAt = cover.indexOf(QByteArrayLiteral("id=\"wf_bookcover\""));
        const QByteArrayView block = coverAt < 0 ? QByteArrayView() : cover.sliced(coverAt);
        if (!block.contains(QByteArrayLiteral("<img")) && !block.contains(QByteArrayLiteral("<svg")))
            return std::nullopt;
        if (block.contains(QByteArrayLiteral("_wf_res_")))
            return std::nullopt;
    }
    QList<qsizetype> starts{textStart};
    for (qint64 n = firstNumber + 1;; ++n) {
        const QByteArray tag = "</div>" + laidOutPageTag(n);
        const qsizetype at = page.indexOf(tag, starts.last());
        if (at < 0 || at >= end)
            break;
        starts.append(at + 6);
    }
    const qint64 lastNumber = firstNumber + starts.size() - 1;

    QList<qsizetype> cuts;
    const qint64 lead = std::clamp<qint64>(leadPage, 0, lastNumber);
    for (qsizetype i = 1; i < starts.size(); ++i) {
        const qint64 number = firstNumber + i;
        if (number > lead + kLaidOutPagesAhead && starts.at(i) - textStart >= firstBytes) {
            cuts.append(starts.at(i));
            break;
        }
    }
    // A first part of most of the page gains nothing on the whole page.
    if (cuts.isEmpty() || cuts.first() - textStart > (end - textStart) / 2)
        return std::nullopt;
    // Pages cut before anchors between blocks were marked as places are
    // looked at whole by the book scripts (to cut them again): only a page
    // whose first part shows the marks is served in parts.
    const qsizetype place = page.indexOf(QByteArrayLiteral("class=\"wf_place\""), textStart);
    if (place < 0 || place >= cuts.first())
        return std::nullopt;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        if (starts.at(i) > cuts.last() && starts.at(i) - cuts.last() >= std::max<qsizetype>(partBytes, 1))
            cuts.append(starts.at(i));
    }

    const QByteArrayView whole(page);
    const QByteArrayView prefix = whole.first(textStart);
    const QByteArray metas = "<meta name=\"" + kMetaName + "\" content=\"" + QByteArray::number(cuts.size() + 1)
        + "\" /><meta name=\"" + kLastPageMetaName + "\" content=\"" + QByteArray::number(lastNumber) + "\" />";
    QList<QByteArray> parts;
    parts.reserve(cuts.size() + 1);
    QByteArray first;
    first.reserve(cuts.first() + metas.size() + close.size());
    first.append(whole.first(headEnd));
    first.append(metas);
    first.append(whole.sliced(headEnd, cuts.first() - headEnd));
    first.append(close);
    parts.append(std::move(first));
    for (qsizetype i = 0; i < cuts.size(); ++i) {
        const bool last = i + 1 == cuts.size();
        const qsizetype from = cuts.at(i);
        const qsizetype to = last ? page.size() : cuts.at(i + 1);
        QByteArray part;
        part.reserve(prefix.size() + (to - from) + close.size());
        part.append(prefix);
        part.append(whole.sliced(from, to - from));
        if (!last)
            part.append(close);
        parts.append(std::move(part));
    }
    return parts;
}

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
    if (!parts) {
        qint64 lead = 0;
        {
            std::lock_guard lock(m_mutex);
            lead = m_leadPage;
        }
        parts = MergedPageParts::cutLaidOut(page, lead);
    }
    if (!parts)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    m_pagePath = pagePath;
    m_parts = std::move(*parts);
    return std::exchange(m_parts.first(), QByteArray());
}

void PageParts::setLeadPage(qint64 page)
{
    std::lock_guard lock(m_mutex);
    m_leadPage = std::max<qint64>(page, 0);
}

std::optional<QByteArray> PageParts::takePart(const QString& pagePath, int part)
{
    std::lock_guard lock(m_mutex);
    if (pagePath != m_pagePath || part < 1 || part >= m_parts.size() || m_parts.at(part).isNull())
        return std::nullopt;
    return std::exchange(m_parts[part], QByteArray());
}

} // namespace wf
