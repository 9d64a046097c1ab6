/*
 * Two flat colour swatches that replace most of the style's tool button drawing with their own.
 * Setters and the enter and leave handlers only store state and call update(); the paint handlers
 * then read colour, hover, press and focus together, so nothing is drawn outside a paint event. An
 * invalid colour means "not set", and each button treats that case in its own way.
 */
#include "reader/CNoteButtons.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace {

// The bezel's grey: device white 0.7 for the round buttons, 0.6 for the square.
const QColor kRoundBezel = QColor::fromRgbF(0.7f, 0.7f, 0.7f);
const QColor kSquareBezel = QColor::fromRgbF(0.6f, 0.6f, 0.6f);

} // namespace

// ---- CColorNoteButton -----------------------------------------------------------------

CColorNoteButton::CColorNoteButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    // The 22 by 22 size is fixed because paintEvent draws the round button with constant
    // coordinates.
    setFixedSize(sizeHint());
}

void CColorNoteButton::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    update();
}

void CColorNoteButton::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    update();
}

void CColorNoteButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QToolButton::enterEvent(event);
}

void CColorNoteButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QToolButton::leaveEvent(event);
}

void CColorNoteButton::paintEvent(QPaintEvent* event)
{
    // Without a note colour the style draws an ordinary tool button; a border colour alone changes
    // nothing.
    if (!m_backgroundColor.isValid()) {
        QToolButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A button with a tool colour rings itself only under the mouse.
    if (!m_borderColor.isValid() || m_hovered || hasFocus()) {
        p.setPen(QPen(kRoundBezel, 1.0));
        p.setBrush(Qt::NoBrush);
        // The one-pixel pen runs from 0.5 to 21.5 and so fills pixels 0 to 22 exactly. The swatch
        // below covers 3 to 19, which leaves a two-pixel gap.
        p.drawEllipse(QRectF(0.5, 0.5, 21.0, 21.0));
    }
    const QColor ring = m_borderColor.isValid() ? m_borderColor : m_backgroundColor.darker(130);
    p.setPen(QPen(ring, 1.0));
    p.setBrush(isDown() ? ring : m_backgroundColor);
    p.drawEllipse(QRectF(3.5, 3.5, 15.0, 15.0));
}

// ---- CNoteButton ----------------------------------------------------------------------

CNoteButton::CNoteButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
}

void CNoteButton::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    update();
}

void CNoteButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QToolButton::enterEvent(event);
}

void CNoteButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QToolButton::leaveEvent(event);
}

// The base handler is not called, so the style's own button panel is not drawn, only its label at
// the end.
void CNoteButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    if (m_hovered || isDown() || hasFocus()) {
        p.setPen(QPen(kSquareBezel, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(1.5, 0.5, w - 2.0, h - 2.0));
    }
    if (m_backgroundColor.isValid())
        p.fillRect(QRectF(3.5, 2.5, w - 6.0, h - 6.0), m_backgroundColor);
    // The button's own icon or text on top.
    QStyleOptionToolButton option;
    initStyleOption(&option);
    p.drawControl(QStyle::CE_ToolButtonLabel, option);
}
