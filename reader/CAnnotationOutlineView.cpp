/*
 * Paints and measures the rows of an annotation list. The cell picks a drawing by the annotation's
 * kind code, and its height formula and its painting share one fixed geometry, so a change to one
 * needs the same change in the other. The view measures a row when its height is first asked for
 * and keeps the result per outline node, until the list's width changes or a caller drops it.
 */
#include "reader/CAnnotationOutlineView.h"

#include "formats/COutline.h"
#include "formats/DocOutline.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

using wf::COutlineItemModel;
using wf::DocOutline;

namespace {

// These codes choose the drawing in paint. Codes above 200 are markups that carry a note.
constexpr int kLine = 100;
constexpr int kSquare = 101;
constexpr int kCircle = 102;
constexpr int kFreeText = 103;
constexpr int kNote = 104;
constexpr int kHighlight = 106;
constexpr int kStrikeOut = 107;
constexpr int kUnderline = 108;
constexpr int kInk = 109;
constexpr int kHighlightNote = 210;
constexpr int kStrikeOutNote = 211;
constexpr int kUnderlineNote = 212;

// Notes and markups with a note lay out over two lines and a note box.
bool isNoteLayout(int code)
{
    return code == kNote || code > 200;
}

// The height of text wrapped at width, laid out line by line.
double wrappedTextHeight(const QString& text, double width, const QFont& font)
{
    // A layout breaks lines only at the Unicode line separator.
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option(Qt::AlignLeft);
    // The same wrap mode as the note box in paint; with another one the measured height wouldn't
    // fit the drawn text.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // A very narrow list can give a width of zero or less; one pixel is the least a line gets.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    // Rounded up, so that the last line isn't cut by a fraction of a pixel.
    return std::ceil(height);
}

// The kinds' marks have no pictures of their own: a short stroke for a
// line, a speech bubble for a note.
void drawLineMark(QPainter* p, QPointF at, const QColor& color)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    p->drawLine(at + QPointF(1, 7), at + QPointF(12, 1));
    p->restore();
}

void drawNoteMark(QPainter* p, QPointF at, const QColor& color)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(at, QSizeF(12, 9)), 2, 2);
    // The bubble's tail, a triangle reaching 3 below the 9-high body. It stays open at the top,
    // where the body's own edge runs.
    bubble.moveTo(at + QPointF(3, 9));
    bubble.lineTo(at + QPointF(3, 12));
    bubble.lineTo(at + QPointF(6, 9));
    p->setPen(QPen(color.darker(140), 1));
    p->setBrush(color);
    p->drawPath(bubble);
    p->restore();
}

} // namespace

// ---- CFloatMapTable ------------------------------------------------------------------------------------------

bool CFloatMapTable::hasKey(const DocOutline* key) const
{
    // The address alone isn't enough: a node may be gone and a new one may sit at the same
    // address. The weak pointer has to lead back to this very node, otherwise the entry counts as
    // missing.
    auto it = m_values.constFind(key);
    return it != m_values.cend() && it->node.lock().get() == key;
}

double CFloatMapTable::floatForKey(const DocOutline* key) const
{
    auto it = m_values.constFind(key);
    // 0.0 stands for "no value"; heightForItem relies on it to see that a row is still to be
    // measured.
    return it != m_values.cend() && it->node.lock().get() == key ? it->value : 0.0;
}

void CFloatMapTable::setFloat(double value, const DocOutline* key)
{
    // Replaces an earlier value. The node must be owned by a shared pointer, or its weak pointer
    // is empty and the entry is never found again.
    if (key)
        m_values.insert(key, Entry{key->weak_from_this(), value});
}

QList<const DocOutline*> CFloatMapTable::allKeys() const
{
    QList<const DocOutline*> keys;
    // Entries of nodes that have gone stay in the table but are left out here.
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        if (it->node.lock().get() == it.key())
            keys.append(it.key());
    return keys;
}

QString CFloatMapTable::description() const
{
    QString text = QStringLiteral("<CFloatMapTable> { ");
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        text += QStringLiteral("%1 -> %2; ").arg(it.key() ? it.key()->label() : QString()).arg(it->value, 0, 'f', 6);
    return text + QLatin1Char('}');
}

// ---- CAnnotationTextCell ---------------------------------------------------------------------------------------

