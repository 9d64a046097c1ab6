/*
 * Turns sideways wheel scrolls and swipe gestures on a reading view into page turns, drawn as one
 * page picture sliding over another. The controller filters the events of the view widget and its
 * descendants, sums their travel and passes it to beginFlip, updateFlip and endFlip; an animation
 * then runs to the end, where finishAnimation keeps or undoes the turn. PageFlipSlots holds the
 * pictures and the state of the turn, and the overlay widget reads them through a plain pointer
 * while painting. m_flipping holds from a successful beginFlip until that animation is over;
 * m_ending marks its last stretch, where further travel is ignored.
 */
#include "reader/PageFlipController.h"

#include "app/IRealView.h"
#include "platform/Notify.h"

#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QGestureEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QSwipeGesture>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// ---- the slots -------------------------------------------------------------------------------------------

void PageFlipSlots::willStartLiveTransition()
{
    // What the last swipe left must go first: prepare heads nowhere unless m_mayTransTo is
    // kCurrent, and a slot once marked unreachable would refuse this swipe too.
    m_inTransition = true;
    m_inFlipAction = true;
    m_didTransition = false;
    m_mayTransTo = kCurrent;
    for (bool& r : m_reachable)
        r = true;
}

// The slot indexes the arrays unchecked, so callers pass a valid one, as prepare does after its
// own check. A null picture is stored as well and replaces what the slot held.
void PageFlipSlots::snapshot(int slot, int direction)
{
    QRectF rect;
    QImage image = m_view ? m_view->getFlipImage(direction, &rect) : QImage();
    // A view without a picture of the page it shows is pictured as it stands.
    if (image.isNull() && direction == kCurrent && m_view && m_view->viewWidget()) {
        QWidget* widget = m_view->viewWidget();
        image = widget->grab().toImage();
        rect = QRectF(widget->rect());
    }
    m_images[slot] = image;
    m_rects[slot] = rect;
}

void PageFlipSlots::setImage(int slot, const QImage& image, const QRectF& rect)
{
    if (!validSlot(slot))
        return;
    m_images[slot] = image;
    m_rects[slot] = rect;
}

void PageFlipSlots::clearImages()
{
    for (int i = 0; i < 3; ++i) {
        m_images[i] = QImage();
        m_rects[i] = QRectF();
    }
}

// Heading for a neighbour pictures both pages and may turn the view; heading for kCurrent undoes
// that. Callers ask canReach afterwards, as a missing page is reported there and not by a return
// value.
void PageFlipSlots::prepare(int slot)
{
    if (!m_view || !validSlot(slot))
        return;
    if (slot == kCurrent) {
        // The swipe came back: a view turned for it turns back.
        if (m_inFlipAction && (m_mayTransTo == kPrevious || m_mayTransTo == kNext)) {
            // The undo is the opposite step: a swipe towards the previous page is taken back by
            // going one page forward.
            if (m_mayTransTo == kPrevious)
                m_view->_goToNextPage_temp();
            else
                m_view->_goToPreviousPage_temp();
        }
        // With the mark back at kCurrent, a second call for the current slot turns nothing more.
        m_mayTransTo = kCurrent;
        return;
    }
    // One heading at a time: a second one would turn the view again and picture the wrong page as
    // the current one.
    if (!m_inTransition || m_mayTransTo != kCurrent)
        return;
    if (m_view->turnsDuringFlip()) {
        // Nothing before the first page, nothing after the last.
        const bool none = slot == kPrevious ? m_view->currentPageIndex() == 0 : !m_view->canFlipNext();
        if (none) {
            // The view has not been turned yet at this point, so giving up needs no turn back.
            m_images[slot] = m_images[kCurrent] = QImage();
            m_reachable[slot] = false;
            return;
        }
    }
    // Must come before the turn below: once the view has moved on, the page the swipe started from
    // can no longer be pictured.
    snapshot(kCurrent, kCurrent);
    if (m_view->turnsDuringFlip()) {
        if (slot == kNext)
            m_view->_goToNextPage_temp();
        else
            m_view->_goToPreviousPage_temp();
    }
    m_mayTransTo = slot;
    snapshot(slot, slot);
    // A view that turns at the end has no page that way when it has no picture of it.
    if (!m_view->turnsDuringFlip() && m_images[slot].isNull())
        m_reachable[slot] = false;
}

