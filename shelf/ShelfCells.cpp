/*
 * Paints the cells of the library's lists: icons with lines of text, colour tag squares, separator
 * lines, column titles and the badge that counts a bookmark group. ImageAndTextCell::layout places
 * the parts of a cell for both its own paint and CTableHeaderView, which lays out the first row to
 * line its title up with the text below. Colour tags travel as numbers joined by "-"; their slot
 * count takes width from the right of a cell before the squares are drawn there. Scaled icons with
 * their shadows are kept in a small cache that painting fills.
 */
#include "shelf/ShelfCells.h"

#include "annotations/CAnnotationAttributes.h"
#include "shelf/ShelfIcons.h"
#include "shelf/ShelfImage.h"
#include "shelf/ShelfItemsModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace wf::ShelfCells {

// Counts separators, not valid numbers: "3-7-12" gives 3 and "3-x" gives 2. A null string means no
// tags and gives 0, while an empty string that is not null gives 1.
int colorTagSlots(const QString& tags)
{
    return tags.isNull() ? 0 : int(tags.count(QLatin1Char('-'))) + 1;
}

double colorTagsWidth(const QString& tags)
{
    return kTagStep * colorTagSlots(tags);
}

// Parts that are not a number from 1 to 18 are skipped without moving on, so "3-x-7" draws 3 and 7
// side by side, although colorTagSlots reserves room for three.
void drawColorTags(QPainter& painter, const QPointF& firstSquare, const QString& tags)
{
    if (colorTagSlots(tags) == 0)
        return;
    // The painter is the caller's, so whatever drawing a tag sets on it is undone at the end.
    painter.save();
    QPointF at = firstSquare;
    for (const QString& part : tags.split(QLatin1Char('-'))) {
        bool ok = false;
        const int tag = part.toInt(&ok);
        if (!ok || tag < 1 || tag > 18)
            continue;
        CAnnotationAttributes::drawColorTag(painter, tag, QRectF(at, QSizeF(kTagSize, kTagSize)));
        at.rx() += kTagSize + 2.0;
    }
    painter.restore();
}

} // namespace wf::ShelfCells

// ---- CColorField -----------------------------------------------------------------------------

CColorField::CColorField(QWidget* parent) : QWidget(parent)
{
    // Clicks pass through the squares to the widget beneath them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CColorField::setStringValue(const QString& tags)
{
    // Qt takes a null and an empty string as equal, but they count as 0 and 1 slots, so whether
    // each is null is compared too.
    if (tags == m_tags && tags.isNull() == m_tags.isNull())
        return;
    m_tags = tags;
    update();
}

// Centres the reserved width and cuts the result to a whole number: a width of 51 with tags 34
// wide gives 8.5, so 8. Tags wider than the field give a negative start, and both ends run over.
QPointF CColorField::firstSquare(double width, const QString& tags)
{
    return QPointF(std::trunc((width - wf::ShelfCells::colorTagsWidth(tags)) * 0.5), 1.0);
}

void CColorField::paintEvent(QPaintEvent*)
{
    if (wf::ShelfCells::colorTagSlots(m_tags) == 0)
        return;
    QPainter p(this);
    wf::ShelfCells::drawColorTags(p, firstSquare(width(), m_tags), m_tags);
}

// ---- ImageAndTextCell ------------------------------------------------------------------------

namespace {

// The text of a cell, a line at a time (a row may name a book's file under
// its title).
QStringList textLines(const QString& text)
{
    // Empty parts are kept, so even an empty text gives one line; textHeight relies on that when
    // it subtracts 1.
    return text.split(QLatin1Char('\n'));
}

// The first line takes its height and each further one a full line spacing, the step paint moves
// down by. With a height of 16 and a spacing of 18, two lines take 34.
double textHeight(const QFontMetricsF& fm, const QString& text)
{
    return fm.height() + fm.lineSpacing() * double(textLines(text).size() - 1);
}

} // namespace

// A decoration of any other type gives a null image, which layout takes as a cell without an icon.
QImage ImageAndTextCell::iconOf(const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::DecorationRole);
    if (value.typeId() == QMetaType::QImage)
        return value.value<QImage>();
    if (value.typeId() == QMetaType::QPixmap)
        return value.value<QPixmap>().toImage();
    if (value.typeId() == QMetaType::QIcon) {
        const QIcon icon = value.value<QIcon>();
        return icon.isNull() ? QImage() : icon.pixmap(16, 16).toImage();
    }
    return {};
}

