// The window's floating parts over a reading view: the page-turn button
// at a page's edge and the note pop-over.
#include "reader/BookWindowController.h"

#include "app/CTabDoc.h"
#include "app/IRealView.h"
#include "app/WrenfieldDoc.h"
#include "foundation/MAAttachedWindow.h"
#include "reader/CNotePopWindow.h"

#include <QHideEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The turn arrow: white, outlined in dark, so that it stands out on the
// bubble over a light page as over a dark one.
QIcon turnArrowIcon(bool right)
{
    // Logical size. The loop draws the arrow twice, on 24 by 24 and on 48 by 48 pixels, so the
    // icon has a picture for both densities.
    constexpr int kSide = 24;
    QIcon icon;
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(kSide, kSide) * scale);
        // Set before the painter opens: with the ratio in place both passes draw in the same
        // 24-unit coordinates.
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPolygonF arrow({QPointF(7, 4), QPointF(19, 12), QPointF(7, 20)});
        // A left arrow maps x to 24 - x: the tip goes from 19 to 5 and the base from 7 to 17.
        if (!right)
            arrow = QTransform(-1, 0, 0, 1, kSide, 0).map(arrow);
        painter.setPen(QPen(QColor(0, 0, 0, 170), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(QColor(0x5a, 0x52, 0x46));
        painter.drawPolygon(arrow);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Size of the page-turn overlay's contents.
constexpr QSize kOperationsViewSize(40, 80);
constexpr int kOverlayInset = 6;
// Kept free at the right edge when the view says that it has scroll contents, so that the turn
// area doesn't cover the scroller.
constexpr int kScrollerWidth = 15;

// Half-open: the right and bottom edges are outside.
bool rectContains(const QRectF& r, const QPointF& p)
{
    // QRectF::contains would count the far edges as inside; here an area from 6 to 46 holds 6 but
    // not 46.
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

} // namespace

// ---- page-turn overlay -------------------------------------------------------------------------------------------

void BookWindowController::buildOperationsView()
{
    operationsView = new QWidget(this);
    operationsView->setObjectName(QStringLiteral("operationsView"));
    // toggleOperationsWindow derives both turn areas from this size, even before the widget has
    // been shown.
    operationsView->setFixedSize(kOperationsViewSize);
    operationsView->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(operationsView);
    layout->setContentsMargins(2, 2, 2, 2);
    // A plate of its own under the arrow: it reads over any page, light or dark.
    auto* turn = new COverlayButton(operationsView);
    turn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // toggleOperationsWindow finds the button by this name to set its icon and tool tip.
    turn->setObjectName(QStringLiteral("turnButton"));
    turn->setIconSize(QSize(24, 24));
    layout->addWidget(turn);
    connect(turn, &QToolButton::clicked, this, &BookWindowController::turnPageFromOverlay);
    operationsView->hide();
}

// Takes the pointer's place in view's coordinates and shows, keeps or dismisses the bubble.
// buildOperationsView must have run before, since the size of the areas and the button come from
// it.
void BookWindowController::toggleOperationsWindow(QWidget* view, const QPoint& location)
{
    if (!view || isNotePopShown())
        return;
    // A view without the property gives -1 and so gets no bubble.
    const int mode = view->property("displayMode").isValid() ? view->property("displayMode").toInt() : -1;
    if (mode != 0 && mode != 2)
        return;
    const QSizeF f = view->size();
    const QSizeF o = operationsView->size();
    const double scroller = view->property("hasScrollContents").toBool() ? kScrollerWidth : 0;
    const double y = (f.height() - o.height()) / 2.0;
    // In a view of 800 by 600 without a scroller y is 260, the right area runs from x 754 to 794
    // and the left one from 6 to 46. With a scroller the right area starts at 739.
    const QRectF right(f.width() - o.width() - kOverlayInset - scroller, y, o.width(), o.height());
    const QRectF left(kOverlayInset, y, o.width(), o.height());
    const bool inRight = rectContains(right, location);
    const bool inLeft = rectContains(left, location);
    if (!inRight && !inLeft) {
        // The pointer went away from the edges: the overlay goes too.
        if (overlayController && m_overlayView == view)
            dismissFlipOverlayWindow();
        return;
    }
    // While a bubble is up, a pointer inside either area changes neither its direction nor its
    // view; it has to be dismissed first.
    if (overlayController)
        return;
    // No bubble offers a turn that leads nowhere (Next on the last page).
    if (auto* real = dynamic_cast<IRealView*>(view);
        real && !(inRight ? real->canGoToNextPage() : real->canGoToPreviousPage()))
        return;
    // 1 is next, 0 is previous and -1 is none. A click on the button reads only these two fields,
    // so they are set before the bubble appears.
    m_overlayDirection = inRight ? 1 : 0;
    m_overlayView = view;
    auto* turn = operationsView->findChild<QToolButton*>(QStringLiteral("turnButton"));
    if (turn) {
        turn->setIcon(turnArrowIcon(inRight));
        turn->setToolTip(inRight ? tr("Next Page") : tr("Previous Page"));
    }
    const QRectF area = inRight ? right : left;
    // A translucent bubble over the view's edge, above a point at the
    // bottom middle of the area; it fades away once the pointer has left it.
    const QPoint attach = view->mapTo(this, QPointF(area.center().x(), area.bottom()).toPoint());
    // Built at the first use and then kept: dismissing only hides it, and later calls just move it
    // to the new point.
    if (!m_overlayWindow) {
        operationsView->show();
        m_overlayWindow = new MAAttachedWindow(operationsView, attach, this, 3, 0.0);
        m_overlayWindow->setObjectName(QStringLiteral("operationsOverlay"));
        m_overlayWindow->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        m_overlayWindow->setBackgroundColor(QColor::fromRgbF(0.1, 0.1, 0.1, 0.25));
        m_overlayWindow->setBorderColor(Qt::white);
        m_overlayWindow->setBorderWidth(0.0);
        m_overlayWindow->setCornerRadius(10.0);
        connect(m_overlayWindow, &MAAttachedWindow::fadedOut, this, &BookWindowController::dismissFlipOverlayWindow);
    } else {
        m_overlayWindow->setPoint(attach, 3);
    }
    m_overlayWindow->fadeIn();
    m_overlayWindow->startMouseExitChecks();
    // This pointer, not m_overlayWindow, tells whether a bubble is up, because the hidden window
    // stays for the next use.
    overlayController = m_overlayWindow.data();
}

void BookWindowController::hideEvent(QHideEvent* event)
{
    dismissFlipOverlayWindow();
    QWidget::hideEvent(event);
}

// Leaves the bubble up after a turn, so that repeated clicks turn page after page.
void BookWindowController::turnPageFromOverlay()
{
    QWidget* view = m_overlayView;
    // Only a page in sight turns.
    if (!view || !view->isVisible()) {
        dismissFlipOverlayWindow();
        return;
    }
    if (auto* real = dynamic_cast<IRealView*>(view)) {
        if (m_overlayDirection == 1)
            real->goToNextPage();
        else
            real->goToPreviousPage();
        return;
    }
    const char* method = m_overlayDirection == 1 ? "goToNextPage" : "goToPreviousPage";
    // Views outside IRealView are reached by method name. One that doesn't declare the method to
    // the meta-object system is passed over quietly, where invokeMethod alone would log a warning.
    if (view->metaObject()->indexOfMethod(QByteArray(method) + "()") >= 0)
        QMetaObject::invokeMethod(view, method);
}

void BookWindowController::dismissFlipOverlayWindow()
{
    // Also runs when the bubble has faded out by itself, so that the fields below are reset
    // whichever way it goes.
    if (m_overlayWindow) {
        m_overlayWindow->stopMouseExitChecks();
        m_overlayWindow->hide();
    }
    overlayController = nullptr;
    m_overlayView = nullptr;
    m_overlayDirection = -1;
}

bool BookWindowController::isFlipOverlayShown() const
{
    return overlayController != nullptr;
}

int BookWindowController::flipOverlayDirection() const
{
    return overlayController ? m_overlayDirection : -1;
}

QWidget* BookWindowController::flipOverlay() const
{
    return overlayController;
}

// ---- note pop-over ----------------------------------------------------------------------------------------------------

bool BookWindowController::toggleNote(CNotePopWindow* pop, QWidget* view, bool focus)
{
    if (!pop)
        return false;
    // With a note already up, or without a view, the pop passed in is dismissed. True comes back
    // only when this call opened a note.
    if (isNotePopShown() || !view) {
        pop->dismissOverlayWindow();
        return false;
    }
    m_notePop = pop;
    pop->showPopup(focus);
    return true;
}

void BookWindowController::dismissNotePopWindow()
{
    if (CNotePopWindow* pop = m_notePop)
        pop->dismissOverlayWindow();
    m_notePop = nullptr;
}

bool BookWindowController::isNotePopShown() const
{
    // A pop on its way out no longer counts, so a new note can open while the old one is closing.
    return m_notePop && !m_notePop->isClosing();
}

// Climbs from the view itself to the nearest DocContentsViewController and stops there. Null when
// there is none, when it has no document, or when the document's window controller is of another
// class.
BookWindowController* BookWindowController::forReadingView(QWidget* view)
{
    for (QWidget* w = view; w; w = w->parentWidget())
        if (auto* content = qobject_cast<DocContentsViewController*>(w)) {
            CTabDoc* doc = content->doc();
            return doc ? dynamic_cast<BookWindowController*>(doc->windowController()) : nullptr;
        }
    return nullptr;
}