double CAnnotationTextCell::getNeededRowHeightForContents(const QString& text, double rowWidth, bool additional,
                                                          const QFont& font)
{
    // 20 for the label line and 5 below the box, then the wrapped text, then 20 more for a
    // markup's quoted line. With text 15 high a plain note needs 40 and a markup with a note 60.
    double height = 25.0;
    if (!text.isEmpty())
        height += wrappedTextHeight(text, rowWidth - 2.0, font);
    if (additional)
        height += 20.0;
    return height;
}

QString CAnnotationTextCell::kindLabel(int code)
{
    // Every code up to 200 gives the note label, but paint shows it only for rows in the note
    // layout. An unlisted code above 200 has an empty label.
    if (code <= 200)
        return tr("Note");
    switch (code) {
    case kHighlightNote:
        return tr("Highlight");
    case kStrikeOutNote:
        return tr("StrikeOut");
    case kUnderlineNote:
        return tr("Underline");
    default:
        return QString();
    }
}

QSize CAnnotationTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The height comes from the model's size hint; a missing or zero one falls back to 20.
    const QSize hint = index.data(Qt::SizeHintRole).toSize();
    return QSize(option.rect.width(), hint.height() > 0 ? hint.height() : 20);
}

void CAnnotationTextCell::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRectF frame = option.rect;
    const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    const bool selected = option.state & QStyle::State_Selected;
    const QString text = index.data(Qt::DisplayRole).toString();
    // A row without a kind reads as 0 and takes the plain text branch further down.
    const int code = index.data(COutlineItemModel::AnnotationKindRole).toInt();
    const QColor color = index.data(COutlineItemModel::AnnotationColorRole).value<QColor>();
    const QString additional = index.data(COutlineItemModel::AnnotationTextRole).toString();
    const QColor plainText = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);

    // The row's background (the selection) as the style draws it.
    QStyleOptionViewItem background = option;
    // Filled from the index and then stripped of text and icon, so that the style paints just the
    // panel and the text is drawn only once, below.
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    (widget ? widget->style() : QApplication::style())
        ->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, p, widget);

    // Each way out of the method needs its own restore. The clip keeps marks and note boxes out of
    // the neighbouring rows.
    p->save();
    p->setClipRect(frame);
    if (index.data(COutlineItemModel::IsGroupRole).toBool()) {
        QFont bold = option.font;
        bold.setBold(true);
        bold.setPointSizeF(11.0);
        p->setFont(bold);
        p->setPen(plainText);
        p->drawText(frame.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        p->restore();
        return;
    }
    if (code <= 0) {
        p->setFont(option.font);
        p->setPen(plainText);
        p->drawText(frame.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    option.fontMetrics.elidedText(text, Qt::ElideRight, int(w) - 4));
        p->restore();
        return;
    }

    // Free text shows in its annotation's own colour, selected or not. A highlight stays dark gray
    // even when selected, because its text lies on the coloured plate and not on the selection.
    QColor textColor;
    if (code == kFreeText && color.isValid())
        textColor = color;
    else if (!selected || code == kHighlight)
        textColor = Qt::darkGray;
    else
        textColor = Qt::white;
    p->setFont(option.font);
    const QFontMetricsF metrics(option.font);
    const QString label = kindLabel(code);
    // In the note layout the first line holds the label; the text itself goes below it.
    const QString measured = isNoteLayout(code) ? label : text;
    // The 30 leave room for the mark to the right of the text. In a row 200 wide the text gets at
    // most 170, and the widest mark, the square, starts 7 after it and ends at 190.
    const double W = std::min(metrics.horizontalAdvance(measured), w - 30.0);
    const double H = metrics.height();
    const QRectF K(x, y + 3.0, W + 5.0, H);
    const QColor mark = color.isValid() ? color : QColor(Qt::gray);
    // Sets its own pen each time, since the shapes drawn before it leave theirs or none at all.
    auto drawString = [&](const QRectF& r) {
        p->setPen(textColor);
        p->drawText(r, Qt::AlignLeft | Qt::AlignTop, metrics.elidedText(text, Qt::ElideRight, r.width()));
    };
    p->setRenderHint(QPainter::Antialiasing);

    switch (code) {
    case kLine:
        drawLineMark(p, QPointF(x + W + 6.0, y + 6.0), mark);
        drawString(K);
        break;
    case kSquare:
        p->setPen(QPen(mark, 1.0));
        p->drawRect(QRectF(x + W + 7.0, y + 6.5, 13.0, 7.0));
        drawString(K);
        break;
    case kCircle:
        p->setPen(QPen(mark, 1.0));
        p->drawEllipse(QRectF(x + W + 7.0, y + 6.5, 12.5, 8.0));
        drawString(K);
        break;
    case kHighlight:
        // The plate comes first, as the text has to lie on top of it.
        p->setPen(Qt::NoPen);
        p->setBrush(mark);
        p->drawRoundedRect(K, 4.0, 4.0);
        drawString(K.translated(2.0, 0));
        break;
    case kStrikeOut:
    case kUnderline: {
        drawString(K.translated(2.0, 0));
        // With a text height of 16 the strike runs at y + 11.5, through the middle, and the
        // underline at y + 17.5, just above the text's lower edge.
        const double lineY = code == kStrikeOut ? y + 3.0 + H / 2 + 0.5 : y + 3.0 + H - 1.5;
        p->setPen(QPen(mark, 1.0));
        p->drawLine(QPointF(x, lineY), QPointF(x + W + 5.0, lineY));
        break;
    }
    case kInk: {
        const QPointF o(x + W + 7.0, y + 6.5);
        QPainterPath curve(o + QPointF(2.5, 1.6));
        curve.cubicTo(o + QPointF(6.25, 0.0), o + QPointF(12.5, 4.0), o + QPointF(10.0, 6.4));
        p->setPen(QPen(mark, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The curve is an open path, which a set brush would fill.
        p->setBrush(Qt::NoBrush);
        p->drawPath(curve);
        drawString(K);
        break;
    }
    default:
        // Free text and unlisted codes up to 200 come here: text without a mark.
        if (!isNoteLayout(code)) {
            drawString(K);
            break;
        }
        {
            // The first line: the kind's label, styled like the kind.
            const bool shifted = code > 200;
            // A markup's label moves 2 to the right, which makes room for the highlight plate that
            // reaches 2 beyond the label on the left.
            const QRectF labelRect(x + 1.0 + (shifted ? 2.0 : 0.0), y + 3.0, metrics.horizontalAdvance(label) + 1, H);
            if (code == kHighlightNote) {
                p->setPen(Qt::NoPen);
                p->setBrush(mark);
                p->drawRoundedRect(labelRect.adjusted(-2.0, 0, 3.0, 0), 4.0, 4.0);
            }
            p->setPen(code == kHighlightNote && selected ? option.palette.color(QPalette::Text)
                      : code == kHighlightNote            ? QColor(Qt::darkGray)
                                                          : (selected ? QColor(Qt::white) : textColor));
            p->drawText(labelRect, Qt::AlignLeft | Qt::AlignTop, label);
            if (code == kUnderlineNote || code == kStrikeOutNote) {
                const double lineY = code == kStrikeOutNote ? labelRect.center().y() : labelRect.bottom() - 1.5;
                p->setPen(QPen(mark, 1.0));
                p->drawLine(QPointF(labelRect.left(), lineY), QPointF(labelRect.right(), lineY));
            }
            // The label's width is rounded down so that fractions of it don't blur the mark's
            // edges.
            drawNoteMark(p, QPointF(x + 1.0 + std::floor(metrics.horizontalAdvance(label)) + 10.0, y + 4.0), mark);

            // The second line: the quoted text of a markup.
            const QString second = code > 200 ? text : QString();
            // Cut to one line with an ellipsis. A markup without quoted text skips this line, and
            // its box moves up into the place.
            if (!second.isEmpty()) {
                p->setPen(textColor);
                p->drawText(QRectF(x, y + 20.0, w - 1.0, H), Qt::AlignLeft | Qt::AlignTop,
                            metrics.elidedText(second, Qt::ElideRight, w - 1.0));
            }
            // The note box.
            const double top = second.isEmpty() ? y + 20.0 : y + 40.0;
            // The counterpart of getNeededRowHeightForContents: a plain note 40 high gives 40 - 20
            // - 5 = 15 for the box, and a markup 60 high gives 60 - 40 - 5 = 15, the height of the
            // text measured there.
            const QRectF box(x, top, w - 1.0, h - (top - y) - 5.0);
            // A plain note keeps its words in the row's text; a markup has the quoted passage
            // there and its note in the additional text.
            const QString note = code > 200 ? additional : text;
            // A row of the fallback height 20 would give a box of -5, so none is drawn. The break
            // still leads to the restore at the end.
            if (note.isEmpty() || box.height() <= 10.0)
                break;
            if (selected) {
                p->setBrush(mark);
            } else {
                // Fades from 60 percent opacity at the top to the full mark colour at the bottom;
                // a selected row gets the flat colour.
                QColor light = mark;
                light.setAlphaF(0.6);
                QLinearGradient gradient(box.topLeft(), box.bottomLeft());
                gradient.setColorAt(0, light);
                gradient.setColorAt(1, mark);
                p->setBrush(gradient);
            }
            p->setPen(Qt::NoPen);
            p->drawRoundedRect(box, 3.0, 3.0);
            // Dark in every palette, because the note lies on the annotation's colour and not on
            // the list's background.
            p->setPen(QColor(30, 30, 30));
            QTextOption wrap(Qt::AlignLeft);
            wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            p->drawText(box.adjusted(2.0, 0, -2.0, 0), note, wrap);
        }
        break;
    }
    p->restore();
}

// ---- CAnnotationOutlineView -----------------------------------------------------------------------------------

CAnnotationOutlineView::CAnnotationOutlineView(QWidget* parent) : COutlineView(parent)
{
    // The view doesn't take ownership of a delegate; being its parent is what frees the cell.
    setItemDelegate(new CAnnotationTextCell(this));
    // With uniform heights the tree would give every row the height of the first.
    setUniformRowHeights(false);
    setIndentation(12);
    // The top row stands for the whole list and has no disclosure mark.
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
}

double CAnnotationOutlineView::rowWidth() const
{
    // Annotation rows sit two levels down.
    return std::max(40, viewport()->width() - 2 * indentation());
}

double CAnnotationOutlineView::getNeededRowHeightForItem(const DocOutline* item) const
{
    const auto& annotation = item ? item->annotation() : nullptr;
    // Rows without an annotation, such as page groups, have a fixed height.
    if (!annotation)
        return kDefaultRowHeight;
    return CAnnotationTextCell::getNeededRowHeightForContents(annotation->contents(), rowWidth(),
                                                              annotation->isMarkupNote(), font());
}

double CAnnotationOutlineView::heightForItem(const DocOutline* item)
{
    if (!item)
        return 0.0;
    // The kept heights hold for one width only. The check sits here, so the first question after a
    // change of width empties the table, whatever caused the change.
    if (m_measuredWidth != viewport()->width()) {
        _heightsOfItems.removeAllFloats();
        m_measuredWidth = viewport()->width();
    }
    double height = _heightsOfItems.floatForKey(item);
    if (height <= 0.0) {
        height = getNeededRowHeightForItem(item);
        // Counts real measurements; answers from the table don't raise it.
        ++m_measured;
        _heightsOfItems.setFloat(height, item);
    }
    return height;
}

void CAnnotationOutlineView::noteHeightOfRowChanged(const DocOutline* item)
{
    // Without an item all rows are measured again. The layout is delayed, so a series of changes
    // costs one pass.
    if (item)
        _heightsOfItems.removeFloatForKey(item);
    else
        _heightsOfItems.removeAllFloats();
    scheduleDelayedItemsLayout();
}

void CAnnotationOutlineView::clearHeights()
{
    // Drops the heights without asking for a layout; that is left to the caller.
    _heightsOfItems.removeAllFloats();
}

void CAnnotationOutlineView::resizeEvent(QResizeEvent* e)
{
    // Only a new layout is scheduled below; heightForItem drops the old heights itself. A change
    // of height alone leaves the wrapping as it is.
    COutlineView::resizeEvent(e);
    // Note boxes wrap at the list's width: a new width measures again.
    if (e->size().width() != e->oldSize().width())
        scheduleDelayedItemsLayout();
}

void CAnnotationOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    // In a light palette the top row is white and the page groups are
    // tinted; a dark palette keeps its own background.
    const bool light = palette().color(QPalette::Base).lightness() >= 128;
    if (light) {
        const bool selected = selectionModel() && selectionModel()->isSelected(index);
        // A node without an annotation is taken for a page group. A selected group isn't tinted,
        // while the top row is filled in either case.
        DocOutline* node = COutlineItemModel::nodeOf(index);
        if (index.row() == 0 && !index.parent().isValid())
            painter->fillRect(option.rect, Qt::white);
        else if (!selected && node && !node->annotation())
            painter->fillRect(option.rect, QColor::fromRgbF(0.9529411764705882, 0.9647058823529412, 0.9803921568627451));
    }
    // Comes last, so that the selection and the cell's drawing lie over the fill.
    COutlineView::drawRow(painter, option, index);
}
