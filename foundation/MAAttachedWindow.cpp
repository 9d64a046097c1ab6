/*
 * Places, shapes, paints and fades a bubble window that holds one view beside a point. Changes to
 * the margin, the corners or the arrow run through redisplay, which asks the point provider if
 * there is one, and then updateGeometryNow, which turns the point, the side and m_metrics into the
 * window's rectangle, the view's place and the mask. backgroundPath gives the outline to both the
 * mask and paintEvent, so the two agree. For hiding, checkMouse polls the pointer and arms a
 * delay, the delay starts the fade, and m_fading tells the end of the fade whether to hide.
 */
#include "foundation/MAAttachedWindow.h"

#include "platform/WindowCompositing.h"

#include <QCursor>
#include <QEnterEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

bool arrowOnLeftOrRight(int side)
{
    return side == 0 || side == 2 || (side >= 4 && side <= 7);
}

// These add up: a pointer that leaves is noticed within 300 ms, the fade waits 200 ms more and
// runs for 150 ms, so the window hides about 650 ms after the exit at the latest.
constexpr int kExitCheckMs = 300;
constexpr int kFadeDelayMs = 200;
constexpr int kFadeInMs = 200;
constexpr int kFadeOutMs = 150;

} // namespace

// ---- geometry (pure) ----------------------------------------------------------------------------------------

int MAAttachedWindow::arrowEdge(int side)
{
    // The arrow sits opposite to the side: a bubble left of the point carries it on its right
    // edge. The default covers 2, 6 and 7.
    switch (side) {
    case 1: case 10: case 11:
        return 0;  // below the point: the arrow points up from the top edge
    case 0: case 4: case 5:
        return 1;
    case 3: case 8: case 9:
        return 2;
    default:
        return 3;
    }
}

QSizeF MAAttachedWindow::bubbleSize(const Metrics& m, int side)
{
    // A 100 x 40 view with margin 2 and arrow height 16 gives 104 x 60 on side 1 and 120 x 44 on
    // side 2.
    QSizeF size(m.viewSize.width() + 2 * m.viewMargin, m.viewSize.height() + 2 * m.viewMargin);
    if (arrowOnLeftOrRight(side))
        size.rwidth() += m.arrowHeight;
    else
        size.rheight() += m.arrowHeight;
    return size;
}

QPointF MAAttachedWindow::bubbleOrigin(const QPointF& p, const Metrics& m, int side)
{
    // The size already holds the arrow's room, so the distance is measured from the arrow's tip,
    // not from the body. With base 20 and radius 8 the inset is 18: side 5 puts the top 18 above
    // the point, side 4 puts the bottom 18 below it, and the tip is level with the point in both.
    const QSizeF s = bubbleSize(m, side);
    const double W = s.width(), H = s.height(), d = m.distance, i = m.arrowInset();
    const double x = p.x(), y = p.y();
    switch (side) {
    case 0: return {x - W - d, y - H / 2};
    case 4: return {x - W - d, y + i - H};  // arrow near the bottom end
    case 5: return {x - W - d, y - i};      // arrow near the top end
    case 2: return {x + d, y - H / 2};
    case 6: return {x + d, y + i - H};
    case 7: return {x + d, y - i};
    case 3: return {x - W / 2, y - H - d};
    case 8: return {x - (W - i), y - H - d};  // arrow near the right end
    case 9: return {x - i, y - H - d};        // arrow near the left end
    case 10: return {x - (W - i), y + d};
    case 11: return {x - i, y + d};
    case 1:
    default: return {x - W / 2, y + d};
    }
}

