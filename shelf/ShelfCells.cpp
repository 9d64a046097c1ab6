#include "shelf/ShelfCells.h"

#include "library/Folder.h"
#include "shelf/ShelfItemsModel.h"

#include <QApplication>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace wf::ShelfCells {

QList<int> drawnColorTags(const QString& tags)
{
    QList<int> out;
    if (tags.isEmpty())
        return out;
    for (const QString& part : tags.split(QLatin1Char('-'))) {
        const int tag = part.toInt();
        if (tag >= 1 && tag <= 18)
            out.append(tag);
    }
    return out;
}

double colorTagsWidth(const QString& tags)
{
    return kTagStep * drawnColorTags(tags).size();
}

void drawColorTags(QPainter* painter, const QPointF& origin, double lineHeight, const QString& tags)
{
    const QList<int> drawn = drawnColorTags(tags);
    if (drawn.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    double x = origin.x();
    const double y = origin.y() + std::floor((lineHeight - kTagSize) / 2.0 + 0.5);
    for (int tag : drawn) {
        painter->setPen(QPen(Folder::tagColour(tag).darker(130), 1.0));
        painter->setBrush(Folder::tagColour(tag));
        painter->drawEllipse(QRectF(x, y, kTagSize, kTagSize));
        x += kTagStep;
    }
    painter->restore();
}

} // namespace wf::ShelfCells

CColorField::CColorField(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CColorField::setStringValue(const QString& tags)
{
    if (tags == m_tags)
        return;
    m_tags = tags;
    update();
}

void CColorField::paintEvent(QPaintEvent*)
{
    const double width = wf::ShelfCells::colorTagsWidth(m_tags);
    if (width <= 0)
        return;
    QPainter p(this);
    wf::ShelfCells::drawColorTags(&p, QPointF(std::floor((this->width() - width) / 2.0), 0), height(), m_tags);
}

void ImageAndTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString tags = index.data(ShelfItemsModel::ColorTagsRole).toString();
    const double tagsWidth = wf::ShelfCells::colorTagsWidth(tags);
    QStyleOptionViewItem opt(option);
    opt.rect.setRight(opt.rect.right() - int(tagsWidth));
    QStyledItemDelegate::paint(painter, opt, index);
    if (tagsWidth > 0)
        wf::ShelfCells::drawColorTags(painter, QPointF(option.rect.right() - tagsWidth, option.rect.top()),
                                      option.rect.height(), tags);
}

QRectF CFoldableFieldCell::badgeRect(const QRect& cell)
{
    constexpr double kHeight = 14.0;
    return QRectF(cell.x() + 6.0, std::floor(cell.y() + (cell.height() - kHeight) / 2.0),
                  std::max(0.0, cell.width() - 12.0), kHeight);
}

void CFoldableFieldCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row's background (selection, alternate colour) as any cell has it.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    opt.text.clear();
    opt.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const ShelfItemPtr item = index.siblingAtColumn(0).data(ShelfItemsModel::ItemRole).value<ShelfItemPtr>();
    if (!item || !item->isBookmark() || item->nrChildren < 2)
        return;
    const QRectF badge = badgeRect(option.rect);
    if (badge.width() < 20.0)
        return;
    const QPalette& pal = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Darker while the group is open, lighter while it is closed.
    const QColor fill = item->expanded ? pal.color(QPalette::Active, QPalette::Mid)
                                       : pal.color(QPalette::Active, QPalette::Midlight).darker(115);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(badge, badge.height() / 2.0, badge.height() / 2.0);

    // The count on the left half, the arrow on the right.
    const double arrowSpace = 10.0;
    QFont font = option.font;
    font.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.85));
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(Qt::white);
    const QRectF text(badge.x() + 2.0, badge.y(), badge.width() - arrowSpace - 4.0, badge.height());
    painter->drawText(text, Qt::AlignCenter, QString::number(item->nrChildren));

    const QPointF c(badge.right() - arrowSpace / 2.0 - 2.0, badge.center().y());
    QPainterPath arrow;
    if (item->expanded) {
        arrow.moveTo(c.x() - 3.0, c.y() - 1.5);
        arrow.lineTo(c.x() + 3.0, c.y() - 1.5);
        arrow.lineTo(c.x(), c.y() + 2.5);
    } else {
        arrow.moveTo(c.x() - 1.5, c.y() - 3.0);
        arrow.lineTo(c.x() + 2.5, c.y());
        arrow.lineTo(c.x() - 1.5, c.y() + 3.0);
    }
    arrow.closeSubpath();
    painter->setBrush(Qt::white);
    painter->setPen(Qt::NoPen);
    painter->drawPath(arrow);
    painter->restore();
}
