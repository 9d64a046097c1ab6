#include "reader/CNotePopWindow.h"

#include "annotations/CXMLAnnotation.h"
#include "app/IRealView.h"
#include "platform/Notify.h"
#include "reader/CWebView.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

CNotePopWindow::CNotePopWindow(CWebView* view, const std::shared_ptr<wf::CXMLAnnotation>& annotation,
                               const QPoint& anchor)
    : QFrame(view, Qt::Tool | Qt::FramelessWindowHint), m_view(view), m_annotation(annotation), m_anchor(anchor)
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
    m_text->setPlainText(annotation ? annotation->contents() : QString());
    m_sent = m_text->toPlainText();
    layout->addWidget(m_text);
    setNoteColor(annotation && annotation->color().isValid() ? annotation->color() : QColor(255, 241, 140));
    resize(kWidth, kMinHeight);
    connect(m_text, &QTextEdit::textChanged, this, [this] { textDidChange(); });
    if (view) {
        if (QWebEnginePage* page = view->bookPage())
            connect(page, &QWebEnginePage::scrollPositionChanged, this, [this] { handleScrollPositionChange(); });
        wf::Notify::observe(this, kCBookViewPageFlipNotification, view,
                            [this](const wf::Notification&) { handleScrollPositionChange(); });
    }
}

CNotePopWindow::~CNotePopWindow()
{
    wf::Notify::removeObserver(this);
}

void CNotePopWindow::setNoteColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    p.setColor(QPalette::Base, color);
    p.setColor(QPalette::Text, QColor(65, 65, 65));
    setPalette(p);
    setAutoFillBackground(true);
    m_text->setPalette(p);
    m_text->viewport()->setAutoFillBackground(true);
}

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

void CNotePopWindow::showPopup(bool focus)
{
    QScreen* screen = QGuiApplication::screenAt(m_anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    fitHeight();
    const QRect target = popupRect(m_anchor, size(), available);
    // Zooms open from its top middle, next to the note mark.
    const QRect start(target.x() + target.width() * 2 / 5, target.y(), std::max(1, target.width() / 5),
                      std::max(1, target.height() / 5));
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
    QScreen* screen = QGuiApplication::screenAt(m_anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const int maxHeight = screen ? std::max(kMinHeight, screen->availableGeometry().height() - 16) : 4000;
    m_text->document()->setTextWidth(m_text->viewport()->width() > 20 ? m_text->viewport()->width() : kWidth - 16);
    const int textHeight = int(m_text->document()->documentLayout()->documentSize().height()) + 16 + 4;
    const int want = std::clamp(textHeight, kMinHeight, maxHeight);
    const int delta = want - height();
    // Small changes keep the size: typing does not make the pop-up twitch.
    if (delta > 2 || delta < -2) {
        QRect r = geometry();
        r.setHeight(want);
        if (isVisible() && screen && r.bottom() > screen->availableGeometry().bottom())
            r.moveBottom(screen->availableGeometry().bottom());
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
    m_sent = text;
    emit noteTextChanged(text);
}

void CNotePopWindow::handleScrollPositionChange()
{
    if (m_view && m_view->bookPage())
        disconnect(m_view->bookPage(), nullptr, this, nullptr);
    wf::Notify::removeObserver(this);
    startFade();
}

void CNotePopWindow::changeEvent(QEvent* e)
{
    QFrame::changeEvent(e);
    if (e->type() != QEvent::ActivationChange)
        return;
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
    commitText();
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(100);
    fade->setStartValue(windowOpacity());
    fade->setEndValue(0.1);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    QPointer<CNotePopWindow> self(this);
    QTimer::singleShot(100, this, [self] {
        if (self)
            self->dismissOverlayWindow();
    });
}

void CNotePopWindow::dismissOverlayWindow()
{
    commitText();
    wf::Notify::removeObserver(this);
    if (m_view && m_view->bookPage())
        disconnect(m_view->bookPage(), nullptr, this, nullptr);
    disconnect(m_text, nullptr, this, nullptr);
    hide();
    deleteLater();
}
