#pragma once
// The cell of a list of pictures with a title under each (the page
// thumbnails of the reading window's sidebar): the picture centred in the
// upper part of the row, the title on one line under it, elided in its
// middle. A selected row shows a soft frame round its picture, not a
// coloured band (the pictures are the content), and its title in white on
// a rounded badge of the selection's colour. Interface thread.
#include <QStyledItemDelegate>

namespace wf {

class CImageTextCell : public QStyledItemDelegate {
public:
    // The picture comes from Qt::DecorationRole (a QImage), the title from
    // Qt::DisplayRole.
    explicit CImageTextCell(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    // The side of the square the pictures are fitted into, and the row's height.
    void setImageSide(int side) { m_side = side; }
    int imageSide() const { return m_side; }
    void setRowHeight(int height) { m_rowHeight = height; }
    int rowHeight() const { return m_rowHeight; }

    // Where the picture of that size goes in a row (centred in the square).
    QRect imageRect(const QRect& row, const QSize& image) const;
    // The line of the title under the picture.
    QRect titleFrame(const QRect& row, const QFontMetrics& fm) const;
    // The badge behind a selected row's title: 14 points wider than the
    // text, centred across the title's line.
    static QRectF titleBadge(const QRect& titleFrame, double textWidth, double textHeight);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_side = 128;
    int m_rowHeight = 160;
};

} // namespace wf