void PageFlipSlots::didTransitionTo(int slot)
{
    if (!m_inTransition)
        return;
    m_didTransition = true;
    // Clearing the mark makes the turn final: a later prepare for the current slot finds nothing
    // to take back.
    m_mayTransTo = kCurrent;
    Q_UNUSED(slot);
}

void PageFlipSlots::didEndLiveTransition(int selected)
{
    m_inTransition = false;
    m_inFlipAction = false;
    // The view is told to finish only after didTransitionTo; a cancelled or refused swipe ends
    // here without that call.
    if (m_didTransition && m_view)
        m_view->_finishFlipPage(selected);
    m_didTransition = false;
    m_mayTransTo = kCurrent;
}

// ---- the picture of a flip ---------------------------------------------------------------------------------

CFlipPageView::CFlipPageView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("flipPageView"));
    // The overlay lies over the view during a flip, so mouse input has to pass through to the
    // widgets whose events drive the swipe.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

void CFlipPageView::setProgress(int slot, double progress)
{
    m_slot = slot;
    m_progress = std::clamp(progress, 0.0, 1.0);
    update();
}

void CFlipPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // With WA_OpaquePaintEvent Qt clears nothing beforehand, so the whole area is filled here; the
    // grey also shows wherever no picture reaches.
    painter.fillRect(rect(), QColor(128, 128, 128));
    if (!m_slots)
        return;
    const auto draw = [&](int slot, double dx) {
        const QImage image = m_slots->image(slot);
        if (image.isNull())
            return;
        const QRectF at = m_slots->rect(slot);
        // Adding a half before cutting the fraction puts the picture on a whole pixel, so 10.6
        // becomes 11; the slide moves x alone.
        const QPointF origin(std::trunc(at.x() + 0.5 + dx), std::trunc(at.y() + 0.5));
        painter.drawImage(origin, image);
        // The leaving page's edge casts a soft shadow on the page below.
        if (dx != 0) {
            const double edge = origin.x() + image.width();
            QLinearGradient shade(edge, 0, edge + 24, 0);
            shade.setColorAt(0, QColor(0, 0, 0, 90));
            shade.setColorAt(1, QColor(0, 0, 0, 0));
            painter.fillRect(QRectF(edge, origin.y(), 24, image.height()), shade);
        }
    };
    const double w = width();
    // Drawing order decides which page lies on top, so the moving one comes second. In a view 800
    // wide at progress 0.25, the current page is shifted by -200 on the way to the next, while a
    // returning previous page is shifted by -600.
    if (m_slot == PageFlipSlots::kNext) {
        // The next page lies below; the current one slides off to the left.
        draw(PageFlipSlots::kNext, 0);
        draw(PageFlipSlots::kCurrent, -m_progress * w);
    } else if (m_slot == PageFlipSlots::kPrevious) {
        // The previous page comes back from the left over the current one.
        draw(PageFlipSlots::kCurrent, 0);
        draw(PageFlipSlots::kPrevious, -(1.0 - m_progress) * w);
    } else {
        draw(PageFlipSlots::kCurrent, 0);
    }
}

// ---- the controller ---------------------------------------------------------------------------------------

