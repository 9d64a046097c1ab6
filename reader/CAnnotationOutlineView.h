#pragma once
// The sidebar's annotation list: page group rows with the annotations of
// each page under them (formats/COutline.h fills it through the annotation
// generators). Rows of notes grow to show their text in a coloured note
// box, so rows have variable heights. A row's height is measured once, the
// first time the view asks for it, and kept (CFloatMapTable) until the
// list is rebuilt, the row's text changes or the list's width changes:
// scrolling a long list measures each row once at most.
//
// CAnnotationTextCell draws a row: the kind's mark in the annotation's
// colour beside its text, and for notes the label, the quoted text and
// the note box. Interface thread.
#include <QColor>
#include <QHash>
#include <QStyledItemDelegate>
#include <memory>

#include "reader/COutlineView.h"

namespace wf {
class DocOutline;
}

// Heights by outline node. A node that went away never answers for a new
// node at the same address: each entry remembers its node weakly.
class CFloatMapTable {
public:
    qsizetype count() const { return m_values.size(); }
    bool hasKey(const wf::DocOutline* key) const;
    // 0.0 for a missing key.
    double floatForKey(const wf::DocOutline* key) const;
    void setFloat(double value, const wf::DocOutline* key);
    void removeFloatForKey(const wf::DocOutline* key) { m_values.remove(key); }
    void removeAllFloats() { m_values.clear(); }
    QList<const wf::DocOutline*> allKeys() const;
    QString description() const;

private:
    struct Entry {
        std::weak_ptr<const wf::DocOutline> node;
        double value = 0.0;
    };
    QHash<const wf::DocOutline*, Entry> m_values;
};

class CAnnotationTextCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height of a row of that width showing the note text; additional:
    // a markup with a note, whose quoted text takes a second line.
    static double getNeededRowHeightForContents(const QString& text, double rowWidth, bool additional,
                                                const QFont& font);
    // The localised label of a note row's first line, by kind code (210-212:
    // a highlight, strike-out or underline with a note).
    static QString kindLabel(int code);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class CAnnotationOutlineView : public COutlineView {
    Q_OBJECT
public:
    static constexpr double kDefaultRowHeight = 20.0;

    explicit CAnnotationOutlineView(QWidget* parent = nullptr);

    // The row height of a node with note text, measured at the list's width
    // on first use and kept.
    double heightForItem(const wf::DocOutline* item);
    double getNeededRowHeightForItem(const wf::DocOutline* item) const;
    // A row's text changed: it is measured again (row < 0: every row).
    void noteHeightOfRowChanged(const wf::DocOutline* item);
    void clearHeights();
    // How many rows were measured since the list was made (benchmarks).
    qint64 measuredRows() const { return m_measured; }
    const CFloatMapTable& heights() const { return _heightsOfItems; }

    bool preserveSelected() const override { return false; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    double rowWidth() const;

    CFloatMapTable _heightsOfItems;
    int m_measuredWidth = -1;
    qint64 m_measured = 0;
};
