/*
 * Lays out two panes and slides the side pane in or out by changing the splitter's sizes step by
 * step. Hiding and restoring go through animateSideWidth() when a slide is asked for and the view
 * is visible, and otherwise act at once. They share m_animation and m_paneMinimum: the pane's
 * minimum width is lifted for a slide and put back when the slide ends or is stopped.
 */
#include "foundation/CSplitView.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QVariantAnimation>

#include <algorithm>

namespace CSplitViewLayout {

QList<int> keepingFirstPane(int width, int divider, int firstWidth, bool firstHidden)
{
    if (firstHidden)
        return {0, width};
    // The kept pane gives way when the view is too narrow: a width of 300, a divider of 5 and a
    // wish for 400 give 295 and 0. The outer max keeps a view narrower than its divider from
    // yielding a negative width.
    const int first = std::max(0, std::min(firstWidth, width - divider));
    return {first, std::max(0, width - first - divider)};
}

QList<int> keepingSecondPane(int width, int divider, int secondWidth, bool secondHidden)
{
    if (secondHidden)
        return {width, 0};
    const int second = std::max(0, std::min(secondWidth, width - divider));
    return {std::max(0, width - second - divider), second};
}

} // namespace CSplitViewLayout

CSplitView::CSplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    applyDividerColor();
}

bool CSplitView::isDarkTheme()
{
    // A dark theme shows as a dark window colour (the desktop's colour scheme
    // reaches the application's palette).
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

QColor CSplitView::dividerColor(bool darkTheme)
{
    return darkTheme ? QColor(Qt::darkGray) : QColor::fromRgbF(0.7, 0.7, 0.7, 1.0);
}

namespace {

// The divider, a plain line of the split view's colour.
class DividerHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The colour is looked up at each paint, so after a theme change applyDividerColor() only
        // has to ask for a repaint.
        QPainter(this).fillRect(rect(), CSplitView::dividerColor(CSplitView::isDarkTheme()));
    }
};

} // namespace

QSplitterHandle* CSplitView::createHandle()
{
    return new DividerHandle(orientation(), this);
}

void CSplitView::applyDividerColor()
{
    for (int i = 0; i < count(); ++i)
        if (QSplitterHandle* h = handle(i))
            h->update();
}

void CSplitView::changeEvent(QEvent* e)
{
    QSplitter::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ThemeChange)
        applyDividerColor();
}

void CSplitView::setSideWidth(int width)
{
    const int total = orientation() == Qt::Horizontal ? this->width() : height();
    const int other = std::max(0, total - width - handleWidth());
    setSizes(m_sideIndex == 0 ? QList<int>{width, other} : QList<int>{other, width});
}

void CSplitView::animateSideWidth(int from, int to, bool hideAtEnd)
{
    QWidget* pane = sidePane();
    // The minimum is read only when no earlier animation is there. During a slide the pane's
    // minimum is 0, and reading it then would lose the real one.
    if (m_animation)
        m_animation->stop();
    else if (pane)
        m_paneMinimum = pane->minimumWidth();
    // The pane slides through widths below its own minimum.
    if (pane)
        pane->setMinimumWidth(0);
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setSideWidth(v.toInt()); });
    // Sent when the slide reaches its end, not when stop() cuts it short; that is why
    // stopAnimation() puts the minimum back itself and a stopped hide leaves the pane shown.
    connect(animation, &QVariantAnimation::finished, this, [this, hideAtEnd] {
        QWidget* pane = sidePane();
        if (!pane)
            return;
        pane->setMinimumWidth(m_paneMinimum);
        if (hideAtEnd)
            pane->hide();
    });
    connect(animation, &QObject::destroyed, this, [this, animation] {
        if (m_animation.data() == animation || m_animation.isNull())
            emit slidingChanged(false);
    });
    // A slide that replaces another goes on under the same slidingChanged(true), so listeners see
    // one slide and not two.
    const bool wasSliding = !m_animation.isNull();
    m_animation = animation;
    if (!wasSliding)
        emit slidingChanged(true);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CSplitView::stopAnimation()
{
    if (!m_animation)
        return;
    m_animation->stop();
    if (QWidget* pane = sidePane())
        pane->setMinimumWidth(m_paneMinimum);
}

void CSplitView::hideSideviewWithAnimation(bool animate)
{
    QWidget* pane = sidePane();
    if (!pane || pane->isHidden())
        return;
    if (animate && isVisible()) {
        animateSideWidth(sizes().value(m_sideIndex), 0, true);
        return;
    }
    stopAnimation();
    pane->hide();
}

void CSplitView::restoreSideviewWithAnimation(bool animate, int width)
{
    QWidget* pane = sidePane();
    if (!pane)
        return;
    // Must come before the pane is shown: a hide still sliding would otherwise run on and hide it
    // again at its end.
    stopAnimation();
    pane->show();
    if (animate && isVisible()) {
        setSideWidth(0);
        animateSideWidth(0, width, false);
        return;
    }
    setSideWidth(width);
}
