// The web view's keys, wheel, pinch and pointer: what the reader does with
// them before the page sees them (page turns in paged layouts, text size
// instead of page zoom), and the children of the view the events arrive at.
#include "reader/CWebView.h"

#include "app/IDocContentsViewController.h"
#include "reader/CBookWindow.h"
#include "app/CTabDoc.h"
#include "reader/DocContentsViewController.h"

#include <QChildEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

using namespace wf;

// ---- keys, wheel and pointer ------------------------------------------------------------------------------------------

bool CWebView::event(QEvent* e)
{
    if (e->type() == QEvent::NativeGesture && handleNativeGesture(static_cast<QNativeGestureEvent*>(e)))
        return true;
    if (e->type() == QEvent::ChildAdded) {
        // The page's own widget, not menus of the view nor a picture held over it.
        QObject* child = static_cast<QChildEvent*>(e)->child();
        if (child && child->isWidgetType() && !qobject_cast<QMenu*>(child) && child != m_heldPicture)
            watchChild(child);
    }
    if (e->type() == QEvent::Resize && m_heldPicture)
        m_heldPicture->setGeometry(rect());
    return QWebEngineView::event(e);
}

void CWebView::watchChild(QObject* child)
{
    if (m_watched.contains(child))
        return;
    m_watched.insert(child);
    child->installEventFilter(this);
    connect(child, &QObject::destroyed, this, [this, child] { m_watched.remove(child); });
    if (auto* w = qobject_cast<QWidget*>(child))
        w->setMouseTracking(true);
}

bool CWebView::eventFilter(QObject* watched, QEvent* e)
{
    // Only the page's own widget: it takes the keys, the wheel and the pointer.
    if (!m_watched.contains(watched) || watched != focusProxy())
        return QWebEngineView::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::KeyPress:
        if (handleKey(static_cast<QKeyEvent*>(e)))
            return true;
        break;
    case QEvent::Wheel:
        if (handleWheel(static_cast<QWheelEvent*>(e)))
            return true;
        break;
    case QEvent::NativeGesture:
        if (handleNativeGesture(static_cast<QNativeGestureEvent*>(e)))
            return true;
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // Book files dropped on the page open as books; nothing else the
        // page would take is let through to it.
        if (!CBookWindow::droppedBookFiles(static_cast<QDropEvent*>(e)->mimeData()).isEmpty()) {
            static_cast<QDropEvent*>(e)->acceptProposedAction();
            return true;
        }
        break;
    case QEvent::Drop:
        if (auto* drop = static_cast<QDropEvent*>(e); !CBookWindow::droppedBookFiles(drop->mimeData()).isEmpty()) {
            drop->acceptProposedAction();
            if (auto* host = qobject_cast<CBookWindow*>(window()))
                host->openDroppedBooks(drop->mimeData());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (auto* me = static_cast<QMouseEvent*>(e); me->button() == Qt::LeftButton && m_book) {
            auto* w = qobject_cast<QWidget*>(watched);
            const QPoint p = w ? w->mapTo(this, me->position().toPoint()) : me->position().toPoint();
            const Qt::KeyboardModifiers mods = me->modifiers();
            // After the page has taken the release: the selection is its by then.
            QPointer<CWebView> self(this);
            QTimer::singleShot(0, this, [self, p, mods] {
                if (self)
                    self->mouseUp(p, mods);
            });
        }
        break;
    case QEvent::MouseMove:
        if (IRealViewDelegate* d = delegate(); d && !isInXMLOrgMode()) {
            auto* me = static_cast<QMouseEvent*>(e);
            auto* w = qobject_cast<QWidget*>(watched);
            const QPoint p = w ? w->mapTo(this, me->position().toPoint()) : me->position().toPoint();
            d->CBookView_toggleOperationsWindow(this, p);
        }
        break;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, e);
}

