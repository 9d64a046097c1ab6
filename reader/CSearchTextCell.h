#pragma once
// The rows of the search-results list. A hit row shows its title (page and
// contents entry), a relevance bar of its score, and under them the text
// around the hit with the searched words in bold; the group row shows how
// many hits were found. CRankFieldCell draws the relevance bar alone, for
// lists that show the rank in a column of its own.
//
// The rows' data come from the outline model (formats/COutline.h): the
// title, RankRole (the number of hits on the group row, the score on a hit),
// IsGroupRole, the context text (tool-tip role) and the hit's words (its
// selection). Interface thread.
#include <QRectF>
#include <QStyledItemDelegate>
#include <QFontMetricsF>
#include <QVector>

class CSearchTextCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Group types: 1 a group row (the hit count), 0 a hit row whose title
    // sits 2 points lower, others a hit row.
    static constexpr int kGroupRow = 1;
    static constexpr int kHitRow = 0;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The parts of a row of frame F (view coordinates, y down): the title,
    // the rank area beside it, the text of the hit below.
    static QRectF titleRect(const QRectF& frame, int groupType);
    static QRectF rankArea(const QRectF& title);
    static QRectF tipRect(const QRectF& frame, const QRectF& title);
    // Each word's first place in the text (case-insensitive): where the
    // bold goes; words the text does not hold are left out.
    struct Span {
        qsizetype start = 0;
        qsizetype length = 0;
    };
    static QVector<Span> boldSpans(const QString& tip, const QStringList& words);
    // The part of the text a row of room characters shows: the whole text
    // when the first word found lies lead characters or more before the
    // room's end; else from a word start about lead characters before the
    // word (with "…" in front for what was left out), so that the word is
    // always in what shows.
    static QString snippetWindow(const QString& tip, const QStringList& words, qsizetype room, qsizetype lead);
    // The text as the row draws it: each break of a line in it (between
    // two paragraphs or two lines of a page), with the white space around
    // it, one space. The row's layout would draw a line break as nothing
    // and run the words on either side together.
    static QString flowingText(const QString& tip);
    // "1 page found", "N pages found".
    static QString pagesFoundText(int count);
    // The group row of a row frame: its title, cut to what is left, and the
    // pages found right after it, never cut (the bare number when the row
    // cannot hold the whole line).
    struct GroupHeader {
        QString title;
        QRectF titleRect;
        QString count;
        QRectF countRect;
    };
    static GroupHeader groupHeader(const QRectF& frame, const QString& title, int count,
                                   const QFontMetricsF& titleMetrics, const QFontMetricsF& countMetrics);
};

class CRankFieldCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The bars of a rank (truncated to a whole number) in an area: from the
    // area's top left + (4, 6), each the area's height - 12 high and at most
    // 3 wide, 1 apart; no more once 27 units are drawn or the next bar would
    // come within 10 of the right edge.
    static QVector<QRectF> relevanceBars(const QRectF& area, double rank);
};
