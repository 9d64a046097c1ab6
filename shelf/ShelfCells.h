#pragma once
// Small drawing pieces the library's viewers share: the colour-tag squares
// of a book (in list rows, under the cover flow), the title cell of the
// list rows, and the colour field that shows a book's tags as those squares.
//
// Interface thread only (they paint).
#include <QPainter>
#include <QStyledItemDelegate>
#include <QString>
#include <QWidget>

namespace wf::ShelfCells {

// One tag square and the step from one to the next.
inline constexpr double kTagSize = 9.0;
inline constexpr double kTagStep = 11.0;

// The tags of a colour-tag string ("2-14") that are drawn: 1 to 18 only.
QList<int> drawnColorTags(const QString& tags);
// The width the drawn tags take (an 11-point step each).
double colorTagsWidth(const QString& tags);
// Draws the tags left to right from the point, centred on the line of the
// given height.
void drawColorTags(QPainter* painter, const QPointF& origin, double lineHeight, const QString& tags);

} // namespace wf::ShelfCells

// The colour field: a line that shows a colour-tag string as centred squares.
class CColorField : public QWidget {
    Q_OBJECT
public:
    explicit CColorField(QWidget* parent = nullptr);
    void setStringValue(const QString& tags);
    QString stringValue() const { return m_tags; }
    QSize sizeHint() const override { return QSize(200, 12); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_tags;
};

// The group count of a bookmark row (the first bookmark of its book): a
// rounded badge with the number of the book's bookmarks and the arrow of
// the group's disclosure, pointing down when the others show. It draws
// only for groups of two or more.
class CFoldableFieldCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The badge within a cell's rectangle.
    static QRectF badgeRect(const QRect& cell);
};

// The title cell of the library's list rows (the list viewer, the notes
// viewer): the item's icon and name, and its colour tags at the right end.
class ImageAndTextCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