int MAAttachedWindow::bestSide(const QPointF& p, const Metrics& m, const QRectF& parent, const QRectF& screen)
{
    // W and H leave the arrow out, unlike bubbleSize, because D adds it along whichever axis is
    // being tried.
    const double W = m.viewSize.width() + 2 * m.viewMargin;
    const double H = m.viewSize.height() + 2 * m.viewMargin;
    const double D = m.arrowHeight + m.distance;
    const double i = m.arrowInset();
    const double x = p.x(), y = p.y();
    const double screenBottom = screen.y() + screen.height(), screenRight = screen.x() + screen.width();
    const double parentBottom = parent.y() + parent.height(), parentRight = parent.x() + parent.width();

    // Below also stays the answer when no side has room. With a screen bottom of 1000, y = 960, H
    // = 44 and D = 16, below would need 1020, so the right is tried next.
    int side = 1;
    if (y + H + D <= screenBottom)
        side = 1;
    else if (x + W + D < screenRight)
        side = 2;
    else if (x - W - D >= screen.x())
        side = 0;
    else if (y - H - D > screen.y())
        side = 3;

    if (side == 0 || side == 2) {
        // The parent's edge decides whether to shift the bubble, the screen's edge whether the
        // shift is allowed; if it is not, the bubble stays centred. Raising it can only overrun
        // the top, so only the top is checked.
        if (y + H / 2 > parentBottom) {
            // The centred bubble would hang below the parent: raise it on an arrow near its bottom end.
            if (y + i - H >= screen.y())
                side = side == 0 ? 4 : 6;
        } else if (y - H / 2 <= parent.y()) {
            if (y - i + H <= screenBottom)
                side = side == 0 ? 5 : 7;
        }
    } else {
        // The same rule for sides 1 and 3: past the parent's left edge the bubble extends to the
        // right (9 or 11), past the right edge to the left (8 or 10). The left edge is looked at
        // first, so it wins when both are crossed.
        if (x - W / 2 < parent.x()) {
            if (x - i + W < screenRight)
                side = side == 3 ? 9 : 11;
        } else if (x + W / 2 >= parentRight && x - W + i >= screen.x()) {
            side = side == 3 ? 8 : 10;
        }
    }
    return side;
}

QColor MAAttachedWindow::opaqueOverPage(const QColor& color)
{
    // White is 1.0 in each channel, so a channel of 0.1 at alpha 0.75 becomes 0.075 + 0.25 =
    // 0.325. The result is built without an alpha and is therefore fully opaque.
    const double a = color.alphaF();
    auto over = [a](double c) { return c * a + 1.0 * (1.0 - a); };
    return QColor::fromRgbF(float(over(color.redF())), float(over(color.greenF())), float(over(color.blueF())));
}

// ---- the window ----------------------------------------------------------------------------------------------

MAAttachedWindow::MAAttachedWindow(QWidget* view, const QPoint& point, QWidget* parent, int side, double distance,
                                   bool transient)
    : QWidget(parent, (transient ? Qt::Popup : Qt::Tool) | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_view(view),
      m_parentWindow(parent ? parent->window() : nullptr), m_point(point), m_side(side)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Showing the bubble must not take the keyboard focus from the window it floats over.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_translucent = wf::windowSystemComposites();
    m_metrics.distance = distance;
    if (m_view) {
        m_view->setParent(this);
        // A plain widget without a layout has an invalid size hint of -1 x -1; taking the larger
        // of hint and current size keeps the view's own size in that case.
        m_metrics.viewSize = m_view->sizeHint().expandedTo(m_view->size());
        m_view->resize(m_metrics.viewSize.toSize());
    }
    // The top-level window is watched, not the direct parent, because moving it shifts the point
    // on the screen while m_point, in the parent's coordinates, stays the same.
    if (m_parentWindow)
        m_parentWindow->installEventFilter(this);
    if (m_side == kAutomaticSide) {
        // The probe needs the effective arrow height, which arrowHeight() reads as 0 while
        // m_hasArrow is false; m_metrics.arrowHeight itself just keeps its default.
        Metrics probe = m_metrics;
        probe.arrowHeight = arrowHeight();
        const QPoint global = parent ? parent->mapToGlobal(m_point) : m_point;
        QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        const QRectF free = screen ? QRectF(screen->availableGeometry()) : QRectF(0, 0, 1e6, 1e6);
        const QRectF parentFrame = m_parentWindow ? QRectF(m_parentWindow->frameGeometry()) : free;
        m_side = bestSide(global, probe, parentFrame, free);
    }
    updateGeometryNow();
}

MAAttachedWindow::~MAAttachedWindow()
{
    // A QPointer, so it reads null if the parent window is destroyed first.
    if (m_parentWindow)
        m_parentWindow->removeEventFilter(this);
}

void MAAttachedWindow::setPointProvider(std::function<QPoint()> provider)
{
    // The provider is asked at once through redisplay, and its answer replaces m_point. An empty
    // provider leaves the last point in place.
    m_pointProvider = std::move(provider);
    redisplay();
}