PageFlipController::PageFlipController(IRealView* view, QWidget* viewWidget, QObject* parent)
    : QObject(parent), m_view(view), m_viewWidget(viewWidget), m_slots(view)
{
    // The overlay is a sibling of the view widget, so it can take over the same geometry and be
    // raised above it. Without a parent there is no overlay, and flips run undrawn.
    if (viewWidget && viewWidget->parentWidget()) {
        m_flipView = new CFlipPageView(viewWidget->parentWidget());
        m_flipView->setFlipSlots(&m_slots);
    }
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(220);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Kept in step with the picture, so an endFlip that interrupts the animation starts from
        // where the page stands.
        m_progress = v.toDouble();
        if (m_flipView)
            m_flipView->setProgress(m_slot, m_progress);
    });
    m_phaselessPause = new QTimer(this);
    m_phaselessPause->setSingleShot(true);
    m_phaselessPause->setInterval(kPhaselessEndPause);
    connect(m_phaselessPause, &QTimer::timeout, this, &PageFlipController::endPhaselessSwipe);
    if (viewWidget) {
        viewWidget->grabGesture(Qt::SwipeGesture);
        watch(viewWidget);
    }
}

PageFlipController::~PageFlipController()
{
    if (m_viewWidget)
        m_viewWidget->ungrabGesture(Qt::SwipeGesture);
}

// Covers the widget and its whole subtree, since wheel events arrive at the innermost widget.
// Widgets added later come in through ChildAdded.
void PageFlipController::watch(QObject* object)
{
    if (!object || !object->isWidgetType())
        return;
    object->installEventFilter(this);
    for (QObject* child : object->children())
        watch(child);
}

void PageFlipController::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    // A flip under way is animated back rather than dropped, so that a view turned for it returns
    // to its page.
    if (!on && m_flipping)
        endFlip(false);
}

void PageFlipController::resizePageFlipView()
{
    // In the middle of a flip the pictures stay, as the transition still draws from them; only the
    // overlay follows the new size.
    if (!m_flipping)
        m_slots.clearImages();
    placeFlipView();
}

void PageFlipController::placeFlipView()
{
    if (m_flipView && m_viewWidget)
        m_flipView->setGeometry(m_viewWidget->geometry());
}

bool PageFlipController::beginFlip(int slot)
{
    // A second flip is refused until the first has finished its animation, because both would
    // share the slots and the overlay.
    if (!m_enabled || !m_view || m_flipping || (slot != PageFlipSlots::kPrevious && slot != PageFlipSlots::kNext))
        return false;
    m_slots.willStartLiveTransition();
    m_slots.prepare(slot);
    if (!m_slots.canReach(slot)) {
        // No transition was recorded, so this resets the slots without asking the view to finish a
        // turn.
        m_slots.didEndLiveTransition(PageFlipSlots::kCurrent);
        m_slots.clearImages();
        return false;
    }
    m_flipping = true;
    m_ending = false;
    m_slot = slot;
    m_progress = 0;
    // Placed anew for each flip: the filter hears of resizes, not of the view merely moving within
    // its parent.
    placeFlipView();
    if (m_flipView) {
        m_flipView->setProgress(slot, 0);
        m_flipView->show();
        m_flipView->raise();
    }
    if (m_view->turnsDuringFlip())
        pictureTurnedPage();
    return true;
}

void PageFlipController::pictureTurnedPage()
{
    // The view was turned under the picture of its page: its new page is
    // pictured once drawn (a few frames after the page scripts turned it).
    const quint64 serial = ++m_turnSerial;
    const int slot = m_slot;
    QTimer::singleShot(120, this, [this, serial, slot] {
        if (!m_flipping || serial != m_turnSerial || !m_view || m_slots.mayTransTo() != slot)
            return;
        QRectF rect;
        const QImage image = m_view->getFlipImage(slot, &rect);
        m_slots.setImage(slot, image, rect);
        if (m_flipView)
            m_flipView->update();
    });
}

void PageFlipController::updateFlip(double progress)
{
    // Once the closing animation runs, late scroll events must not pull the page away from it.
    if (!m_flipping || m_ending)
        return;
    m_progress = std::clamp(progress, 0.0, 1.0);
    if (m_flipView)
        m_flipView->setProgress(m_slot, m_progress);
}