bool CWebView::handleKey(QKeyEvent* e)
{
    if (!m_book)
        return false;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    // The text size: the page's own zoom would undo the layout of the pages.
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (e->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoomIn();
            return true;
        case Qt::Key_Minus:
            zoomOut();
            return true;
        case Qt::Key_0:
            // Actual Size: the book's own size, the one it opened at.
            setScaleFactor(actualSizeScale());
            return true;
        default:
            break;
        }
    }
    if (isInXMLOrgMode())
        return handleTopicKey(e, mods);
    // The ends of the book, in every layout of the merged page.
    if (mods == Qt::NoModifier && (e->key() == Qt::Key_Home || e->key() == Qt::Key_End)) {
        if (e->key() == Qt::Key_Home)
            goToFirstPage();
        else
            goToLastPage();
        return true;
    }
    if (!isPaged())
        return false;
    switch (e->key()) {
    case Qt::Key_PageDown:
        if (mods == Qt::NoModifier) {
            goToNextPage();
            return true;
        }
        break;
    case Qt::Key_PageUp:
        if (mods == Qt::NoModifier) {
            goToPreviousPage();
            return true;
        }
        break;
    case Qt::Key_Down:
        if (mods == Qt::NoModifier) {
            goToNextPage();
            return true;
        }
        break;
    case Qt::Key_Up:
        if (mods == Qt::NoModifier) {
            goToPreviousPage();
            return true;
        }
        break;
    case Qt::Key_Space:
        if (mods == Qt::NoModifier) {
            goToNextPage();
            return true;
        }
        if (mods == Qt::ShiftModifier) {
            goToPreviousPage();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

bool CWebView::topicScrolledTo(bool end) const
{
    QWebEnginePage* p = page();
    if (!p)
        return true;
    const double zoom = p->zoomFactor() > 0 ? p->zoomFactor() : 1.0;
    const double top = p->scrollPosition().y();
    if (!end)
        return top <= 1;
    return top + height() / zoom >= p->contentsSize().height() - 2;
}

bool CWebView::handleTopicKey(QKeyEvent* e, Qt::KeyboardModifiers mods)
{
    const auto step = [this](bool forward) {
        m_lastTopicStepMs = QDateTime::currentMSecsSinceEpoch();
        if (forward)
            goToNextPage();
        else
            goToPreviousPage();
        return true;
    };
    const bool plain = mods == Qt::NoModifier;
    switch (e->key()) {
    case Qt::Key_Home:
        if (plain) {
            goToFirstPage();
            return true;
        }
        break;
    case Qt::Key_End:
        if (plain) {
            goToLastPage();
            return true;
        }
        break;
    case Qt::Key_Right:
        if (plain)
            return step(true);
        break;
    case Qt::Key_Left:
        if (plain)
            return step(false);
        break;
    // A screen further while the topic goes on; past its end, the next one.
    case Qt::Key_PageDown:
        if (plain && topicScrolledTo(true))
            return step(true);
        break;
    case Qt::Key_PageUp:
        if (plain && topicScrolledTo(false))
            return step(false);
        break;
    case Qt::Key_Space:
        if (plain && topicScrolledTo(true))
            return step(true);
        if (mods == Qt::ShiftModifier && topicScrolledTo(false))
            return step(false);
        break;
    default:
        break;
    }
    return false;
}

bool CWebView::handleTopicWheel(QWheelEvent* e)
{
    const int dy = e->angleDelta().y();
    if (dy == 0 || (e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const bool forward = dy < 0;
    if (!topicScrolledTo(forward))
        return false;  // the topic scrolls
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastTopicStepMs < 500)
        return true;  // the step just asked for is still loading
    m_lastTopicStepMs = now;
    if (forward ? canGoToNextPage() : canGoToPreviousPage()) {
        if (forward)
            goToNextPage();
        else
            goToPreviousPage();
        return true;
    }
    return false;
}

bool CWebView::handleNativeGesture(QNativeGestureEvent* e)
{
    // The page's own zoom would scale the laid-out pages instead of their
    // text: pinches change the text size, double-tap zooms do nothing.
    switch (e->gestureType()) {
    case Qt::ZoomNativeGesture:
        e->accept();
        magnifyWithEvent(e->value());
        return true;
    case Qt::SmartZoomNativeGesture:
        e->accept();
        return true;
    default:
        return false;
    }
}

bool CWebView::handleWheel(QWheelEvent* e)
{
    if (!m_book)
        return false;
    if (e->modifiers() & Qt::ControlModifier) {
        // The text size, never the page's own zoom.
        const int dy = e->angleDelta().y();
        if (dy > 0)
            zoomIn();
        else if (dy < 0)
            zoomOut();
        return true;
    }
    if (isInXMLOrgMode())
        return handleTopicWheel(e);
    if (!isPaged())
        return false;
    // A wheel, not a swipe of a touchpad (which carries a phase).
    if (e->phase() != Qt::NoScrollPhase)
        return false;
    const int dy = e->angleDelta().y();
    if (dy == 0)
        return false;
    const int turns = m_wheelTurns.add(dy);
    for (int i = 0; i < turns; ++i)
        goToNextPage();
    for (int i = 0; i < -turns; ++i)
        goToPreviousPage();
    // The event goes on to the page as well.
    return false;
}