// Only ever shrinks. With a limit of 32, 64 by 48 becomes 32 by 24 and 20 by 10 stays as it is; a
// limit of 0 or less turns scaling off.
QSizeF ImageAndTextCell::iconSize(const QSizeF& image) const
{
    double w = image.width();
    double h = image.height();
    if (m_imgRealW > 0 && (w > m_imgRealW || h > m_imgRealW)) {
        if (h > w) {
            // The shorter side is worked out first, while the longer one still holds its old value
            // for the ratio.
            w = w / h * m_imgRealW;
            h = m_imgRealW;
        } else {
            h = h / w * m_imgRealW;
            w = m_imgRealW;
        }
    }
    return QSizeF(w, h);
}

// The rectangles are in the coordinates of option.rect. option.font has to be the font the text is
// drawn in, as the line heights come from it.
ImageAndTextCell::Layout ImageAndTextCell::layout(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Layout out;
    const QRectF frame(option.rect);
    QRectF cell = frame;
    const QString tags = index.data(ShelfItemsModel::ColorTagsRole).toString();
    out.tagSlots = wf::ShelfCells::colorTagSlots(tags);
    if (out.tagSlots > 0) {
        cell.setWidth(std::max(0.0, cell.width() - wf::ShelfCells::kTagStep * out.tagSlots));
        // The squares begin where the narrowed cell ends, centred in the row's full height. Adding
        // 0.5 before the floor rounds to the nearest whole: 4.5 becomes 5.
        out.firstTag = QPointF(cell.right(),
                               frame.y() + std::floor((frame.height() - wf::ShelfCells::kTagSize) * 0.5 + 0.5));
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    const QFontMetricsF fm(option.font);
    const double sh = textHeight(fm, text);
    const QImage icon = iconOf(index);
    if (!icon.isNull()) {
        // Measured in points, not pixels: 64 pixels at a ratio of 2 count as 32.
        const QSizeF size = iconSize(icon.deviceIndependentSize());
        // The icon column, then the text beside it.
        const double column = m_indent + 3.0 + (m_imageWidth > 0 ? m_imageWidth : size.width());
        out.text = QRectF(cell.x() + column, cell.y(), std::max(0.0, cell.width() - column), cell.height());
        double x = cell.x() + m_indent + 3.0;
        // A fixed column keeps titles in line whatever the size of the pictures, and each picture
        // is centred in it: 31 wide in a column of 40 moves in by 5.
        if (m_imageWidth > 0)
            x += std::ceil((m_imageWidth - size.width()) * 0.5);
        out.image = QRectF(QPointF(x, cell.y() + std::ceil((cell.height() - size.height()) * 0.5)), size);
        // The height comes down to the height of the text, since out.text is as high as the cell.
        out.title = QRectF(out.text.x() + (m_indent > 5.0 ? 3.5 : 3.0),
                           std::floor(cell.y() + (cell.height() - sh) * 0.5),
                           std::max(0.0, out.text.width() - 20.0), out.text.height() - (cell.height() - sh));
    } else {
        out.text = cell;
        // The text stands in by the title indentation, in the middle of the
        // row's height, and 2 points further in.
        const double d = std::floor((cell.height() - sh) * 0.5);
        // A row of 30 with a text of 17 gives d = 6 and a height of 18. For a text taller than the
        // row d is negative, and the rectangle grows past the row above and below.
        const QRectF inner(cell.x() + m_titleIndent, cell.y() + d, std::max(0.0, cell.width() - m_titleIndent),
                           cell.height() - 2.0 * d);
        out.title = inner.adjusted(2.0, 0.0, 0.0, 0.0);
    }
    return out;
}

// Returns the picture with 4 points of margin on every side, so it is larger than size and the
// caller has to shift it back.
QImage ImageAndTextCell::shadowedIcon(const QImage& icon, const QSizeF& size, double dpr) const
{
    // Room for the shadow: its blur on every side and its fall below.
    constexpr double kMargin = 4.0;
    // The image's cache key changes with its contents, so a new picture never finds an old entry.
    // Size and ratio are in the key because the result is drawn for exactly those.
    const QString key = QStringLiteral("%1/%2x%3@%4").arg(icon.cacheKey()).arg(size.width()).arg(size.height()).arg(dpr);
    if (const auto found = m_shadowed.constFind(key); found != m_shadowed.constEnd())
        return *found;
    // An icon of 32 by 32 at a ratio of 2 needs (32 + 8) * 2 = 80 pixels a side.
    const QSize pixels = ((size + QSizeF(2 * kMargin, 2 * kMargin)) * dpr).toSize();
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that the drawing below is measured in points.
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the image is copied into the cache.
        QPainter p(&out);
        wf::drawShelfImage(p, icon, QRectF(QPointF(kMargin, kMargin), size), wf::shelfImageShadow(2.0));
    }
    // The whole cache goes once it holds more than 64 pictures, so it never has more than 65;
    // those still in sight are made again when next drawn.
    if (m_shadowed.size() > 64)
        m_shadowed.clear();
    m_shadowed.insert(key, out);
    return out;
}

