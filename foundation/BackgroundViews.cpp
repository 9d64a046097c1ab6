#include "foundation/BackgroundViews.h"

#include "platform/Appearance.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

// The platform's "dark grey": white at one third.
const QColor kBarsDarkGrey = QColor::fromRgbF(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);

// Light at the top, a little darker at the bottom; flat when dark.
void fillBarGradient(QPainter& painter, const QRectF& bounds, const QColor& darkFill, bool dark)
{
    if (dark) {
        painter.fillRect(bounds, darkFill);
        return;
    }
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomLeft());
    gradient.setColorAt(0.0, QColor::fromRgbF(0.94f, 0.94f, 0.94f));
    gradient.setColorAt(1.0, QColor::fromRgbF(0.87f, 0.87f, 0.87f));
    painter.fillRect(bounds, gradient);
}

} // namespace

// ---- CGradientView ------------------------------------------------------------------------------------

CGradientView::CGradientView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CGradientView::drawHeaderStrip(QPainter& painter, const QRectF& bounds, const QPalette& palette, bool dark)
{
    painter.save();
    fillBarGradient(painter, bounds, palette.color(QPalette::Base), dark);
    // Two lines just inside the top edge: a grey edge and, below it, a
    // highlight (white on the light strip, dark grey on the dark one).
    const qreal left = bounds.left();
    const qreal right = bounds.right();
    if (!dark) {
        painter.setPen(QPen(QColor::fromRgbF(173.0f / 255.0f, 173.0f / 255.0f, 173.0f / 255.0f), 1.0));
        painter.drawLine(QPointF(left, bounds.top() + 0.5), QPointF(right, bounds.top() + 0.5));
    }
    painter.setPen(QPen(dark ? kBarsDarkGrey : QColor(Qt::white), 1.0));
    painter.drawLine(QPointF(left, bounds.top() + 1.5), QPointF(right, bounds.top() + 1.5));
    painter.restore();
}

void CGradientView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawHeaderStrip(painter, rect(), palette(), wf::isDarkAppearance());
}

// ---- CGradientBarView ---------------------------------------------------------------------------------

CGradientBarView::CGradientBarView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CGradientBarView::drawBottomBar(QPainter& painter, const QRectF& bounds, const QPalette& palette, bool dark)
{
    painter.save();
    fillBarGradient(painter, bounds, kBarsDarkGrey, dark);
    painter.setPen(QPen(palette.color(QPalette::Dark), 1.0));
    const qreal y = bounds.bottom() - 0.5;
    painter.drawLine(QPointF(bounds.left(), y), QPointF(bounds.right(), y));
    painter.restore();
}

void CGradientBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawBottomBar(painter, rect(), palette(), wf::isDarkAppearance());
}
