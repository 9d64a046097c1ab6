#include "foundation/CImageTextCell.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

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
    if (fitted.width() > m_side || fitted.height() > m_side)
        fitted = image.scaled(m_side, m_side, Qt::KeepAspectRatio);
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
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;

    QRect picture = image.isNull() ? imageRect(row, QSize(m_side * 3 / 4, m_side)) : imageRect(row, image.size());
    if (selected) {
        QColor frame = palette.color(QPalette::Highlight);
        frame.setAlpha(140);
        QPainterPath path;
        path.addRoundedRect(QRectF(picture).adjusted(-5, -5, 5, 5), 5, 5);
        painter->fillPath(path, frame);
    }
    if (image.isNull()) {
        // Not made yet: a blank leaf in its place.
        painter->setPen(palette.color(QPalette::Mid));
        painter->setBrush(palette.color(QPalette::Base));
        painter->drawRect(QRectF(picture).adjusted(0.5, 0.5, -0.5, -0.5));
    } else {
        painter->drawImage(picture, image);
    }

    const QString title = index.data(Qt::DisplayRole).toString();
    if (!title.isEmpty()) {
        const QRect titleRect = titleFrame(row, option.fontMetrics);
        const QString shown = option.fontMetrics.elidedText(title, Qt::ElideMiddle, titleRect.width() - 14);
        QColor ink = palette.color(QPalette::PlaceholderText);
        if (selected) {
            // The selected page's title stands white on a badge of the
            // selection's colour.
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.color(QPalette::Highlight));
            painter->drawRoundedRect(titleBadge(titleRect, option.fontMetrics.horizontalAdvance(shown),
                                                option.fontMetrics.height()),
                                     8.0, 8.0);
            ink = palette.color(QPalette::HighlightedText);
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

QSize CImageTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(index);
    const int needed = kTopMargin + m_side + kTitleGap + option.fontMetrics.height() + 8;
    return QSize(m_side + 8, std::max(m_rowHeight, needed));
}

} // namespace wf