void ImageAndTextCell::drawIcon(QPainter* painter, const QImage& icon, const QRectF& frame) const
{
    if (icon.isNull() || frame.isEmpty())
        return;
    const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // This shift has to equal kMargin in shadowedIcon: it puts the picture itself on the frame and
    // lets the shadow fall outside.
    painter->drawImage(frame.topLeft() - QPointF(4.0, 4.0), shadowedIcon(icon, frame.size(), dpr));
}

void ImageAndTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The row's background (selection, alternate colour) as any cell has it.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    // Given opt and not option, because initStyleOption may have put the index's own font into it,
    // and the text has to be measured in the font it is drawn in.
    const Layout parts = layout(opt, index);
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                            : QPalette::Inactive;
    const QString text = index.data(Qt::DisplayRole).toString();
    painter->save();
    if (!text.isEmpty() && parts.title.width() > 0) {
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const QFontMetricsF fm(opt.font);
        double y = parts.title.y();
        for (const QString& line : textLines(text)) {
            // Each line is shortened by itself, so a long title does not cut the line beneath it.
            const QString shown = fm.elidedText(line, Qt::ElideRight, parts.title.width());
            painter->drawText(QRectF(parts.title.x(), y, parts.title.width(), fm.height()),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
            y += fm.lineSpacing();
        }
    }
    if (!parts.image.isEmpty())
        drawIcon(painter, iconOf(index), parts.image);
    painter->restore();
    if (parts.tagSlots > 0)
        wf::ShelfCells::drawColorTags(*painter, parts.firstTag,
                                      index.data(ShelfItemsModel::ColorTagsRole).toString());
}

// ---- SeparatorCell -------------------------------------------------------------------------

std::pair<QRectF, QRectF> SeparatorCell::lineRects(const QRectF& frame)
{
    // Two lines of 1 point, one right below the other, around the middle of the row: a frame at 0
    // with a height of 20 puts them at 9.5 and 10.5.
    const double y0 = frame.y() + (frame.height() - 2.0) * 0.5 + 0.5;
    return {QRectF(frame.x(), y0, frame.width(), 1.0), QRectF(frame.x(), y0 + 1.0, frame.width(), 1.0)};
}

void SeparatorCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const auto [blue, light] = lineRects(QRectF(option.rect));
    painter->fillRect(blue, QColor::fromRgbF(0.349f, 0.6f, 0.898f, 0.6f));
    painter->fillRect(light, QColor::fromRgbF(0.976f, 1.0f, 1.0f, 1.0f));
}

// ---- CTableHeaderView ------------------------------------------------------------------------

CTableHeaderView::CTableHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    // Titles start where the rows' text does, not in the middle.
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// The 8 points on the left come out of the width, so the right edge stays. A section 100 wide at 0
// gives 92 from 8; one narrower than 8 gives a width of 0.
QRect CTableHeaderView::interiorRect(const QRect& frame)
{
    return QRect(frame.x() + 8, frame.y() + 1, std::max(0, frame.width() - 8), frame.height());
}

// Only the left edge moves. interiorRect later adds 8 of the 10 points back: a title at 40 gives a
// left edge of 30 and a label from 38.
QRect CTableHeaderView::titleAlignedFrame(const QRect& frame, int titleX)
{
    QRect moved = frame;
    moved.setLeft(titleX - 10);
    return moved;
}