void MAAttachedWindow::setPoint(const QPoint& point, int side)
{
    // The side is stored as given, without a run of bestSide, so pass a placed side from 0 to 11.
    // While a provider is set, the next redisplay overwrites this point.
    m_point = point;
    m_side = side;
    updateGeometryNow();
}

void MAAttachedWindow::updateGeometryNow()
{
    // A copy is filled with the effective arrow height and the view's present size; m_metrics
    // keeps the size measured at construction, which the radius and arrow base limits use.
    Metrics m = m_metrics;
    m.arrowHeight = arrowHeight();
    if (m_view)
        m.viewSize = m_view->size();
    const QPoint global = parentWidget() ? parentWidget()->mapToGlobal(m_point) : m_point;
    const QRectF bubble = bubbleRect(global, m, m_side);
    // The view inside the bubble, clear of the arrow's room.
    const int margin = qRound(m.viewMargin);
    QPoint viewAt(margin, margin);
    // Only an arrow on the left or top edge pushes the view along; on the right or bottom its room
    // lies beyond the view.
    const int edge = arrowEdge(m_side);
    if (edge == 3)
        viewAt.rx() += qRound(m.arrowHeight);
    else if (edge == 0)
        viewAt.ry() += qRound(m.arrowHeight);
    m_viewFrame = QRect(viewAt, m.viewSize.toSize());
    // Rounds outwards to whole pixels: x = 10.5 with width 104 becomes 10 to 115, so 105 wide.
    // This has to precede the mask, since backgroundPath reads rect() and maps the point from the
    // screen into the window.
    setGeometry(bubble.toAlignedRect());
    if (m_view)
        m_view->setGeometry(m_viewFrame);
    // Without a compositing window manager the translucent corners would
    // show black: the window is cut to its bubble.
    setMask(QRegion(backgroundPath().toFillPolygon().toPolygon()));
    update();
}

void MAAttachedWindow::redisplay()
{
    // Drops nested calls, such as one made by eventFilter when the parent window moves while the
    // provider runs.
    if (m_resizing)
        return;
    m_resizing = true;
    if (m_pointProvider)
        m_point = m_pointProvider();
    updateGeometryNow();
    m_resizing = false;
}

bool MAAttachedWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_parentWindow && (e->type() == QEvent::Resize || e->type() == QEvent::Move))
        redisplay();
    // The event is only observed and still reaches the parent window.
    return QWidget::eventFilter(watched, e);
}

void MAAttachedWindow::setBackgroundColor(const QColor& color)
{
    if (color == m_background)
        return;
    m_background = color;
    update();
}

void MAAttachedWindow::setBorderColor(const QColor& color)
{
    if (color == m_borderColor)
        return;
    m_borderColor = color;
    update();
}

void MAAttachedWindow::setBorderWidth(double width)
{
    // The border is drawn inwards, within the margin around the view. Limiting before the
    // comparison means that asking for 5 twice with a margin of 2 repaints once at most.
    width = std::min(width, m_metrics.viewMargin);
    if (width == m_borderWidth)
        return;
    m_borderWidth = width;
    update();
}

void MAAttachedWindow::setViewMargin(double margin)
{
    margin = std::max(0.0, margin);
    if (margin == m_metrics.viewMargin)
        return;
    m_metrics.viewMargin = margin;
    // Passing the current radius back in applies the limits again: setCornerRadius limits the
    // radius, then setArrowBaseWidth limits the base and redisplays. A value cut down here does
    // not grow back with a later, larger margin.
    setCornerRadius(m_metrics.cornerRadius);
}

void MAAttachedWindow::setCornerRadius(double radius)
{
    const double smaller = std::min(m_metrics.viewSize.width(), m_metrics.viewSize.height());
    // A 100 x 40 view with margin 2 and base 20 allows (44 - 20) / 2 = 12, so a radius of 20 is
    // stored as 12. When the base is wider than the side the limit is negative and the radius
    // becomes 0.
    const double limit = (smaller + 2 * m_metrics.viewMargin - m_metrics.arrowBaseWidth) / 2.0;
    m_metrics.cornerRadius = std::max(0.0, std::min(radius, limit));
    setArrowBaseWidth(m_metrics.arrowBaseWidth);
}

