#pragma once
// The cell of a list of pictures with a title under each (the page
// thumbnails of the reading window's sidebar, the bookmarks and search hits
// shown as pictures): the picture centred in the upper part of the row, the
// title on one line under it, elided in its middle. A selected row shows a
// frame round its picture, not a coloured band (the pictures are the
// content), and its title in white on a rounded badge of the selection's
// colour.
//
// A group row (ItemTypeRole 1) heading the rows under it shows its picture
// with the group image over its right edge, and never a title, a frame or
// a badge. Interface thread.
#include <QImage>
#include <QStyledItemDelegate>

namespace wf {

class CImageTextCell : public QStyledItemDelegate {
public:
    // The picture comes from Qt::DecorationRole (a QImage), the title from
    // Qt::DisplayRole, the row's kind from ItemTypeRole (none: an item row).
    static constexpr int ItemTypeRole = Qt::UserRole + 41;
    enum ItemType { ItemRow = 0, GroupRow = 1 };
    // When the title is drawn: always, only under a picture (a page not
    // pictured yet shows nothing), or never.
    enum CellType { TitleAlways = 0, TitleWithImage = 1, NoTitle = 2 };

    explicit CImageTextCell(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    // The side of the square the pictures are fitted into, and the row's height.
    void setImageSide(int side) { m_side = side; }
    int imageSide() const { return m_side; }
    void setRowHeight(int height) { m_rowHeight = height; }
    int rowHeight() const { return m_rowHeight; }
    void setCellType(int type) { m_cellType = type; }
    int cellType() const { return m_cellType; }
    void setGroupImage(const QImage& image) { m_groupImage = image; }
    const QImage& groupImage() const { return m_groupImage; }

    // Where the picture of that size goes in a row (centred in the square).
    QRect imageRect(const QRect& row, const QSize& image) const;
    // The line of the title under the picture.
    QRect titleFrame(const QRect& row, const QFontMetrics& fm) const;
    // The badge behind a selected row's title: 14 points wider than the
    // text, centred across the title's line.
    static QRectF titleBadge(const QRect& titleFrame, double textWidth, double textHeight);
    // The frame stroked round a selected row's picture: a point out at the
    // sides, two above, none below.
    static QRectF selectionFrame(const QRectF& image);
    // The square of the group image on a group row's picture: half the
    // picture's shorter side, centred across its height, a third of it out
    // past the picture's right edge.
    static QRectF groupImageRect(const QRectF& image);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_side = 128;
    int m_rowHeight = 160;
    int m_cellType = TitleAlways;
    QImage m_groupImage;
};

} // namespace wf