// The section comes back unchanged for every column but the title's, and also when there is no
// parent view, no row, or a delegate of another kind to ask.
QRect CTableHeaderView::sectionFrame(const QRect& frame, int logicalIndex) const
{
    if (logicalIndex != m_titleColumn || m_titleColumn < 0)
        return frame;
    auto* view = qobject_cast<QAbstractItemView*>(parentWidget());
    QAbstractItemModel* data = view ? view->model() : nullptr;
    if (!data || data->rowCount(view->rootIndex()) == 0)
        return frame;
    const QModelIndex first = data->index(0, logicalIndex, view->rootIndex());
    auto* cell = dynamic_cast<ImageAndTextCell*>(view->itemDelegateForIndex(first));
    if (!cell)
        return frame;
    // The first row's cell in this column, across the section.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = QFontMetrics(option.font);
    const QRect shown = view->visualRect(first);
    const int height = shown.isValid() ? shown.height() : cell->sizeHint(option, first).height();
    // The section's own x and width make the title's position come out in header coordinates. Only
    // that x is read, so the row can stand at 0.
    option.rect = QRect(frame.x(), 0, frame.width(), height);
    const int titleX = int(std::floor(cell->layout(option, first).title.x()));
    return titleAlignedFrame(frame, titleX);
}

void CTableHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = rect;
    painter->save();
    // The section's own background and edges, then its title in from them.
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    QStyleOptionHeader label(opt);
    // Only the label takes the moved rectangle; the background above keeps the whole section.
    label.rect = interiorRect(sectionFrame(rect, logicalIndex));
    if (opt.sortIndicator != QStyleOptionHeader::None) {
        QStyleOptionHeader arrow(opt);
        arrow.rect = style()->subElementRect(QStyle::SE_HeaderArrow, &opt, this);
        // The title ends before the arrow, which would otherwise cover it: an arrow at 90 holds
        // the label's right edge to 88.
        label.rect.setRight(std::min(label.rect.right(), arrow.rect.left() - 2));
        style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &arrow, painter, this);
    }
    // The label's rectangle may have been moved to follow the rows, and clipping keeps it off the
    // neighbouring sections.
    painter->setClipRect(rect);
    style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
    painter->restore();
}

// ---- CFoldableFieldCell ----------------------------------------------------------------------

QRectF CFoldableFieldCell::badgeRect(const QRect& cell)
{
    // A cell of 40 by 20 at the origin gives a badge at 7, 4 of 26 by 12. A cell no wider than 14
    // leaves no width, which paint tests before drawing.
    constexpr double kHeight = 12.0;
    return QRectF(cell.x() + 7.0, std::floor(cell.y() + (cell.height() - kHeight) * 0.5), cell.width() - 14.0, kHeight);
}

QRectF CFoldableFieldCell::countRect(const QRectF& badge, int count)
{
    // The count keeps left of the arrow, two digits a point further.
    return badge.translated(count >= 10 ? -4.0 : -3.0, 0.0);
}

// Right of the middle, while countRect shifts the number left: a badge at 7, 4 with a width of 26
// puts the arrow at 7 + 13 + 3 = 23 across and 6 down.
QPointF CFoldableFieldCell::disclosurePoint(const QRectF& badge)
{
    return QPointF(badge.x() + std::floor(badge.width() * 0.5) + 3.0, badge.y() + 2.0);
}

QColor CFoldableFieldCell::badgeColor(bool expanded)
{
    return expanded ? QColor(128, 128, 128) : QColor(170, 170, 170);
}

void CFoldableFieldCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row's background (selection, alternate colour) as any cell has it.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Text and icon are emptied because this control, unlike the panel primitive used for book
    // cells, would draw them under the badge.
    opt.text.clear();
    opt.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // The item is asked of column 0, whichever column this cell stands in.
    const ShelfItemPtr item = index.siblingAtColumn(0).data(ShelfItemsModel::ItemRole).value<ShelfItemPtr>();
    // A bookmark with fewer than 2 children shows the bare row background.
    if (!item || !item->isBookmark() || item->nrChildren < 2)
        return;
    const QRectF badge = badgeRect(option.rect);
    if (badge.width() <= 0.0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(badgeColor(item->expanded));
    // A radius of half the badge's height of 12 makes its ends full half circles.
    painter->drawRoundedRect(badge, 6.0, 6.0);
    painter->setFont(option.font);
    painter->setPen(Qt::white);
    painter->drawText(countRect(badge, item->nrChildren), Qt::AlignCenter, QString::number(item->nrChildren));
    painter->drawImage(disclosurePoint(badge), wf::ShelfIcons::disclosureImage(item->expanded));
    painter->restore();
}