void MAAttachedWindow::setArrowBaseWidth(double width)
{
    const double smaller = std::min(m_metrics.viewSize.width(), m_metrics.viewSize.height());
    // The base gets what the corners leave: 44 - 8 - 8 = 28 with radius 8. There is no early
    // return for an equal width, because the margin and radius setters rely on the redisplay at
    // the end.
    double limit = smaller + 2 * m_metrics.viewMargin - m_metrics.cornerRadius;
    if (m_metrics.drawsRoundCornerBesideArrow)
        limit -= m_metrics.cornerRadius;
    m_metrics.arrowBaseWidth = std::max(0.0, std::min(width, limit));
    redisplay();
}

void MAAttachedWindow::setArrowHeight(double height)
{
    if (height == m_arrowHeight)
        return;
    // The height is kept while the arrow is off and takes effect once setHasArrow turns it on.
    m_arrowHeight = height;
    if (m_hasArrow)
        redisplay();
}

void MAAttachedWindow::setHasArrow(bool on)
{
    if (on == m_hasArrow)
        return;
    m_hasArrow = on;
    // The arrow changes the window's size and origin, not just its drawing; the side stays as it
    // was chosen.
    redisplay();
}

void MAAttachedWindow::setDrawsRoundCornerBesideArrow(bool on)
{
    if (on == m_metrics.drawsRoundCornerBesideArrow)
        return;
    // Changes arrowInset, so sides 4 to 11 move: base 20 and radius 8 give an inset of 18 with the
    // flag and 10 without.
    m_metrics.drawsRoundCornerBesideArrow = on;
    redisplay();
}

// ---- drawing -------------------------------------------------------------------------------------------------

QPainterPath MAAttachedWindow::backgroundPath() const
{
    const double a = arrowHeight();
    const int edge = arrowEdge(m_side);
    // The half pixel puts the outline on pixel centres and keeps it inside the window.
    QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (a > 0) {
        if (edge == 0)
            body.setTop(body.top() + a);
        else if (edge == 1)
            body.setRight(body.right() - a);
        else if (edge == 2)
            body.setBottom(body.bottom() - a);
        else
            body.setLeft(body.left() + a);
    }
    // Limited again here because the body follows the window's present size, which can be smaller
    // than the size the setter measured.
    const double r = std::min(m_metrics.cornerRadius, std::min(body.width(), body.height()) / 2.0);
    QPainterPath path;
    path.addRoundedRect(body, r, r);
    if (a <= 0)
        return path;
    // The arrow's tip meets the point; its base lies on the facing edge,
    // kept clear of the rounded corners.
    const QPointF tip = QPointF(mapFromGlobal(parentWidget() ? parentWidget()->mapToGlobal(m_point) : m_point));
    const double half = m_metrics.arrowBaseWidth / 2.0;
    QPolygonF arrow;
    if (edge == 0 || edge == 2) {
        // std::clamp needs its upper bound not to be below the lower one; the inner max ensures
        // that on a short edge. With left 0.5, right 30.5, r = 8 and half = 10 the bounds would be
        // 18.5 and 12.5, so both become 18.5.
        const double x = std::clamp(tip.x(), body.left() + r + half, std::max(body.left() + r + half, body.right() - r - half));
        const double baseY = edge == 0 ? body.top() : body.bottom();
        const double tipY = edge == 0 ? body.top() - a : body.bottom() + a;
        arrow << QPointF(x - half, baseY) << QPointF(x, tipY) << QPointF(x + half, baseY);
    } else {
        // Near an end the arrow slides away from the point rather than cut into a corner: with top
        // 0.5, r = 8 and half = 10, a point at y = 5 gets its arrow at 18.5.
        const double y = std::clamp(tip.y(), body.top() + r + half, std::max(body.top() + r + half, body.bottom() - r - half));
        const double baseX = edge == 3 ? body.left() : body.right();
        const double tipX = edge == 3 ? body.left() - a : body.right() + a;
        arrow << QPointF(baseX, y - half) << QPointF(tipX, y) << QPointF(baseX, y + half);
    }
    QPainterPath arrowPath;
    arrowPath.addPolygon(arrow);
    arrowPath.closeSubpath();
    // Joined into one outline, so the border does not run across the arrow's base.
    return path.united(arrowPath);
}

void MAAttachedWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = backgroundPath();
    // Without a compositor the mask cuts the bubble's shape and the colours
    // are drawn opaque, as the translucent ones would look over a page.
    const QColor background = m_translucent ? m_background : opaqueOverPage(m_background);
    const QColor border = m_translucent ? m_borderColor : opaqueOverPage(m_borderColor);
    if (!m_translucent) {
        // The mask's edge is not smoothed: no half-clear pixels of the
        // transparent ground may show black along it.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), background);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setClipPath(path);
    painter.fillPath(path, background);
    if (m_borderWidth > 0) {
        // Twice the width: half the stroke falls outside the clip.
        painter.setPen(QPen(border, 2 * m_borderWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
}

// ---- fades and the pointer -------------------------------------------------------------------------------------

void MAAttachedWindow::fadeIn()
{
    // A compositor may have started or stopped since the last showing.
    const bool translucent = wf::windowSystemComposites();
    if (translucent != m_translucent) {
        m_translucent = translucent;
        update();
    }
    // Cleared first, so that the handler connected in startFade hides nothing if an earlier fade
    // ends now.
    m_fading = false;
    // Set before show() so the window does not flash at its old opacity. The animation has no
    // start value and so runs from the opacity it finds.
    setWindowOpacity(0.0);
    show();
    raise();
    if (m_animation)
        m_animation->stop();
    m_animation = new QPropertyAnimation(this, "windowOpacity", this);
    m_animation->setDuration(kFadeInMs);
    m_animation->setEndValue(1.0);
    m_animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MAAttachedWindow::startFade()
{
    // A direct call may come while the delay is still running; without this the fade would start a
    // second time.
    if (m_overlayTimer)
        m_overlayTimer->stop();
    m_fading = true;
    if (m_animation)
        m_animation->stop();
    m_animation = new QPropertyAnimation(this, "windowOpacity", this);
    m_animation->setDuration(kFadeOutMs);
    // Starts from the current opacity, so a fade in that is cut short turns round smoothly. The
    // hidden window keeps 0.1, which is why it is shown again through fadeIn.
    m_animation->setEndValue(0.1);
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        if (!m_fading)
            return;
        hide();
        emit fadedOut();
    });
    m_animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MAAttachedWindow::mouseCameBack()
{
    if (m_overlayTimer)
        m_overlayTimer->stop();
    if (!m_fading && windowOpacity() >= 1.0)
        return;
    // An unfinished fade is undone at once: with the flag cleared its end hides nothing, the
    // opacity jumps to full and the polling starts again.
    m_fading = false;
    if (m_animation)
        m_animation->stop();
    setWindowOpacity(1.0);
    startMouseExitChecks();
}

void MAAttachedWindow::startMouseExitChecks()
{
    // Made on first use and owned by the window. Calling start() on a running timer begins its
    // interval anew.
    if (!m_exitCheck) {
        m_exitCheck = new QTimer(this);
        m_exitCheck->setInterval(kExitCheckMs);
        connect(m_exitCheck, &QTimer::timeout, this, &MAAttachedWindow::checkMouse);
    }
    m_exitCheck->start();
}

void MAAttachedWindow::stopMouseExitChecks()
{
    // Stops the polling and a waiting fade; a fade already running goes on.
    if (m_exitCheck)
        m_exitCheck->stop();
    if (m_overlayTimer)
        m_overlayTimer->stop();
}

void MAAttachedWindow::checkMouse()
{
    // Both are in screen coordinates. The whole rectangle counts, so a pointer in a cut corner or
    // beside the arrow is still inside. While the window is hidden the timer ticks on without
    // effect.
    if (!isVisible() || frameGeometry().contains(QCursor::pos()))
        return;
    // The pointer left: the fade starts shortly unless it comes back.
    m_exitCheck->stop();
    if (!m_overlayTimer) {
        m_overlayTimer = new QTimer(this);
        m_overlayTimer->setSingleShot(true);
        m_overlayTimer->setInterval(kFadeDelayMs);
        connect(m_overlayTimer, &QTimer::timeout, this, &MAAttachedWindow::startFade);
    }
    // The polling is stopped by now, so no further tick can push this delay back.
    m_overlayTimer->start();
}

void MAAttachedWindow::enterEvent(QEnterEvent* e)
{
    mouseCameBack();
    QWidget::enterEvent(e);
}
