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
    // (Only before the text: a head end missing must not cost a search
    // through megabytes of it.)
    const QByteArrayView head = QByteArrayView(page).first(std::clamp<qsizetype>(before, 0, page.size()));
    for (const char* end : {"</head>", "</HEAD>", "</Head>"}) {
        const qsizetype at = head.indexOf(QByteArrayView(end));
        if (at >= 0)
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

std::optional<PagePlan> planLaidOut(const QByteArray& page, qint64 leadPage, qsizetype firstBytes, qsizetype partBytes)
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

    PagePlan plan;
    plan.page = page;
    plan.headEnd = headEnd;
    plan.marker = "<meta name=\"" + kMetaName + "\" content=\"" + QByteArray::number(cuts.size() + 1) + "\" /><meta name=\""
        + kLastPageMetaName + "\" content=\"" + QByteArray::number(lastNumber) + "\" />";
    plan.textStart = textStart;
    plan.cuts = std::move(cuts);
    // The last part ends as the page does, with whatever follows its end.
    plan.textEnd = end;
    plan.ending = close;
    return plan;
}

std::optional<PagePlan> planSplit(const QByteArray& page, qsizetype firstBytes, qsizetype partBytes)
{
    // A page laid out before (from the page cache) is no longer a row of
    // files: it is served as it is. (Looked for first: near its start in
    // such a page, which may have no text box to look for through all of it.)
    if (page.indexOf(QByteArrayLiteral("id=\"") + BookPage::kBookBodyId.toUtf8() + '"') >= 0)
        return std::nullopt;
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

    PagePlan plan;
    plan.page = page;
    plan.headEnd = headEnd;
    plan.marker = "<meta name=\"" + kMetaName + "\" content=\"" + QByteArray::number(cuts.size() + 1) + "\" />";
    plan.textStart = textStart;
    plan.cuts = std::move(cuts);
    plan.textEnd = end;
    plan.ending = page.sliced(end);
    return plan;
}

QByteArray PagePlan::part(int n) const
{
    if (n < 0 || n >= count() || cuts.isEmpty())
        return QByteArray();
    const QByteArrayView whole(page);
    QByteArray made;
    if (n == 0) {
        const qsizetype cut = cuts.first();
        made.reserve(cut + marker.size() + ending.size());
        made.append(whole.first(headEnd));
        made.append(marker);
        made.append(whole.sliced(headEnd, cut - headEnd));
        made.append(ending);
        return made;
    }
    const bool last = n == count() - 1;
    const qsizetype from = cuts.at(n - 1);
    const qsizetype to = last ? textEnd : cuts.at(n);
    const QByteArrayView end = last ? whole.sliced(textEnd) : QByteArrayView(ending);
    made.reserve(textStart + (to - from) + end.size());
    made.append(whole.first(textStart));
    made.append(whole.sliced(from, to - from));
    made.append(end);
    return made;
}

namespace {

std::optional<QList<QByteArray>> everyPartOfPlan(const std::optional<PagePlan>& plan)
{
    if (!plan)
        return std::nullopt;
    QList<QByteArray> parts;
    parts.reserve(plan->count());
    for (int n = 0; n < plan->count(); ++n)
        parts.append(plan->part(n));
    return parts;
}

} // namespace

std::optional<QList<QByteArray>> split(const QByteArray& page, qsizetype firstBytes, qsizetype partBytes)
{
    return everyPartOfPlan(planSplit(page, firstBytes, partBytes));
}

std::optional<QList<QByteArray>> cutLaidOut(const QByteArray& page, qint64 leadPage, qsizetype firstBytes,
                                            qsizetype partBytes)
{
    return everyPartOfPlan(planLaidOut(page, leadPage, firstBytes, partBytes));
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
    std::optional<MergedPageParts::PagePlan> plan = MergedPageParts::planSplit(page);
    if (!plan) {
        qint64 lead = 0;
        {
            std::lock_guard lock(m_mutex);
            lead = m_leadPage;
        }
        plan = MergedPageParts::planLaidOut(page, lead);
    }
    if (!plan)
        return std::nullopt;
    QByteArray first = plan->part(0);
    auto kept = std::make_shared<const MergedPageParts::PagePlan>(std::move(*plan));
    std::lock_guard lock(m_mutex);
    m_pagePath = pagePath;
    m_taken.assign(size_t(kept->count()), false);
    m_taken.front() = true;
    m_left = kept->count() - 1;
    m_plan = std::move(kept);
    return first;
}

void PageParts::setLeadPage(qint64 page)
{
    std::lock_guard lock(m_mutex);
    m_leadPage = std::max<qint64>(page, 0);
}

std::optional<QByteArray> PageParts::takePart(const QString& pagePath, int part)
{
    std::shared_ptr<const MergedPageParts::PagePlan> plan;
    {
        std::lock_guard lock(m_mutex);
        if (!m_plan || pagePath != m_pagePath || part < 1 || part >= m_plan->count() || m_taken.at(size_t(part)))
            return std::nullopt;
        m_taken[size_t(part)] = true;
        plan = m_plan;
        // The last part out: nothing more is made from the page.
        if (--m_left == 0)
            m_plan.reset();
    }
    return plan->part(part);
}

} // namespace wf
