#include "shelf/ShelfCells.h"

#include "library/Folder.h"
#include "shelf/ShelfItemsModel.h"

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
