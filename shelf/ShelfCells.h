#pragma once
// The cells of the library's lists: the colour-tag squares of a book (in
// list rows, under the icons and the cover flow), the title cell of the
// list rows and the side bar (icon, name, tags), the table header cells
// whose titles line up with the rows' titles, the separator row, the group
// count of a bookmark row, and the colour field that shows a book's tags.
//
// Every colour tag is drawn by CAnnotationAttributes::drawColorTag, the
// swatch the colour menus use: tags 1-6, 7-12 and 13-18 share their six
// colours but differ in shape (oval, label, flag), as the side bar's icons
// of the same tags do.
//
// Geometry is y-down. Interface thread only (they paint).
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QString>
#include <QWidget>

namespace wf::ShelfCells {

// One tag square and the step from one to the next.
inline constexpr double kTagSize = 9.0;
inline constexpr double kTagStep = 11.0;

// The slots a colour-tag list ("2-14") reserves: one per part between the
// "-"; a null list none, an empty one a single slot.
int colorTagSlots(const QString& tags);
// The width the list's slots take (an 11-point step each).
double colorTagsWidth(const QString& tags);
// Draws the parts that are tags 1 to 18 in successive 9 x 9 squares from
// the first square's top left corner; other parts draw nothing and take no
// step.
void drawColorTags(QPainter& painter, const QPointF& firstSquare, const QString& tags);

} // namespace wf::ShelfCells

// The colour field: a line that shows a colour-tag list as squares centred
// across it, one point below its top.
class CColorField : public QWidget {
    Q_OBJECT
public:
    explicit CColorField(QWidget* parent = nullptr);
    void setStringValue(const QString& tags);
    QString stringValue() const { return m_tags; }
    QSize sizeHint() const override { return QSize(200, 12); }
    // Where the first square stands in a field of that width.
    static QPointF firstSquare(double width, const QString& tags);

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
    // The badge within a cell's rectangle, its colour, where its count is
    // centred and where the disclosure arrow's top left corner stands.
    static QRectF badgeRect(const QRect& cell);
    static QColor badgeColor(bool expanded);
    static QRectF countRect(const QRectF& badge, int count);
    static QPointF disclosurePoint(const QRectF& badge);
};

// The title cell of the library's list rows (the list viewer, the notes
// viewer): the item's icon with a soft shadow, its name, and its colour
// tags (ShelfItemsModel::ColorTagsRole) at the right end. A cell without an
// icon is a plain text column whose text stands in by the title
// indentation. The text's colour is the row's (a lighter row gives it as
// its foreground).
class ImageAndTextCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Points before the icon.
    void setIconIndentation(double indent) { m_indent = indent; }
    double iconIndentation() const { return m_indent; }
    // Points before the text of a cell without an icon.
    void setTitleIndentation(double indent) { m_titleIndent = indent; }
    double titleIndentation() const { return m_titleIndent; }
    // The width of the icon column (0: the icon's own width) and the
    // largest side an icon may have (0: any).
    void setIconRectSize(double width, double realWidth)
    {
        m_imageWidth = width;
        m_imgRealW = realWidth;
    }

    // The parts of a cell: the icon's frame (empty without an icon), the
    // rest of the row after the icon column, the title's frame and the
    // first tag square's top left corner.
    struct Layout {
        QRectF image;
        QRectF text;
        QRectF title;
        QPointF firstTag;
        int tagSlots = 0;
    };
    Layout layout(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The size an icon of that size is drawn at (fitted to the largest side).
    QSizeF iconSize(const QSizeF& image) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Draws an icon in its frame with the soft shadow of the list icons.
    void drawIcon(QPainter* painter, const QImage& icon, const QRectF& frame) const;

private:
    QImage iconOf(const QModelIndex& index) const;
    QImage shadowedIcon(const QImage& icon, const QSizeF& size, double dpr) const;

    double m_indent = 0.0;
    double m_titleIndent = 0.0;
    double m_imageWidth = 0.0;
    double m_imgRealW = 0.0;
    // The icons with their shadows, drawn once per icon and size (a list
    // shows a handful of icons many times).
    mutable QHash<QString, QImage> m_shadowed;
};

// The separator row of a source list: two 1-point lines across its middle,
// a blue one over a near-white one. It has no text and is never edited.
class SeparatorCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The two lines in a row's rectangle: the blue one, then the light one.
    static std::pair<QRectF, QRectF> lineRects(const QRectF& frame);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return nullptr;
    }
};

// The header of the library's tables. Each column's title stands 8 points
// in from its left edge and 1 point down (the rows' text stands in as far);
// the title column's, when the table has rows, where the first row's title
// begins, less 2 points.
class CTableHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit CTableHeaderView(QWidget* parent = nullptr);
    // The column whose header lines up with its rows' titles; -1 none.
    void setTitleColumn(int column) { m_titleColumn = column; }
    int titleColumn() const { return m_titleColumn; }

    // Where a header draws its content in a section's frame.
    static QRect interiorRect(const QRect& frame);
    // The frame of the title column's section: its left edge at the first
    // row's title x less 10, its right edge kept.
    static QRect titleAlignedFrame(const QRect& frame, int titleX);
    // The section's frame as the title column's header takes it (unchanged
    // for other columns and for an empty table).
    QRect sectionFrame(const QRect& frame, int logicalIndex) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    int m_titleColumn = -1;
};
