// The reading view's text size and its presentation: zoom steps that the
// page scripts lay out again, and full-screen reading that shows the pages
// the reader had and gives back their layout and size on leaving.
#include "reader/CWebView.h"

#include "formats/XMLBook.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "platform/StoredNames.h"
#include "reader/WebScriptCalls.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace wf;

// ---- zoom ---------------------------------------------------------------------------------------------------------

void CWebView::storeZoom()
{
    if (IRealViewDelegate* d = delegate(); d && !_inPresentationMode)
        d->setPreference(QVariant(float(m_scale)), wf::BookPreference::ZoomFactor);
}

void CWebView::afterTextChange()
{
    if (!isBookShown())
        return;
    relayoutAfterTextChange(WebScript::setTextMultiplier(m_scale));
}

void CWebView::relayoutAfterTextChange(const QString& change)
{
    // Paged, the pages no longer hold what they did: the page scripts cut
    // them again from the reader's place, and the new count follows. The
    // change and the cut go in one call: no frame shows the pages cut
    // before at the new text.
    // Continuous, the pages only grow or shrink: the place is kept.
    if (isPaged()) {
        runRecutKeepingPage(change.isEmpty() ? WebScript::makeTextFontChanged()
                                             : change + QStringLiteral("; ") + WebScript::makeTextFontChanged());
        return;
    }
    if (!change.isEmpty())
        runJavascript(change);
    if (!isInXMLOrgMode())
        _goToPageIndex(qint64(_currentPageIndex), 0);
}

void CWebView::runRecutKeepingPage(const QString& call)
{
    // Pages cut again are made from the book's start, and the reader's
    // place shows once its page is made: until then (the page scripts tell
    // when, or answer that it showed at once) the page as it was stays
    // pictured, not the first pages of the book.
    if (!m_heldPicture)
        holdPicture();
    QPointer<CWebView> self(this);
    runJavascript(call, [self](const QVariant& placeToCome) {
        if (self && !placeToCome.toBool())
            self->releaseHeldPicture();
    });
}

void CWebView::setScaleFactor(double factor)
{
    if (!(factor > 0) || !std::isfinite(factor) || (m_book && m_book->isInViewport()))
        return;
    m_scale = std::clamp(factor, kMinScale, kMaxScale);
    if (isBookShown()) {
        if (isPaged())
            runRecutKeepingPage(WebScript::setTextMultiplier(m_scale) + QStringLiteral("; ") +
                                WebScript::makeTextFontChanged());
        else
            runJavascript(WebScript::setTextMultiplier(m_scale));
    }
    storeZoom();
}

void CWebView::zoomIn()
{
    if (!canZoomIn())
        return;
    m_scale = std::min(kMaxScale, m_scale * kScaleStep);
    storeZoom();
    afterTextChange();
}

void CWebView::zoomOut()
{
    if (!canZoomOut())
        return;
    m_scale = std::max(kMinScale, m_scale / kScaleStep);
    storeZoom();
    afterTextChange();
}

bool CWebView::canZoomIn() const
{
    if (m_book && m_book->isInViewport())
        return false;
    return m_scale < kMaxScale - 1e-9;
}

bool CWebView::canZoomOut() const
{
    if (m_book && m_book->isInViewport())
        return false;
    return m_scale > kMinScale + 1e-9;
}

void CWebView::magnifyWithEvent(double magnification)
{
    setScaleFactor((magnification + 1.0) * m_scale);
}

// ---- presentation and full screen ----------------------------------------------------------------------------------

