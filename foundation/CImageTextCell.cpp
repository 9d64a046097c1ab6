/*
 * Draws one row of a picture list and works out where its parts go. paint() reads the row's
 * picture, title and kind from the model and places them through the geometry functions, which
 * read no model data. From the top down a row holds a margin, the picture's square, a gap and the
 * title line; sizeHint() sums the same parts, so a changed height must reach both it and
 * titleFrame().
 */
#include "foundation/CImageTextCell.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace wf {

namespace {
constexpr int kTopMargin = 8;
constexpr int kTitleGap = 4;
} // namespace

QRect CImageTextCell::imageRect(const QRect& row, const QSize& image) const
{
    if (image.isEmpty())
        return QRect();
    QSize fitted = image;
    // Pictures are shrunk to the square but not enlarged: with a side of 128, 600 by 800 becomes
    // 96 by 128, while 100 by 50 keeps its size.
    if (fitted.width() > m_side || fitted.height() > m_side)
        fitted = image.scaled(m_side, m_side, Qt::KeepAspectRatio);
    // QRect::bottom() is top + height - 1, hence the + 1 in the result: with the row's top at 0
    // and a side of 128, a picture 50 high starts at 136 - 50 = 86.
    const QRect square(row.left() + (row.width() - m_side) / 2, row.top() + kTopMargin, m_side, m_side);
    // Pages stand on the square's bottom, centred across: rows of pages of
    // different shapes keep their titles in line.
    return QRect(square.left() + (m_side - fitted.width()) / 2, square.bottom() + 1 - fitted.height(),
                 fitted.width(), fitted.height());
}

void CImageTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    const QImage image = index.data(Qt::DecorationRole).value<QImage>();
    const bool group = index.data(ItemTypeRole).toInt() == GroupRow;
    const bool selected = !group && (option.state & QStyle::State_Selected);
    const QPalette& palette = option.palette;

    // A page not pictured yet leaves its place empty until its picture comes.
    if (!image.isNull()) {
        const QRect picture = imageRect(row, image.size());
        painter->drawImage(picture, image);
        if (group && !m_groupImage.isNull()) {
            painter->drawImage(groupImageRect(picture), m_groupImage);
        } else if (selected) {
            painter->setPen(QPen(palette.color(QPalette::Highlight), 2.0));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(selectionFrame(picture));
        }
    }

    const QString title = index.data(Qt::DisplayRole).toString();
    const bool titled =
        m_cellType == TitleAlways || (m_cellType == TitleWithImage && !image.isNull());
    if (!group && titled && !title.isEmpty()) {
        const QRect titleRect = titleFrame(row, option.fontMetrics);
        // The 14 is the width titleBadge() adds to the text, so the badge stays within the title
        // line: a row 160 wide has a line of 152 and room for 138 of text.
        const QString shown = option.fontMetrics.elidedText(title, Qt::ElideMiddle, titleRect.width() - 14);
        QColor ink = palette.color(QPalette::Text);
        if (selected) {
            // The selected page's title stands white on a badge of the
            // selection's colour.
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.color(QPalette::Highlight));
            painter->drawRoundedRect(titleBadge(titleRect, option.fontMetrics.horizontalAdvance(shown),
                                                option.fontMetrics.height()),
                                     8.0, 8.0);
            ink = Qt::white;
        }
        painter->setPen(ink);
        painter->setFont(option.font);
        painter->drawText(titleRect, Qt::AlignHCenter | Qt::AlignTop, shown);
    }
    painter->restore();
}

QRect CImageTextCell::titleFrame(const QRect& row, const QFontMetrics& fm) const
{
    return QRect(row.left() + 4, row.top() + kTopMargin + m_side + kTitleGap, row.width() - 8, fm.height() + 2);
}

QRectF CImageTextCell::titleBadge(const QRect& titleFrame, double textWidth, double textHeight)
{
    const double width = textWidth + 14.0;
    return QRectF(titleFrame.x() + std::floor((titleFrame.width() - width) * 0.5), titleFrame.y(), width,
                  textHeight + 1.0);
}

QRectF CImageTextCell::selectionFrame(const QRectF& image)
{
    return QRectF(image.x() - 1.0, image.y() - 2.0, image.width() + 2.0, image.height() + 2.0);
}

QRectF CImageTextCell::groupImageRect(const QRectF& image)
{
    // A picture of 96 by 128 at 0, 0 gives a side of 48 at x 64 and y 40; it ends at 112, 16 past
    // the picture.
    const double side = double(std::min(float(image.width()), float(image.height()))) * 0.5;
    return QRectF(std::floor(image.x() + image.width() - side * 2.0 / 3.0),
                  std::floor(image.y() + (image.height() - side) * 0.5), side, side);
}

QSize CImageTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(index);
    // The set row height is only a minimum: a side of 128 with a font 16 high needs 8 + 128 + 4 +
    // 16 + 8 = 164, which wins over 160.
    const int needed = kTopMargin + m_side + kTitleGap + option.fontMetrics.height() + 8;
    return QSize(m_side + 8, std::max(m_rowHeight, needed));
}

} // namespace wf
