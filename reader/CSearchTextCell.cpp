/*
 * Paints result rows straight from the model's roles and keeps nothing between calls.
 * CSearchTextCell::paint leaves rows without a rank to the base delegate, then draws background,
 * separator and title, followed by a page count for a group or bars and text for a hit. The
 * geometry is chained: the title's rectangle is cut from the row, and the bars and the text are
 * placed from the title. The text is first flowed into one run, then cut to a window near the
 * searched word, and only then searched for the places to set in bold.
 */
#include "reader/CSearchTextCell.h"

#include "formats/COutline.h"
#include "formats/DocOutline.h"
#include "platform/Appearance.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// An index without a node, a destination or a selection of this type gives no words; the text is
// then drawn from its start with nothing in bold.
QStringList hitWords(const QModelIndex& index)
{
    const wf::DocOutline* node = wf::COutlineItemModel::nodeOf(index);
    if (!node || !node->destination())
        return {};
    const auto* selection = dynamic_cast<const wf::CDocSelection*>(node->destination()->selection().get());
    return selection ? selection->words() : QStringList();
}

QFont systemFont(qreal points, bool bold)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The text of the hit, wrapped into the rectangle, lines at most 13 apart,
// cut where the rectangle ends.
void drawTip(QPainter* painter, const QRectF& rect, const QString& tip, const QStringList& words,
             const QFont& font, const QColor& color, const QColor& boldColor)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    // The searched word shows, whatever its place in the text: the text
    // starts a little before it when it would come after what fits.
    constexpr qreal kLineStep = 13.0;
    // At least 1, so that a font reporting no width cannot cause a division by zero.
    const qreal charWidth = std::max<qreal>(1.0, QFontMetricsF(font).averageCharWidth());
    // An estimate of the characters that fit: 200 by 39 with letters 5 wide gives 3 lines of 40,
    // so 120. The window is asked for 96 of them with a lead of 30, because wrapping and wide
    // letters use up some of the room.
    const qsizetype room = qsizetype(std::floor(rect.height() / kLineStep)) * qsizetype(rect.width() / charWidth);
    const QString shown =
        CSearchTextCell::snippetWindow(CSearchTextCell::flowingText(tip), words, room * 4 / 5, room / 4);
    QTextLayout layout(shown, font);
    QList<QTextLayout::FormatRange> formats;
    // The places are looked up in the shown text, since flowing and cutting have moved them from
    // where they were in the tip.
    for (const auto& span : CSearchTextCell::boldSpans(shown, words)) {
        QTextLayout::FormatRange range;
        range.start = int(span.start);
        range.length = int(span.length);
        range.format.setFont(systemFont(11, true));
        range.format.setForeground(boldColor);
        formats << range;
    }
    layout.setFormats(formats);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    constexpr qreal kLineHeight = 13.0;
    // Lines as far as the rectangle goes (a few more are laid out, none drawn).
    const int maxLines = int(rect.height() / kLineHeight) + 1;
    qreal y = 0;
    int lines = 0;
    layout.beginLayout();
    for (; lines < maxLines; ++lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        const qreal height = std::min(line.height(), kLineHeight);
        // A line taller than 13 still advances by 13 and moves up by half the excess, 2 for a
        // height of 17, so that its text stays centred in its step.
        line.setPosition(QPointF(0, y - (line.height() - height) / 2));
        y += height;
    }
    layout.endLayout();
    painter->save();
    painter->setClipRect(rect);
    painter->setPen(color);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Only lines that fit whole are drawn, with half a unit of tolerance: a height of 38.6
        // still takes the third line, which ends at 39.
        if ((i + 1) * kLineHeight > rect.height() + 0.5)
            break;
        line.draw(painter, rect.topLeft());
    }
    painter->restore();
}

} // namespace

QRectF CSearchTextCell::titleRect(const QRectF& frame, int groupType)
{
    // The 50 left free on the right are the gap of 10 and the width of 40 that rankArea uses; a
    // row 300 wide has its title up to 250 and its bars from 260 to 300.
    QRectF title(frame.x(), frame.y(), frame.width() - 50, 20);
    if (groupType == kHitRow)
        title.translate(0, 2);
    return title;
}

QRectF CSearchTextCell::rankArea(const QRectF& title)
{
    return QRectF(title.right() + 10, title.y(), 40, title.height());
}

QRectF CSearchTextCell::tipRect(const QRectF& frame, const QRectF& title)
{
    // In a hit row 60 high the title starts at 2, so the text runs from 22 to 50. A row of 20
    // gives a height of -12, and drawTip then draws nothing.
    return QRectF(frame.x() + 3, title.y() + 20, frame.width() - 5, frame.height() - 32);
}