void PageFlipController::endFlip(bool turn, std::function<void()> done)
{
    if (!m_flipping) {
        if (done)
            done();
        return;
    }
    // Stored until finishAnimation calls it; without a flip under way it is called at once above,
    // so a caller waiting for the end is not left hanging.
    m_done = std::move(done);
    m_ending = true;
    m_animation->stop();
    // The connection carries the outcome chosen for it, so an earlier one has to go or both
    // outcomes would be applied.
    disconnect(m_animation, &QVariantAnimation::finished, this, nullptr);
    // Runs on from where the swipe stopped: released at 0.4 with a turn it goes from 0.4 to 1,
    // released at 0.2 without one from 0.2 to 0.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(turn ? 1.0 : 0.0);
    connect(m_animation, &QVariantAnimation::finished, this, [this, turn] { finishAnimation(turn); });
    m_animation->start();
}

void PageFlipController::finishAnimation(bool turned)
{
    disconnect(m_animation, &QVariantAnimation::finished, this, nullptr);
    if (turned) {
        m_slots.didTransitionTo(m_slot);
        m_slots.didEndLiveTransition(m_slot);
    } else {
        // Before didEndLiveTransition, which clears the flags that tell prepare a turn has to be
        // taken back.
        m_slots.prepare(PageFlipSlots::kCurrent);
        m_slots.didEndLiveTransition(PageFlipSlots::kCurrent);
    }
    m_flipping = false;
    m_ending = false;
    ++m_turnSerial;
    m_slots.clearImages();
    if (m_flipView)
        m_flipView->hide();
    // Moved out and called last, when the state is reset, so that the callback can begin another
    // flip.
    if (auto done = std::move(m_done))
        done();
}

bool PageFlipController::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::ChildAdded:
        // The web view's page widget comes later: it takes the swipes.
        watch(static_cast<QChildEvent*>(e)->child());
        break;
    case QEvent::Resize:
        // Descendants are filtered too, but their resizes say nothing about the overlay's place.
        if (watched == m_viewWidget)
            resizePageFlipView();
        break;
    case QEvent::Wheel:
        if (m_enabled && !scrollsSideways(watched) && handleWheel(static_cast<QWheelEvent*>(e)))
            return true;
        break;
    case QEvent::Gesture:
        if (m_enabled && handleGesture(static_cast<QGestureEvent*>(e)))
            return true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, e);
}

bool PageFlipController::scrollsSideways(QObject* watched) const
{
    // A page zoomed wider than the view pans sideways before anything turns.
    for (QObject* o = watched; o; o = o->parent()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(o)) {
            const QScrollBar* bar = area->horizontalScrollBar();
            // The nearest scroll area decides: a bar from 0 to 300 keeps the scroll for panning,
            // one from 0 to 0 lets it turn pages. During a flip the swipe keeps its events either
            // way.
            return bar && bar->maximum() > bar->minimum() && !m_flipping;
        }
        if (o == m_viewWidget)
            break;
    }
    return false;
}

// Returns true to keep an event from the view. Travel is summed from ScrollBegin, and the scroll
// stays with the view until it proves to be a swipe.
bool PageFlipController::handleWheel(QWheelEvent* e)
{
    const Qt::ScrollPhase phase = e->phase();
    if (phase == Qt::NoScrollPhase)
        return handlePhaselessWheel(e);
    if (phase == Qt::ScrollBegin) {
        m_scrolling = true;
        m_scrollX = m_scrollY = 0;
        return false;
    }
    // Momentum arriving while a flip is still closing is swallowed, or the view would scroll
    // beneath the picture.
    if (phase == Qt::ScrollMomentum)
        return m_flipping;
    // Without pixel deltas the angle is scaled down, so a wheel notch of 120 counts as 30.
    const QPoint delta = e->pixelDelta().isNull() ? e->angleDelta() / 4 : e->pixelDelta();
    if (phase == Qt::ScrollUpdate) {
        if (!m_scrolling)
            return false;
        m_scrollX += delta.x();
        m_scrollY += delta.y();
        if (!m_flipping && !m_ending) {
            // Sums of -12 across and 5 down start a flip; -12 and 12 do not, nor do -10 and 0.
            if (std::abs(m_scrollX) < kStartDistance || std::abs(m_scrollX) <= std::abs(m_scrollY))
                return false;
            // Fingers moving left bring the next page, as a leaf is turned.
            if (!beginFlip(m_scrollX < 0 ? PageFlipSlots::kNext : PageFlipSlots::kPrevious)) {
                // No page that way: the rest of this scroll goes to the view, until the next
                // ScrollBegin.
                m_scrolling = false;
                return false;
            }
        }
        if (m_flipping) {
            const double w = std::max(1, m_viewWidget ? m_viewWidget->width() : 1);
            // Travel towards the chosen page counts as positive. In a view 800 wide, -240 towards
            // the next page gives 0.3, just enough to turn; moving back past the start is clamped
            // to 0 and does not switch to the other page.
            const double along = m_slot == PageFlipSlots::kNext ? -m_scrollX : m_scrollX;
            updateFlip(along / w);
            return true;
        }
        return false;
    }
    if (phase == Qt::ScrollEnd) {
        m_scrolling = false;
        if (m_flipping && !m_ending) {
            endFlip(m_progress >= kTurnShare);
            return true;
        }
    }
    return false;
}

