#pragma once
// Where the pages of a PDF view lie, for the four display modes: one page or
// two pages side by side per row, every row stacked (continuous) or only
// the row of the current page (paged). Two pages side by side show as a
// book: the first page stands alone on the right, as a cover, and then
// pairs follow (1-2, 3-4, ...).
//
// Document coordinates are the view's scrolled content in pixels (y down),
// before the content is centred in a wider or taller viewport. Values only.
#include <QList>
#include <QRectF>
#include <QSizeF>

namespace wf {

class PDFPageLayout {
public:
    static constexpr double kMargin = 8.0;       // pixels around the pages
    static constexpr double kPageSpacing = 8.0;  // pixels between rows and between two pages of a row

    struct Row {
        QList<qint64> pages;  // one or two, left to right
        QRectF rect;          // document coordinates
    };

    PDFPageLayout() = default;
    // sizes: each page's size in points as shown. For the paged modes only
    // the row of currentPage is laid out.
    PDFPageLayout(const QList<QSizeF>& sizes, int displayMode, bool displaysAsBook, double scale,
                  qint64 currentPage);

    static bool isContinuous(int mode) { return mode == 1 || mode == 3; }
    static bool isTwoUp(int mode) { return mode == 2 || mode == 3; }
    // The pages of each row, for a book of that many pages.
    static QList<QList<qint64>> rowsFor(qint64 pageCount, bool twoUp, bool displaysAsBook);
    // How many rows there are, and the pages of one (none outside the
    // book), without listing every row.
    static qint64 rowCount(qint64 pageCount, bool twoUp, bool displaysAsBook);
    static QList<qint64> rowPages(qint64 row, qint64 pageCount, bool twoUp, bool displaysAsBook);
    // The row a page is in (-1 outside the book).
    static qint64 rowOfPage(qint64 page, qint64 pageCount, bool twoUp, bool displaysAsBook);

    // The scale at which the pages fill the viewport: the widest row's width
    // when continuous, else the whole of the current row.
    static double autoScale(const QList<QSizeF>& sizes, int displayMode, bool displaysAsBook, qint64 currentPage,
                            QSizeF viewport);

    QSizeF documentSize() const { return m_size; }
    const QList<Row>& rows() const { return m_rows; }
    // The page's rect; null when the page is not laid out.
    QRectF pageRect(qint64 page) const { return m_pageRects.value(page); }
    bool isLaidOut(qint64 page) const { return !m_pageRects.value(page).isNull(); }
    // The laid-out page under the point, or -1.
    qint64 pageAt(QPointF point) const;
    // The laid-out page nearest to the point (-1 without pages).
    qint64 nearestPage(QPointF point) const;
    // The laid-out pages meeting the rect, in order.
    QList<qint64> pagesIn(const QRectF& rect) const;

private:
    QList<Row> m_rows;
    QList<QRectF> m_pageRects;
    QSizeF m_size;
};

} // namespace wf