QVector<CSearchTextCell::Span> CSearchTextCell::boldSpans(const QString& tip, const QStringList& words)
{
    QVector<Span> spans;
    for (const QString& word : words) {
        // An empty word would be found at 0 and add a span of no length, which snippetWindow would
        // take for the first hit.
        if (word.isEmpty())
            continue;
        const qsizetype at = tip.indexOf(word, 0, Qt::CaseInsensitive);
        if (at >= 0)
            spans.push_back({at, word.size()});
    }
    // The spans follow the order of the words, not of the text, and may overlap.
    return spans;
}

QString CSearchTextCell::snippetWindow(const QString& tip, const QStringList& words, qsizetype room, qsizetype lead)
{
    if (room <= 0 || tip.size() <= room)
        return tip;
    qsizetype first = -1;
    for (const Span& span : boldSpans(tip, words))
        first = first < 0 ? span.start : std::min(first, span.start);
    // The word shows with room after it from the start: nothing to move.
    if (first < 0 || first + lead <= room)
        return tip;
    qsizetype start = std::max<qsizetype>(0, first - std::max<qsizetype>(0, lead));
    // From the start of a word: back to the space before, unless that is far.
    qsizetype space = start;
    // Looks back at most 15 characters for a space. If none is found, the start stays where it
    // was, even inside a word.
    while (space > 0 && space > start - 15 && !tip.at(space - 1).isSpace())
        --space;
    if (space == 0 || tip.at(space - 1).isSpace())
        start = space;
    if (start == 0)
        return tip;
    // Only the front is cut; the end is left to drawTip, which stops where the rectangle does.
    return QStringLiteral("\u2026") + tip.mid(start);
}

QString CSearchTextCell::flowingText(const QString& tip)
{
    QString out;
    out.reserve(tip.size());
    bool inBreak = false;
    for (const QChar c : tip) {
        // Line breaks, tabs and the other control characters.
        const bool breaks = c.unicode() < 0x20;
        // In "one", space, two line breaks, space, "two", the first break removes the space before
        // it and the rest is skipped, which gives "one two". Double spaces away from a break stay.
        if (breaks || (inBreak && c == QLatin1Char(' '))) {
            while (breaks && out.endsWith(QLatin1Char(' ')))
                out.chop(1);
            inBreak = true;
            continue;
        }
        // The space is added only when more text follows, so breaks at either end of the text
        // leave none.
        if (inBreak && !out.isEmpty())
            out += QLatin1Char(' ');
        inBreak = false;
        out += c;
    }
    return out;
}

QString CSearchTextCell::pagesFoundText(int count)
{
    return count == 1 ? tr("1 page found") : tr("%1 pages found").arg(count);
}

CSearchTextCell::GroupHeader CSearchTextCell::groupHeader(const QRectF& frame, const QString& title, int count,
                                                          const QFontMetricsF& titleMetrics,
                                                          const QFontMetricsF& countMetrics)
{
    constexpr qreal kLead = 2;
    constexpr qreal kGap = 8;
    constexpr qreal kEnd = 4;
    GroupHeader header;
    header.count = pagesFoundText(count);
    qreal countWidth = countMetrics.horizontalAdvance(header.count);
    const qreal room = frame.width() - kLead - kEnd;
    // The sentence gives way to the bare number before the title gets any room, so the count is
    // measured again.
    if (countWidth > room) {
        header.count = QString::number(count);
        countWidth = countMetrics.horizontalAdvance(header.count);
    }
    // In a row 200 wide the room is 194; a count 80 wide leaves the title 106 after the gap of 8.
    const qreal titleRoom = std::max<qreal>(0, room - countWidth - kGap);
    header.title = titleMetrics.elidedText(title, Qt::ElideRight, titleRoom);
    const qreal titleWidth = header.title.isEmpty() ? 0 : titleMetrics.horizontalAdvance(header.title);
    header.titleRect = QRectF(frame.x() + kLead, frame.y(), titleWidth, 20);
    // Without a title the count moves to the left edge, with no gap before it.
    const qreal countX = header.title.isEmpty() ? frame.x() + kLead : header.titleRect.right() + kGap;
    header.countRect = QRectF(countX, frame.y(), countWidth, 20);
    return header;
}

void CSearchTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant rankValue = index.data(wf::COutlineItemModel::RankRole);
    // -1 stands for a missing rank, while a rank of 0 is still drawn as a result row.
    const int rank = rankValue.isValid() ? int(rankValue.toDouble()) : -1;
    if (rank < 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const bool group = index.data(wf::COutlineItemModel::IsGroupRole).toBool();
    const int groupType = group ? kGroupRow : kHitRow;
    const bool highlighted = option.state & QStyle::State_Selected;
    const bool dark = wf::isDarkAppearance();
    const QRectF frame = option.rect;

    QStyleOptionViewItem base = option;
    // Works on a copy, since initStyleOption fills in the item's own text and colours; the parts
    // below use the option as it was passed.
    initStyleOption(&base, index);
    QStyle* style = base.widget ? base.widget->style() : QApplication::style();
    // The selection's background; the row draws its own parts.
    base.text.clear();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &base, painter, base.widget);

    painter->save();
    painter->setPen(QPen(QColor::fromRgbF(0.8901960784313725, 0.8901960784313725, 0.8901960784313725), 1));
    painter->drawLine(QPointF(frame.x() - 1, frame.y() - 0.5), QPointF(frame.right() + 10, frame.y() - 0.5));

    const QRectF title = titleRect(frame, groupType);
    const QColor textColor = highlighted ? option.palette.color(QPalette::HighlightedText)
                                         : option.palette.color(QPalette::Text);
    painter->setPen(textColor);
    painter->setFont(option.font);
    const QString titleText = index.data(Qt::DisplayRole).toString();
    // Blue in the dark, light enough to read on a dark list.
    const QColor rankColor = highlighted ? QColor(Qt::white) : (dark ? QColor(0x64, 0xa8, 0xff) : QColor(Qt::gray));
    if (group) {
        // However narrow the side bar, the count of pages found shows whole;
        // the group's title gives way.
        const QFont countFont = systemFont(11, false);
        const GroupHeader header =
            groupHeader(frame, titleText, rank, QFontMetricsF(option.font), QFontMetricsF(countFont));
        painter->drawText(header.titleRect.adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter, header.title);
        painter->setPen(rankColor);
        painter->setFont(countFont);
        painter->drawText(header.countRect.adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter, header.count);
    } else {
        // The text starts 2 units in, so the elided width is 2 less as well.
        painter->drawText(title.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(titleText, Qt::ElideRight, int(title.width()) - 2));
        for (const QRectF& bar : CRankFieldCell::relevanceBars(rankArea(title), rank))
            painter->fillRect(bar, rankColor);
    }

    const QString tip = index.data(Qt::ToolTipRole).toString();
    // A group row is only as high as its title, so its tip is not drawn.
    if (!tip.isEmpty() && !group) {
        const QColor tipColor = highlighted ? QColor(Qt::white) : (dark ? QColor(Qt::gray) : QColor(Qt::darkGray));
        const QColor boldColor = highlighted ? QColor(Qt::yellow) : textColor;
        drawTip(painter, tipRect(frame, title), tip, hitWords(index), option.font, tipColor, boldColor);
    }
    painter->restore();
}

QSize CSearchTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(wf::COutlineItemModel::IsGroupRole).toBool()) {
        size.setHeight(20);
        return size;
    }
    // The height of hit rows comes from a dynamic property of the view. Without it a row is 20
    // high, which holds the title but no text.
    const QVariant height = option.widget ? option.widget->property("resultRowHeight") : QVariant();
    size.setHeight(height.isValid() ? int(height.toDouble()) : 20);
    return size;
}

void CRankFieldCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant rank = index.data(wf::COutlineItemModel::RankRole);
    // A column cell with a rank gets its bars alone, without the base delegate's background or
    // selection.
    if (!rank.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    for (const QRectF& bar : relevanceBars(option.rect, rank.toDouble()))
        painter->fillRect(bar, Qt::gray);
}

QVector<QRectF> CRankFieldCell::relevanceBars(const QRectF& area, double rankValue)
{
    QVector<QRectF> bars;
    const int rank = int(rankValue);
    const qreal height = area.height() - 12;
    if (height <= 0)
        return bars;
    qreal x = area.x() + 4;
    int i = 0;
    while (i < rank) {
        // The rank is dealt out in bars of 3 with the rest in the last: 7 gives widths 3, 3 and 1,
        // starting 4, 8 and 12 from the left edge.
        const int width = std::min(rank - i, 3);
        bars.push_back(QRectF(x, area.y() + 6, width, height));
        x += width + 1;
        i += width;
        // Tested after a bar is added, so a narrow area still gets one. In the 40 wide area of a
        // hit row the seventh bar is the last, so scores from 21 up look alike.
        if (i > 26 || x + 10 > area.right())
            break;
    }
    return bars;
}