bool PageFlipController::handlePhaselessWheel(QWheelEvent* e)
{
    // X11 gives a touchpad's two-finger scroll as plain wheel events. A
    // mouse wheel's steps are vertical and never make a swipe: only travel
    // that is mostly sideways does.
    const QPoint delta = e->pixelDelta().isNull() ? e->angleDelta() / 4 : e->pixelDelta();
    if (!m_phaseless) {
        // A flip that is still running is left to end; its events are swallowed and open no new
        // swipe.
        if (m_flipping || m_ending)
            return m_flipping;
        m_phaseless = true;
        m_phaselessRefused = false;
        m_scrollX = m_scrollY = 0;
    }
    // Each event restarts the pause, refused ones included, so a refusal lasts as long as the
    // scrolling does.
    m_phaselessPause->start();
    m_scrollX += delta.x();
    m_scrollY += delta.y();
    if (m_phaselessRefused)
        return false;
    if (!m_flipping) {
        // Vertical travel counts from the start of the scroll, so 200 down followed by 50 sideways
        // is still no swipe.
        if (std::abs(m_scrollX) < kStartDistance || std::abs(m_scrollX) <= std::abs(m_scrollY))
            return false;
        if (!beginFlip(m_scrollX < 0 ? PageFlipSlots::kNext : PageFlipSlots::kPrevious)) {
            m_phaselessRefused = true;
            return false;
        }
    }
    if (m_ending)
        return true;
    const double w = std::max(1, m_viewWidget ? m_viewWidget->width() : 1);
    updateFlip((m_slot == PageFlipSlots::kNext ? -m_scrollX : m_scrollX) / w);
    return true;
}

void PageFlipController::endPhaselessSwipe()
{
    m_phaseless = false;
    m_phaselessRefused = false;
    // The pause stands in for the missing ScrollEnd and applies the same share of the width.
    if (m_flipping && !m_ending)
        endFlip(m_progress >= kTurnShare);
}

bool PageFlipController::handleGesture(QGestureEvent* e)
{
    auto* swipe = static_cast<QSwipeGesture*>(e->gesture(Qt::SwipeGesture));
    if (!swipe)
        return false;
    if (swipe->state() != Qt::GestureFinished) {
        // Claims the gesture while it is still in progress, before its direction is looked at.
        e->accept(swipe);
        return true;
    }
    int slot = PageFlipSlots::kCurrent;
    if (swipe->horizontalDirection() == QSwipeGesture::Left)
        slot = PageFlipSlots::kNext;
    else if (swipe->horizontalDirection() == QSwipeGesture::Right)
        slot = PageFlipSlots::kPrevious;
    if (slot == PageFlipSlots::kCurrent || m_flipping)
        return false;
    e->accept(swipe);
    // A finished gesture brings no travel to measure, so the flip runs its full way from 0 to 1.
    // The gesture is used up even when there is no page that way.
    if (beginFlip(slot))
        endFlip(true);
    return true;
}
