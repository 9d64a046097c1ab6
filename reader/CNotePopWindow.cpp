/*
 * Runs a note pop-up from opening to deletion. Each edit passes through textDidChange, which fits
 * the height and then emits the text if it differs from m_sent. Opening goes through present, by
 * way of the book window if there is one, and otherwise straight to showPopup. Scrolling, a page
 * turn, lost activation and Escape all lead to startFade, which ends in dismissOverlayWindow and
 * deferred deletion. m_fading marks that way out, so that it is taken once.
 */
#include "reader/CNotePopWindow.h"

#include "app/IRealView.h"
#include "platform/Notify.h"
#include "reader/BookWindowController.h"
#include "reader/CWebView.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

CNotePopWindow::CNotePopWindow(QWidget* view, const QString& text, const QColor& color, const QPoint& anchor,
                               const void* note)
    : QFrame(view, Qt::Tool | Qt::FramelessWindowHint), m_view(view), m_note(note), m_anchor(anchor)
{
    setObjectName(QStringLiteral("notePopWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_text = new QTextEdit(this);
    m_text->setObjectName(QStringLiteral("noteText"));
    m_text->setAcceptRichText(false);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setLineWrapMode(QTextEdit::WidgetWidth);
    m_text->setPlainText(text);
    // Two points between lines; new lines take it from the one they split.
    QTextCursor all(m_text->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(2.0, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(spacing);
    // Read back from the editor rather than taken from the argument, so that changes the editor
    // makes to the text on loading do not count as an edit. It also comes before textChanged is
    // connected, so filling in the note and its spacing reports nothing to the view.
    m_sent = m_text->toPlainText();
    layout->addWidget(m_text);
    // A note without a valid colour gets a light yellow.
    setNoteColor(color.isValid() ? color : QColor(255, 241, 140));
    resize(kWidth, kMinHeight);
    connect(m_text, &QTextEdit::textChanged, this, [this] { textDidChange(); });
    if (view) {
        // A web book scrolls inside its page; the other views scroll as
        // scroll areas.
        if (auto* web = qobject_cast<CWebView*>(view)) {
            if (QWebEnginePage* page = web->bookPage())
                connect(page, &QWebEnginePage::scrollPositionChanged, this, [this] { handleScrollPositionChange(); });
        } else if (auto* area = qobject_cast<QAbstractScrollArea*>(view)) {
            for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
                connect(bar, &QScrollBar::valueChanged, this, [this] { handleScrollPositionChange(); });
        }
        // A page turn of a paged layout scrolls nothing.
        for (const QString& name : {kCBookViewPageFlipNotification, kPDFViewPageChangedNotification})
            wf::Notify::observe(this, name, view, [this](const wf::Notification&) { handleScrollPositionChange(); });
    }
}

CNotePopWindow::~CNotePopWindow()
{
    // Going with its view, whose children go after the view's own body:
    // the text going must not call into what is left of the view.
    wf::Notify::removeObserver(this);
    disconnect(m_text, nullptr, this, nullptr);
    disconnect(this, &CNotePopWindow::noteTextChanged, nullptr, nullptr);
}

void CNotePopWindow::setNoteColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    p.setColor(QPalette::Base, color);
    // The text colour is fixed, because the ground is the note's colour and not the theme's.
    p.setColor(QPalette::Text, QColor(65, 65, 65));
    setPalette(p);
    setAutoFillBackground(true);
    m_text->setPalette(p);
    m_text->viewport()->setAutoFillBackground(true);
}

// Works in steps: centre below the anchor, then push back inside. With an area of 1000 by 800 at
// the origin, an anchor at (100, 750) and a size of 240 by 100, the left edge moves from -20 to 0
// and the top from 750 to 700. The top is checked last, so a pop-up taller than the area keeps its
// first lines in view. An empty area means no limits.
QRect CNotePopWindow::popupRect(const QPoint& anchor, const QSize& size, const QRect& available)
{
    QRect r(QPoint(anchor.x() - size.width() / 2, anchor.y()), size);
    if (available.isEmpty())
        return r;
    if (r.left() < available.left())
        r.moveLeft(available.left());
    if (r.right() > available.right())
        r.moveRight(available.right());
    if (r.bottom() > available.bottom())
        r.moveBottom(available.bottom());
    if (r.top() < available.top())
        r.moveTop(available.top());
    return r;
}

QRect CNotePopWindow::roomFor(const QRect& window, const QRect& screen)
{
    const QRect inside = screen.isEmpty() ? window : window.intersected(screen);
    // If only 200 pixels of the window's width are on the screen, the 240-wide pop-up cannot fit
    // there and gets the whole screen. With an empty screen this returns an empty area, which
    // popupRect takes as no limit.
    if (inside.width() < kWidth || inside.height() < kMinHeight)
        return screen;
    return inside;
}

QRect CNotePopWindow::room() const
{
    // No screen is found when the anchor lies outside all of them.
    QScreen* screen = QGuiApplication::screenAt(m_anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QWidget* window = m_view ? m_view->window() : nullptr;
    return window ? roomFor(window->frameGeometry(), available) : available;
}

void CNotePopWindow::showPopup(bool focus)
{
    const QRect available = room();
    // Must come before popupRect, which places the pop-up by its final size.
    fitHeight();
    const QRect target = popupRect(m_anchor, size(), available);
    // Zooms open from its top middle, next to the note mark.
    const QRect start(target.x() + target.width() * 2 / 5, target.y(), std::max(1, target.width() / 5),
                      std::max(1, target.height() / 5));
    // The small geometry and zero opacity are set before show(), or the pop-up would flash at full
    // size first. For a target 240 wide at x 100, the start is 48 wide at x 196, and both are
    // centred on 220.
    setGeometry(start);
    setWindowOpacity(0.0);
    show();
    raise();
    activateWindow();
    auto* grow = new QPropertyAnimation(this, "geometry", this);
    grow->setDuration(160);
    grow->setStartValue(start);
    grow->setEndValue(target);
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(160);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(grow, &QPropertyAnimation::finished, this, [this, target] { setGeometry(target); });
    grow->start(QAbstractAnimation::DeleteWhenStopped);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    if (focus) {
        m_text->setFocus(Qt::OtherFocusReason);
        m_text->moveCursor(QTextCursor::End);
    }
}

void CNotePopWindow::fitHeight()
{
    const QRect available = room();
    // The lower bound keeps the maximum from falling below kMinHeight, which std::clamp requires.
    // A room 900 high allows 884.
    const int maxHeight = available.isEmpty() ? 4000 : std::max(kMinHeight, available.height() - 16);
    // The height depends on where lines wrap, so the width is set first. The fallback is 240 less
    // the two 8-pixel margins, 224.
    m_text->document()->setTextWidth(m_text->viewport()->width() > 20 ? m_text->viewport()->width() : kWidth - 16);
    // Adds the top and bottom margins and 4 pixels to spare: text 150 high asks for 170, while
    // text 60 high asks for 80 and gets the minimum of 100.
    const int textHeight = int(m_text->document()->documentLayout()->documentSize().height()) + 16 + 4;
    const int want = std::clamp(textHeight, kMinHeight, maxHeight);
    const int delta = want - height();
    // Small changes keep the size: typing does not make the pop-up twitch.
    if (delta > 2 || delta < -2) {
        QRect r = geometry();
        r.setHeight(want);
        // A visible pop-up that grows past the bottom of its room moves up instead. Before it is
        // shown, showPopup does the placing.
        if (isVisible() && !available.isEmpty() && r.bottom() > available.bottom())
            r.moveBottom(available.bottom());
        setGeometry(r);
    }
}

void CNotePopWindow::textDidChange()
{
    fitHeight();
    commitText();
}

void CNotePopWindow::commitText()
{
    const QString text = m_text->toPlainText();
    if (text == m_sent)
        return;
    // Stored before the signal, so a slot that leads back here finds nothing new to send.
    m_sent = text;
    emit noteTextChanged(text);
}

bool CNotePopWindow::present(bool focus)
{
    if (BookWindowController* window = BookWindowController::forReadingView(m_view))
        return window->toggleNote(this, m_view, focus);
    showPopup(focus);
    return true;
}

// Can run twice for one pop-up, on scrolling and again on dismissal; the second run finds nothing
// to disconnect. m_view turns null when the view is destroyed, and then both casts fail
// harmlessly.
void CNotePopWindow::stopWatchingView()
{
    wf::Notify::removeObserver(this);
    if (auto* web = qobject_cast<CWebView*>(m_view.data()); web && web->bookPage())
        disconnect(web->bookPage(), nullptr, this, nullptr);
    else if (auto* area = qobject_cast<QAbstractScrollArea*>(m_view.data())) {
        disconnect(area->horizontalScrollBar(), nullptr, this, nullptr);
        disconnect(area->verticalScrollBar(), nullptr, this, nullptr);
    }
}

void CNotePopWindow::handleScrollPositionChange()
{
    stopWatchingView();
    startFade();
}

void CNotePopWindow::changeEvent(QEvent* e)
{
    QFrame::changeEvent(e);
    if (e->type() != QEvent::ActivationChange)
        return;
    // Only a pop-up that has been active can lose activation. Without m_wasActive, a change
    // arriving while it is still opening would close it.
    if (isActiveWindow())
        m_wasActive = true;
    else if (m_wasActive)
        startFade();
}

bool CNotePopWindow::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Escape) {
            startFade();
            return true;
        }
    }
    return QFrame::event(e);
}

void CNotePopWindow::startFade()
{
    if (m_fading)
        return;
    m_fading = true;
    // The view gets the text before the fade begins; dismissOverlayWindow commits again for keys
    // typed during it.
    commitText();
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(100);
    fade->setStartValue(windowOpacity());
    fade->setEndValue(0.1);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    QPointer<CNotePopWindow> self(this);
    // The timer matches the fade's 100 milliseconds and ends the pop-up even though the opacity
    // stops at 0.1.
    QTimer::singleShot(100, this, [self] {
        if (self)
            self->dismissOverlayWindow();
    });
}

void CNotePopWindow::dismissOverlayWindow()
{
    commitText();
    // Set before hide(), because hiding an active window changes its activation, and changeEvent
    // would otherwise start a fade.
    m_fading = true;
    stopWatchingView();
    disconnect(m_text, nullptr, this, nullptr);
    hide();
    // Deferred, since the call may come from within one of the pop-up's own events or signals.
    deleteLater();
}