void CWebView::enterPresentationMode()
{
    if (_inPresentationMode)
        return;
    // A relayout still waiting from the last presentation is done first.
    if (m_relayoutPending)
        runPendingRelayout();
    _inPresentationMode = true;
    m_sizeBeforePresentation = size();
    const bool viewport = m_book && m_book->isInViewport();
    if (isInXMLOrgMode()) {
        _orgScale = m_scale;
        m_scale = std::min(kMaxScale, m_scale * kScaleStep);
        afterTextChange();
        return;
    }
    if (!viewport) {
        if (Defaults::standard().boolForKey(QStringLiteral("CXBDoublePagesInFullScreen"))) {
            _dMode = _displayMode;
            setDisplayMode(kDisplayTwoUp);
        }
        _orgScale = m_scale;
        // Pages one or two at a time stay those the reader had, shown whole
        // in the middle of the larger screen: a larger text would cut the
        // book anew for a screen the reader is about to leave. Pages one
        // after another only grow with the text.
        if (!isPaged()) {
            m_scale = std::min(kMaxScale, m_scale * kScaleStep);
            afterTextChange();
        }
    }
    if (isBookShown())
        runJavascript(WebScript::enterFullscreen());
}

void CWebView::didEnterFullscreenMode()
{
    if (_pageIndexBeforeLayout >= 0)
        _goToPageIndex(_pageIndexBeforeLayout, 0);
    _pageIndexBeforeLayout = -1;
}

void CWebView::cleanBeforeExitFullscreen()
{
    if (!_inPresentationMode)
        return;
    if (isInXMLOrgMode()) {
        // A topic is no cut page: its text goes back to its size at once.
        _dMode = -1;
        if (_orgScale > 0) {
            // Presentation is still on: the restored size is not stored again.
            m_scale = _orgScale;
            afterTextChange();
            _orgScale = 0.0;
        }
        return;
    }
    if (isBookShown())
        runJavascript(WebScript::exitFullscreen());
    bool relayout = false;
    if (_dMode >= 0) {
        const qint64 mode = std::exchange(_dMode, -1);
        relayout = mode != _displayMode;
        applyDisplayMode(mode, false);
    }
    if (_orgScale > 0) {
        // (Presentation is still on: the restored size is not stored again.)
        relayout = relayout || _orgScale != m_scale;
        m_scale = _orgScale;
        _orgScale = 0.0;
    }
    if (relayout && isBookShown()) {
        m_relayoutPending = true;
        relayoutWhenPageHasSize(size(), 40, ++m_presentationGeneration);
    }
}

void CWebView::relayoutWhenPageHasSize(QSize fullScreen, int triesLeft, quint64 generation)
{
    QPointer<CWebView> self(this);
    runScriptText(QStringLiteral("[window.innerWidth, window.innerHeight]"),
                  [self, fullScreen, triesLeft, generation](const QVariant& answer) {
                      if (!self || generation != self->m_presentationGeneration || !self->m_relayoutPending)
                          return;
                      const QVariantList inner = answer.toList();
                      const double zoom = self->m_page->zoomFactor() > 0 ? self->m_page->zoomFactor() : 1.0;
                      const QSize now = self->size();
                      const bool pageHasViewSize =
                          inner.size() == 2 && std::abs(inner[0].toDouble() * zoom - now.width()) <= 1
                          && std::abs(inner[1].toDouble() * zoom - now.height()) <= 1;
                      // Back from full screen (or never in it): the size the
                      // reader had, or another the window was given since.
                      const bool back = now == self->m_sizeBeforePresentation || now != fullScreen;
                      if ((pageHasViewSize && back) || triesLeft <= 0) {
                          self->runPendingRelayout();
                          return;
                      }
                      QTimer::singleShot(50, self, [self, fullScreen, triesLeft, generation] {
                          if (self)
                              self->relayoutWhenPageHasSize(fullScreen, triesLeft - 1, generation);
                      });
                  });
}

void CWebView::runPendingRelayout()
{
    if (!std::exchange(m_relayoutPending, false) || !isBookShown())
        return;
    runJavascript(WebScript::setTextMultiplier(m_scale));
    if (_displayMode < kDisplayPerFile)
        runJavascript(WebScript::changeBookLayout(_displayMode, qint64(_currentPageIndex)));
}

